/*
 * Finds the first stored row whose columns equal a set of key values. Each key is prepared once by
 * addKey, which does the conversion, case folding and ASCII checks; find then walks the rows in
 * store order and asks every matcher until one refuses. Text keys are compared on the raw UTF-8
 * bytes where that can decide the result, and only the remaining rows pay for a QString. Keys must
 * be added before the search, and a locator without keys matches the first row.
 */
#include "platform/db/Locator.h"

#include "platform/db/RowStore.h"

#include <algorithm>
#include <string_view>

namespace platform {

namespace {

bool isAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

} // namespace

QStringList Locator::fieldNames(const QString &list) {
    QStringList out;
    for (const QString &part : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        // A part made of blanks survives the split and is empty only after trimming: "ID; ;NAME"
        // gives ID and NAME.
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

Variant Locator::keyOf(const Variant &keyValues, int index, int keyCount) {
    if (keyCount == 1)
        return keyValues.isArray() && keyValues.count() == 1 ? keyValues.at(keyValues.lowBound())
                                                             : keyValues;
    // The index counts from the array's low bound: with a low bound of 1, key 0 reads element 1.
    return keyValues.at(keyValues.lowBound() + index);
}

void Locator::addKey(int column, FieldType type, const Variant &key) {
    KeyMatcher m;
    m.column = column;
    m.text = isTextType(type);
    if (m.text) {
        m.keyText = varToStr(key);
        m.partial = m_options.partialKey;
        m.caseInsensitive = m_options.caseInsensitive;
        const QByteArray utf8 = m.keyText.toUtf8();
        m.keyUtf8 = std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        m.keyAscii = isAscii(m.keyUtf8);
        // Folding can turn a non-ASCII key into plain ASCII: the Kelvin sign U+212A folds to "k"
        // and may equal an ASCII row, so such a key must not use the quick refusal in matches().
        // "É" folds to "é", which is still non-ASCII, and may use it.
        const QString folded = m.caseInsensitive ? m.keyText.toCaseFolded() : m.keyText;
        for (QChar ch : folded)
            m.keyNeedsNonAscii = m.keyNeedsNonAscii || ch.unicode() >= 0x80;
        m.keyChars = static_cast<std::size_t>(m.keyText.size());
        // Only the UTF-8 copy is lowered, so the scan has to lower just the row's byte. keyText
        // keeps its case for the Qt comparison.
        if (m.keyAscii && m.caseInsensitive) {
            for (char &c : m.keyUtf8)
                c = asciiLower(c);
        }
        // Empty text is stored as null; an empty partial key matches every row.
        m.keyNull = m.keyText.isEmpty() && !m.partial;
        m.matchAll = m.keyText.isEmpty() && m.partial;
    } else {
        // A key that does not convert throws here, before the matcher is added, so the key list
        // stays as it was.
        m.keyValue = coerceToFieldType(key, type);
        m.keyNull = m.keyValue.isNull();
    }
    m_matchers.push_back(std::move(m));
}

bool Locator::KeyMatcher::matches(const RowCodec &codec, const std::byte *row) const {
    if (matchAll)
        return true;
    // Nulls are settled before any value is read: a null key matches null rows and nothing else,
    // and a null row matches no other key.
    const bool rowNull = codec.isNull(row, column);
    if (keyNull)
        return rowNull;
    if (rowNull)
        return false;
    if (!text)
        return codec.value(row, column) == keyValue;
    const std::string_view bytes = codec.text(row, column);
    if (keyAscii) {
        // Fast path while the row's bytes are ASCII: bytes are then characters. Fewer bytes
        // than the key means fewer characters: no match either way.
        const std::size_t n = keyUtf8.size();
        if (bytes.size() < n)
            return false;
        bool ascii = true;
        for (std::size_t i = 0; i < n; ++i) {
            const char b = bytes[i];
            if (static_cast<unsigned char>(b) >= 0x80) {
                ascii = false;
                break;
            }
            if ((caseInsensitive ? asciiLower(b) : b) != keyUtf8[i])
                return false;
        }
        if (ascii) {
            if (partial || bytes.size() == n)
                return true;
            // The row starts with the key but is longer. If the rest is ASCII too, the texts
            // differ: key "abc" refuses row "abcd" unless partial matching already accepted it. A
            // non-ASCII rest is left to the Qt comparison.
            if (isAscii(bytes.substr(n)))
                return false;
        }
    } else if (keyNeedsNonAscii) {
        // A key that keeps a non-ASCII character after folding cannot match a row whose
        // compared characters are all ASCII.
        if (isAscii(bytes.substr(0, std::min(bytes.size(), keyChars))))
            return false;
    }
    const QString value = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    return partial ? value.startsWith(keyText, cs) : value.compare(keyText, cs) == 0;
}

int Locator::find(const RowStore &store) const {
    const RowCodec &codec = store.codec();
    const std::vector<RowCodec::Row> &rows = store.rows();
    const std::size_t n = rows.size();
    for (std::size_t r = 0; r < n; ++r) {
        // Rows are separate blocks: fetch ahead so the scan is not bound by memory latency.
        if (r + 8 < n)
            __builtin_prefetch(rows[r + 8]);
        const std::byte *row = rows[r];
        bool all = true;
        for (const KeyMatcher &m : m_matchers) {
            if (!m.matches(codec, row)) {
                all = false;
                break;
            }
        }
        if (all)
            return static_cast<int>(r);
    }
    return -1;
}

} // namespace platform
