/*
 * Turns an endpoint's element rows into JSON template text, walking the tree of items with an
 * explicit stack in place of recursion. Each template method of the builder makes a Renderer,
 * which pushes a starting Frame and enters run(). That loop takes rows from the top frame, writes
 * scalars at once and pushes another frame for a row that has children. The text gathers in one
 * TextBuffer and is taken out at the end. m_path holds the items being expanded, in step with the
 * stack, so that a loop in the rows is cut.
 */
#include "catalog/template/JsonRequestBuilder.h"

#include "catalog/template/TemplateSource.h"

#include <QSet>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace catalog {

namespace {

// An exact, case-sensitive match of a one-character text: for 'A', neither "", "a" nor "AA"
// passes.
bool isLetter(const QString &text, char16_t letter) {
    return text.size() == 1 && text.front().unicode() == letter;
}

// The output text. QString::append is out of line and checks sharing on every call; a template
// appends thousands of short pieces, so they are copied straight into a buffer we own.
class TextBuffer {
public:
    // N counts the terminating zero of the literal, so u":" has N = 2 and appends one unit.
    template <qsizetype N> void literal(const char16_t (&text)[N]) { append(text, N - 1); }
    void append(QStringView text) { append(text.utf16(), text.size()); }
    void append(const char16_t *data, qsizetype length) {
        // An empty view may carry a null pointer, and m_data is null before the first growth;
        // memcpy must get neither, even for zero bytes.
        if (length == 0)
            return;
        if (m_size + length > m_capacity)
            grow(length);
        std::memcpy(m_data + m_size, data, size_t(length) * sizeof(char16_t));
        m_size += length;
    }
    void appendJsonString(QStringView text);
    QString take() {
        // m_text is sized to the capacity, so the unused tail is cut here. Nothing may be appended
        // afterwards: m_data, m_size and m_capacity still describe the text that was moved out.
        m_text.truncate(m_size);
        return std::move(m_text);
    }

private:
    void grow(qsizetype length) {
        // Doubling keeps the number of reallocations low, and the second term covers a piece
        // larger than that. A first append of 3 units gives max(0, 0 + 3 + 256) = 259; the next
        // growth for a short piece gives 518.
        m_capacity = std::max<qsizetype>(2 * m_capacity, m_size + length + 256);
        m_text.resize(m_capacity);
        // resize() may move the storage, so the cached pointer must be taken again after it.
        m_data = reinterpret_cast<char16_t *>(m_text.data());
    }

    QString m_text;
    char16_t *m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
};

void TextBuffer::appendJsonString(QStringView text) {
    static constexpr char16_t hex[] = u"0123456789ABCDEF";
    literal(u"\"");
    const char16_t *data = text.utf16();
    // Start of the run of plain characters not yet copied. Runs go out in one piece: for a"b the
    // loop copies a, writes the escaped quote and sets this to 2, and the append after the loop
    // copies b.
    qsizetype plainFrom = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = data[i];
        if (c >= 32 && c != u'"' && c != u'\\')
            continue;
        append(data + plainFrom, i - plainFrom);
        plainFrom = i + 1;
        switch (c) {
        case u'"':
            literal(u"\\\"");
            break;
        case u'\\':
            literal(u"\\\\");
            break;
        case u'\b':
            literal(u"\\b");
            break;
        case u'\f':
            literal(u"\\f");
            break;
        case u'\n':
            literal(u"\\n");
            break;
        case u'\r':
            literal(u"\\r");
            break;
        case u'\t':
            literal(u"\\t");
            break;
        default: {
            const char16_t escape[] = {u'\\', u'u', u'0', u'0', hex[c >> 4], hex[c & 0xF]};
            append(escape, 6);
        }
        }
    }
    append(data + plainFrom, text.size() - plainFrom);
    literal(u"\"");
}

// The children of one parent being written, or the top-level element list.
struct Frame {
    TemplateRows rows;
    qsizetype next = 0;
    // Cleared by the first row written, not the first one read, so skipped rows leave no stray
    // comma.
    bool first = true;
    bool topLevel = false;
    bool closesArray = false;        // the parent is an "A": its "]" follows this object
    std::optional<qint16> expanding; // the parent, on the path of items being expanded
};

// The text a row's scalar rule gives: VAL_ITEM; else, when USE_ENDP is "S", NMB_ENDP or the
// directory's name for END_CODE; else "". `looked` holds a looked-up name.
QStringView scalarOf(const TemplateItem &row, const EndpointNameLookup &lookup, QString &looked) {
    // A VAL_ITEM that is present but empty still wins; only an absent one lets the endpoint's name
    // be tried.
    if (row.VAL_ITEM)
        return *row.VAL_ITEM;
    if (row.USE_ENDP && isLetter(*row.USE_ENDP, u'S')) {
        if (row.NMB_ENDP)
            return *row.NMB_ENDP;
        if (row.END_CODE && lookup) {
            // The returned view points into `looked`, so the caller must use it before the next
            // lookup overwrites the string. The other results point into `row`.
            looked = lookup(*row.END_CODE);
            return looked;
        }
    }
    return {};
}

// Good for one rendering: call either top() or nested(), once, because both end by taking the
// buffer. It refers to the builder's source and lookup, so it must not outlive the builder.
class Renderer {
public:
    Renderer(TemplateSource &source, const EndpointNameLookup &endpointName)
        : m_source(source), m_endpointName(endpointName) {}

