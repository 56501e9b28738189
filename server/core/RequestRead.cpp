/*
 * Reads a request in one pass over its text, without building a tree, but only when the result is
 * sure to match what the tree would give. Reader walks the members in whatever order they come and
 * fills a RequestRead; anything doubtful, repeated or wrong throws GiveUp. RequestRead::read turns
 * that into an empty optional, and the handler then reads the same body through its tree, which
 * also words the errors. Scalars pass through a small json value, so both readings share the same
 * conversions.
 */
#include "RequestRead.h"

#include "RequestHandler.h"

#include "platform/core/Exception.h"
#include "platform/core/JsonScanner.h"
#include "platform/core/VariantJson.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>

namespace server {

using nlohmann::json;
using platform::JsonScanner;
using platform::Variant;

namespace {

// The nesting the reader takes, well within RequestHandler::kMaxNesting, so that every request it
// answers is one the tree would not refuse as too deep.
constexpr int kDeepest = 32;
static_assert(kDeepest < RequestHandler::kMaxNesting);
// Variant arrays within variant arrays the reader takes (the tree refuses past
// platform::kMaxVariantNesting).
constexpr int kDeepestVariant = 8;
static_assert(kDeepestVariant < platform::kMaxVariantNesting);

// Not an error for the client: it only unwinds the reader, and RequestRead::read catches it. Code
// here that could raise a conversion error turns it into this.
struct GiveUp {};

// The members of `params` read as texts, by name.
struct TextMember {
    // Ties a wire name to the field it fills, so that Reader and RequestRead::text work from one
    // table.
    std::string_view name;
    RequestRead::Text RequestRead::*member;
};
// An entry's place is also its bit in Seen, see Reader::params. The "method" here is the one
// inside `params`, kept apart from the request's own method.
constexpr TextMember kTextMembers[] = {
    {"object", &RequestRead::object},           {"provider", &RequestRead::provider},
    {"commandText", &RequestRead::commandText}, {"classId", &RequestRead::classId},
    {"progId", &RequestRead::progId},           {"method", &RequestRead::invokedMethod}};

const TextMember *textMember(std::string_view name) {
    for (const TextMember &m : kTextMembers)
        if (m.name == name)
            return &m;
    return nullptr;
}

// Member names seen once: a repeated one makes the reader give up.
class Seen {
public:
    // `bit` must be a single bit that no other member of the same object uses. Two equal names are
    // left to the tree, which decides which value counts.
    void mark(unsigned bit) {
        if (m_bits & bit)
            throw GiveUp();
        m_bits |= bit;
    }
    bool has(unsigned bit) const { return (m_bits & bit) != 0; }

private:
    unsigned m_bits = 0;
};

QString fromUtf8(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Made for one request() call on a text that must outlive it. Views returned by the scanner may
// point into m_scratch, so a key or string has to be compared or copied before the next read.
class Reader {
public:
    explicit Reader(std::string_view text) : m_in(text) {}

    RequestRead request() {
        RequestRead r;
        enum : unsigned { Version = 1, Id = 2, Method = 4, Params = 8 };
        Seen seen;
        // enterObject() is false for an empty object, which lacks the required members anyway.
        if (m_in.peek() != JsonScanner::Kind::Object || !m_in.enterObject())
            throw GiveUp();
        do {
            const std::string_view key = m_in.key(m_scratch);
            if (key == "jsonrpc") {
                seen.mark(Version);
                if (requiredString() != "2.0")
                    throw GiveUp();
            } else if (key == "id") {
                seen.mark(Id);
                r.id = id();
            } else if (key == "method") {
                seen.mark(Method);
                r.method = fromUtf8(requiredString());
            } else if (key == "params") {
                seen.mark(Params);
                params(r);
            } else {
                // An unknown member is passed over, but its nesting still counts; 1 is the level
                // of the request object.
                skip(1);
            }
        } while (m_in.nextInObject());
        // Text after the closing brace and missing members go to the tree. That includes absent
        // params, which the tree accepts as an empty object.
        if (!m_in.atEnd() || !seen.has(Version) || !seen.has(Method) || !seen.has(Params))
            throw GiveUp();
        // Checked last because "method" may come after "params". Other methods, an apply among
        // them, are left to the tree.
        static const QString known[] = {
            QStringLiteral("provider.getRecords"), QStringLiteral("provider.execute"),
            QStringLiteral("object.invoke"), QStringLiteral("object.create"),
            QStringLiteral("object.release")};
        for (const QString &m : known)
            if (r.method == m)
                return r;
        throw GiveUp();
    }

private:
    // The id as the tree writes it back: integers that fit 64 bits by their value, other numbers
    // as sent, texts in their JSON form.
    std::string id() {
        switch (m_in.peek()) {
        case JsonScanner::Kind::Null:
            m_in.null();
            return "null";
        case JsonScanner::Kind::Number: {
            const std::string_view raw = m_in.rawValue();
            // Integers are written from their value, so -0 becomes 0. From 9223372036854775808 on,
            // from_chars reports an overflow and the text is returned as sent, which is also how
            // the tree reading echoes it.
            if (raw.find_first_of(".eE") == std::string_view::npos) {
                std::int64_t i = 0;
                if (std::from_chars(raw.data(), raw.data() + raw.size(), i).ec == std::errc())
                    return std::to_string(i);
            }
            return std::string(raw);
        }
        case JsonScanner::Kind::String: {
            const std::size_t start = m_in.position();
            const std::string_view s = m_in.string(m_scratch);
            if (s.data() != m_scratch.data()) // no escapes: written as it came
                return std::string(m_in.text().substr(start, m_in.position() - start));
            return json(std::string(s)).dump();
        }
        default:
            throw GiveUp();
        }
    }

    void params(RequestRead &r) {
        // The text members take the bits of their places in kTextMembers.
        enum : unsigned { Params = 1u << 6, Args = 1u << 7 };
        // The text members use bits 0 to 5. A seventh would share bit 6 with Params and make valid
        // requests look repeated.
        static_assert(std::size(kTextMembers) <= 6);
        Seen seen;
        if (m_in.peek() != JsonScanner::Kind::Object)
            throw GiveUp();
        if (!m_in.enterObject())
            return;
        do {
            const std::string_view key = m_in.key(m_scratch);
            if (const TextMember *m = textMember(key)) {
                // "commandText" is the third entry, so it marks 1 << 2, which is 4.
                seen.mark(1u << unsigned(m - kTextMembers));
                text(r.*(m->member));
            } else if (key == "params") {
                seen.mark(Params);
                typedParams(r.params);
            } else if (key == "args") {
                seen.mark(Args);
                if (!m_in.skipNull()) {
                    if (m_in.peek() != JsonScanner::Kind::Array)
                        throw GiveUp();
                    // The elements sit in the third container, after the request and its params,
                    // hence depth 3; no variant array is open yet.
                    if (m_in.enterArray())
                        do
                            r.args << variant(3, 0);
                        while (m_in.nextInArray());
                }
            } else if (key == "delta" || key == "maxErrors") {
                throw GiveUp(); // an apply: the tree reads it
            } else {
                skip(2);
            }
        } while (m_in.nextInObject());
    }

    // A value that must be a text (valid until the next read); the reader gives up on another.
    std::string_view requiredString() {
        if (m_in.peek() != JsonScanner::Kind::String)
            throw GiveUp();
        return m_in.string(m_scratch);
    }

    void text(RequestRead::Text &out) {
        using State = RequestRead::Text::State;
        switch (m_in.peek()) {
        case JsonScanner::Kind::Null:
            m_in.null();
            out.state = State::Null;
            return;
        case JsonScanner::Kind::String:
            out.state = State::Text;
            out.text = fromUtf8(m_in.string(m_scratch));
            return;
        default:
            throw GiveUp();
        }
    }

    // A scalar as the tree holds it (positive integers unsigned, as its parser reads them);
    // arrays, objects and numbers the two readers might round apart make the reader give up.
    json scalar() {
        switch (m_in.peek()) {
        case JsonScanner::Kind::Null:
            m_in.null();
            return nullptr;
        case JsonScanner::Kind::Boolean:
            return m_in.boolean();
        case JsonScanner::Kind::String:
            return std::string(m_in.string(m_scratch));
        case JsonScanner::Kind::Number: {
            const std::size_t start = m_in.position();
            std::int64_t i = 0;
            double d = 0;
            if (m_in.number(i, d)) {
                if (i >= 0)
                    return std::uint64_t(i);
                return i;
            }
            // An integer past 64 bits (the tree may hold it unsigned), or a number at the edge
            // of a double's range (where rounding to zero or a subnormal may differ): the tree.
            const std::string_view raw = m_in.text().substr(start, m_in.position() - start);
            // "1e-400" reads as 0 although its 1 stands before the "e", so it goes to the tree.
            // "0e5" is a true zero, since its first nonzero digit comes after the "e", and in
            // "0.0" both searches find nothing, so both are accepted.
            if (raw.find_first_of(".eE") == std::string_view::npos ||
                std::fpclassify(d) == FP_SUBNORMAL ||
                (d == 0 && raw.find_first_of("123456789") < raw.find_first_of("eE")))
                throw GiveUp();
            return d;
        }
        default:
            throw GiveUp();
        }
    }

    // `[{"name":"P_X","type":"int16","value":3}, ...]`, converted as the handler converts them.
    void typedParams(ParamList &out) {
        if (m_in.skipNull())
            return;
        if (m_in.peek() != JsonScanner::Kind::Array)
            throw GiveUp();
        if (!m_in.enterArray())
            return;
        do {
            enum : unsigned { Name = 1, Type = 2, Value = 4 };
            // Declared inside the loop, like the values below, so each entry starts afresh. A
            // missing value stays null, as in the handler's paramsOf.
            Seen seen;
            if (m_in.peek() != JsonScanner::Kind::Object || !m_in.enterObject())
                throw GiveUp();
            Param prm;
            std::string type;
            json value;
            do {
                const std::string_view key = m_in.key(m_scratch);
                if (key == "name") {
                    seen.mark(Name);
                    prm.name = fromUtf8(requiredString());
                } else if (key == "type") {
                    seen.mark(Type);
                    type = std::string(requiredString());
                } else if (key == "value") {
                    seen.mark(Value);
                    value = scalar();
                } else {
                    // Level 4 is the entry itself: request, params, the array, the entry.
                    skip(4);
                }
            } while (m_in.nextInObject());
            if (!seen.has(Name))
                throw GiveUp();
            // Converted only after the whole entry is read, because "type" may follow "value".
            prm.value = paramValue(type, value);
            out << prm;
        } while (m_in.nextInArray());
    }

    static Variant paramValue(const std::string &type, const json &value) {
        try {
            return RequestRead::paramValue(type, value);
        } catch (const platform::ConversionError &) {
            throw GiveUp(); // the tree words the error
        }
    }

    // One variant in its wire form at JSON nesting `depth` (of its container), inside `arrays`
    // variant arrays.
    Variant variant(int depth, int arrays) {
        // Null, booleans and texts may stand bare. A bare number carries no type, so it is left to
        // the tree.
        switch (m_in.peek()) {
        case JsonScanner::Kind::Null:
            m_in.null();
            return Variant::null();
        case JsonScanner::Kind::Boolean:
            return Variant(m_in.boolean());
        case JsonScanner::Kind::String:
            return Variant(fromUtf8(m_in.string(m_scratch)));
        case JsonScanner::Kind::Object:
            break;
        default:
            throw GiveUp();
        }
        // The object is one level below its container. An empty one has no type and gives up too.
        if (depth + 1 > kDeepest || !m_in.enterObject())
            throw GiveUp();
        enum : unsigned { Type = 1, Value = 2, Low = 4, Items = 8 };
        Seen seen;
        std::string type;
        json value;
        std::int64_t low = 0;
        QList<Variant> items;
        do {
            const std::string_view key = m_in.key(m_scratch);
            if (key == "type") {
                seen.mark(Type);
                type = std::string(requiredString());
            } else if (key == "value") {
                seen.mark(Value);
                value = scalar();
            } else if (key == "low") {
                seen.mark(Low);
                double d = 0;
                if (m_in.peek() != JsonScanner::Kind::Number || !m_in.number(low, d))
                    throw GiveUp();
            } else if (key == "items") {
                seen.mark(Items);
                // The object takes depth + 1 and its items depth + 2. Eight arrays in one another
                // go from depth 3 to 19, so the ninth stops at kDeepestVariant before kDeepest is
                // reached.
                if (arrays + 1 > kDeepestVariant || depth + 2 > kDeepest ||
                    m_in.peek() != JsonScanner::Kind::Array)
                    throw GiveUp();
                if (m_in.enterArray())
                    do
                        items << variant(depth + 2, arrays + 1);
                    while (m_in.nextInArray());
            } else {
                skip(depth + 1);
            }
        } while (m_in.nextInObject());
        if (!seen.has(Type))
            throw GiveUp();
        // An empty variant is not the same as null, and it needs no value.
        if (type == "empty")
            return Variant();
        if (type == "array") {
            // Both bounds are included, and within them the cast to int cannot cut the value.
            if (!seen.has(Low) || !seen.has(Items) || low < -1000000 || low > 1000000)
                throw GiveUp();
            return Variant::arrayOf(items, int(low));
        }
        if (!seen.has(Value))
            throw GiveUp();
        try {
            // An unknown type raises: the reader gives up before the quote could differ.
            return platform::variantFromTyped(type, value);
        } catch (const platform::ConversionError &) {
            throw GiveUp();
        }
    }

    // Skips a value whose container is at nesting `depth`, giving up past kDeepest.
    void skip(int depth) {
        // Walks containers itself, because skipValue() would not count levels against kDeepest.
        // From skip(1), 31 nested containers pass and the 32nd gives up.
        const JsonScanner::Kind kind = m_in.peek();
        if (kind == JsonScanner::Kind::Array) {
            if (depth + 1 > kDeepest)
                throw GiveUp();
            if (m_in.enterArray())
                do
                    skip(depth + 1);
                while (m_in.nextInArray());
        } else if (kind == JsonScanner::Kind::Object) {
            if (depth + 1 > kDeepest)
                throw GiveUp();
            if (m_in.enterObject())
                do {
                    m_in.key(m_scratch);
                    skip(depth + 1);
                } while (m_in.nextInObject());
        } else {
            m_in.skipValue();
        }
    }

    JsonScanner m_in;
    std::string m_scratch;
};

} // namespace

const RequestRead::Text *RequestRead::text(std::string_view name) const {
    // Null means the name is not a text member at all; an absent member still gives a Text, whose
    // state says so. The pointer is valid while this object lives.
    const TextMember *m = textMember(name);
    return m ? &(this->*(m->member)) : nullptr;
}

Variant RequestRead::paramValue(std::string_view type, const json &value) {
    // For these types the JSON kind of the value decides, and the type name is not compared with
    // it. The handler's tree reading calls this too, so a change here affects both.
    if (type.empty() || type == "text" || type == "string" || type == "null" || type == "boolean")
        return platform::variantFromJson(value);
    return platform::variantFromTyped(type, value);
}

std::optional<RequestRead> RequestRead::read(std::string_view body) {
    // Malformed JSON also ends in an empty result, so that the tree reports the parse error. Other
    // exceptions, such as running out of memory, pass through to the caller.
    try {
        return Reader(body).request();
    } catch (const GiveUp &) {
    } catch (const platform::JsonSyntaxError &) {
    }
    return std::nullopt;
}

} // namespace server