    QString top() {
        m_out.literal(u"{\r\n");
        Frame frame;
        frame.rows = m_source.elementRows();
        frame.topLevel = true;
        m_stack.push_back(std::move(frame));
        run();
        return m_out.take();
    }

    QString nested(TemplateRows rows, std::optional<qint16> parent) {
        m_out.literal(u"\t\t{\r\n");
        // The starting parent counts as being expanded, so a descendant that leads back to it is
        // cut at once. Without a parent, such a loop is expanded once before its item is found on
        // the path.
        if (parent)
            m_path.insert(*parent);
        Frame frame;
        frame.rows = std::move(rows);
        frame.expanding = parent;
        m_stack.push_back(std::move(frame));
        run();
        return m_out.take();
    }

private:
    void closeObject(bool closesArray) {
        m_out.literal(u"\r\n\t\t}\r\n");
        if (closesArray)
            m_out.literal(u"\r\n\t]\r\n");
    }

    // Writes the object of parent `secItem`, or, when `secItem` is already being expanded further
    // up, the marker of the cut loop in its place.
    void expand(qint16 secItem, bool closesArray) {
        m_out.literal(u"\t\t{\r\n");
        // Only ancestors are on the path, so an item met again in a separate branch is expanded
        // again. With 3 holding 7 and 7 holding 3, the inner 3 becomes "$ciclo":"3".
        if (m_path.contains(secItem)) {
            m_out.literal(u"\t\t\t");
            m_out.appendJsonString(JsonRequestBuilder::loopMarker());
            m_out.literal(u":");
            m_out.appendJsonString(QString::number(secItem));
            closeObject(closesArray);
            return;
        }
        Frame frame;
        frame.rows = m_source.childrenOf(secItem);
        frame.closesArray = closesArray;
        frame.expanding = secItem;
        m_path.insert(secItem);
        m_stack.push_back(std::move(frame));
    }

    void run() {
        QString looked;
        while (!m_stack.empty()) {
            // A reference into the vector: a push may reallocate it, so it is taken anew on each
            // turn.
            Frame &frame = m_stack.back();
            const TemplateItem *row = nullptr;
            while (frame.next < frame.rows.size()) {
                const TemplateItem &candidate = frame.rows.at(frame.next++);
                // The element list mixes both levels; a nested row is written when its parent is
                // expanded.
                if (frame.topLevel && candidate.SEC_ITCT)
                    continue;
                row = &candidate;
                break;
            }
            if (!row) {
                // finish() reads the frame, so it has to run before the pop.
                finish(frame);
                m_stack.pop_back();
                continue;
            }
            // The separator is written before a row, not after it, because only then is it certain
            // that another row follows.
            if (!frame.first)
                m_out.literal(u",\r\n");
            frame.first = false;
            const bool topLevel = frame.topLevel;
            const bool isArray = isLetter(row->TYP_DATA, u'A');
            if (isArray || isLetter(row->TYP_DATA, u'X')) {
                if (topLevel)
                    m_out.literal(u"\t");
                else
                    m_out.literal(u"\t\t");
                m_out.appendJsonString(row->NMB_ITEM);
                if (isArray)
                    m_out.literal(u":[\r\n");
                else
                    m_out.literal(u":\r\n");
                // May grow the stack: `frame` and `row` are not used after this.
                expand(row->SEC_ITEM, isArray);
            } else {
                if (topLevel)
                    m_out.literal(u"\t");
                else
                    m_out.literal(u"\t\t\t");
                m_out.appendJsonString(row->NMB_ITEM);
                m_out.literal(u":");
                m_out.appendJsonString(scalarOf(*row, m_endpointName, looked));
            }
        }
    }

    void finish(const Frame &frame) {
        if (frame.topLevel) {
            m_out.literal(u"\r\n}");
            return;
        }
        closeObject(frame.closesArray);
        // Leaving the item takes it off the path; otherwise a later sibling branch holding the
        // same item would be taken for a loop.
        if (frame.expanding)
            m_path.remove(*frame.expanding);
    }

    TemplateSource &m_source;
    const EndpointNameLookup &m_endpointName;
    TextBuffer m_out;
    std::vector<Frame> m_stack;
    QSet<qint16> m_path;
};

} // namespace

JsonRequestBuilder::JsonRequestBuilder(TemplateSource &source, EndpointNameLookup endpointName)
    : m_source(source), m_endpointName(std::move(endpointName)) {}

QString JsonRequestBuilder::buildJsonRequest() const {
    return Renderer(m_source, m_endpointName).top();
}

QString JsonRequestBuilder::buildJsonRequest(const TemplateRows &rows) const {
    return Renderer(m_source, m_endpointName).nested(rows, std::nullopt);
}

QString JsonRequestBuilder::getJSonFromExtendedType(qint16 pSecItem) const {
    return Renderer(m_source, m_endpointName).nested(m_source.childrenOf(pSecItem), pSecItem);
}

QString JsonRequestBuilder::scalarValue(const TemplateItem &row) const {
    QString looked;
    // Copies the text, since the view may point into the local `looked`.
    return scalarOf(row, m_endpointName, looked).toString();
}

QString JsonRequestBuilder::jsonString(QStringView text) {
    TextBuffer out;
    out.appendJsonString(text);
    return out.take();
}

} // namespace catalog
