/*
 * Turns a row of values into one packed heap block and back. setLayout works out where each column
 * lies, and encode, the readers and RowBuilder all rely on it, so it must run before them and a
 * block must be read with the layout it was written with. encode takes a whole row of variants,
 * while RowBuilder collects columns in a head buffer and a list of text spans that finish joins
 * into a block of the same form. Both hand over a raw block, which its holder frees through
 * RowCodec::release.
 */
#include "platform/db/RowCodec.h"

#include "platform/core/Variant.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cstring>
#include <new>

namespace platform {

namespace {

// Zero means the type has no fixed width, which is how setLayout decides to store the column as
// text.
int fixedWidth(FieldType type) {
    switch (type) {
    case FieldType::Int16:
        return 2;
    case FieldType::Int32:
        return 4;
    case FieldType::Int64:
    case FieldType::Float:
    case FieldType::DateTime:
        return 8;
    case FieldType::Boolean:
        return 1;
    default:
        return 0;
    }
}

// Columns are packed without padding, so a value can sit at an unaligned address; memcpy allows
// that where a cast pointer would not. Bytes keep the machine's own order.
template <typename T> void put(std::byte *at, T v) {
    std::memcpy(at, &v, sizeof v);
}

template <typename T> T get(const std::byte *at) {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Date and time as days and milliseconds of the day: local wall-clock time, as the data holds
// it, with no time-zone conversion on the way in or out.
std::int64_t packDateTime(const QDateTime &dt) {
    return RowCodec::dateTimeKey(dt.date(), dt.time());
}

QDateTime unpackDateTime(std::int64_t v) {
    // Division rounds down rather than toward zero, so the time of day stays in 0..86399999 for
    // negative keys too: v = -1 gives day -1 and ms 86399999, where plain division would give day
    // 0 and ms -1.
    const std::int64_t day = v >= 0 ? v / 86400000LL : (v - 86399999LL) / 86400000LL;
    const int ms = static_cast<int>(v - day * 86400000LL);
    return QDateTime(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(ms));
}

// Must agree with putVarint byte for byte, because blocks are allocated from this count. Each byte
// carries 7 bits: 127 takes one byte, 128 takes two.
std::size_t varintSize(std::size_t n) {
    std::size_t s = 1;
    while (n >= 0x80) {
        n >>= 7;
        ++s;
    }
    return s;
}

// Low 7 bits go first, and the high bit says another byte follows: 300 is written as 0xAC 0x02,
// which getVarint reads back as 44 + (2 << 7). Returns the position just after the length, where
// the text begins.
std::byte *putVarint(std::byte *at, std::size_t n) {
    while (n >= 0x80) {
        *at++ = static_cast<std::byte>((n & 0x7f) | 0x80);
        n >>= 7;
    }
    *at++ = static_cast<std::byte>(n);
    return at;
}

const std::byte *getVarint(const std::byte *at, std::size_t &n) {
    n = 0;
    int shift = 0;
    for (;;) {
        const auto b = static_cast<unsigned>(*at++);
        n |= static_cast<std::size_t>(b & 0x7f) << shift;
        if (!(b & 0x80))
            return at;
        shift += 7;
    }
}

} // namespace

// For Int32, text, Boolean the bitmap takes 1 byte, the Int32 lies at offset 9, the Boolean at 13,
// and the texts start at 14. Changing the layout makes blocks packed under the old one unreadable
// through this codec.
void RowCodec::setLayout(const QList<FieldType> &types) {
    m_columns.clear();
    // One bit per column, rounded up to whole bytes: 8 columns need 1 byte, 9 need 2.
    m_bitmapSize = static_cast<int>((types.size() + 7) / 8);
    m_fixedSize = 0;
    int varCount = 0;
    for (FieldType t : types) {
        Column c{t};
        if (const int w = fixedWidth(t)) {
            c.fixedOffset = headerSize + m_bitmapSize + m_fixedSize;
            m_fixedSize += w;
        } else {
            c.varIndex = varCount++;
        }
        m_columns.push_back(c);
    }
}

// Works in two passes: the first converts the texts to UTF-8 to learn the block's size, the second
// writes everything. `values` needs an entry for each column, in layout order.
RowCodec::Row RowCodec::encode(std::uint32_t id, const QList<Variant> &values) const {
    std::vector<QByteArray> texts;
    std::size_t size = headerSize + m_bitmapSize + m_fixedSize;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        if (m_columns[i].varIndex < 0)
            continue;
        const Variant &v = values[static_cast<int>(i)];
        texts.push_back(v.isEmptyOrNull() ? QByteArray() : v.toString().toUtf8());
        size += varintSize(texts.back().size()) + texts.back().size();
    }
    auto *row = static_cast<std::byte *>(::operator new(size));
    // The text part is left out because it is overwritten in full. The zeros matter: null bits are
    // only ever set below, and a null fixed-width column keeps zero bytes.
    std::memset(row, 0, headerSize + m_bitmapSize + m_fixedSize);
    put<std::uint32_t>(row, id);
    put<std::uint32_t>(row + 4, static_cast<std::uint32_t>(size));
    std::byte *var = row + headerSize + m_bitmapSize + m_fixedSize;
    std::size_t t = 0;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const Column &c = m_columns[i];
        const Variant &v = values[static_cast<int>(i)];
        if (v.isEmptyOrNull())
            row[headerSize + i / 8] |= static_cast<std::byte>(1u << (i % 8));
        // A null text still writes a length of 0, since text() finds a column by counting the
        // entries before it. Skipping one would shift the texts that follow.
        if (c.varIndex >= 0) {
            const QByteArray &bytes = texts[t++];
            var = putVarint(var, static_cast<std::size_t>(bytes.size()));
            if (!bytes.isEmpty())
                std::memcpy(var, bytes.constData(), static_cast<std::size_t>(bytes.size()));
            var += bytes.size();
            continue;
        }
        if (v.isEmptyOrNull())
            continue;
        std::byte *at = row + c.fixedOffset;
        switch (c.type) {
        case FieldType::Int16:
            put<std::int16_t>(at, v.toInt16());
            break;
        case FieldType::Int32:
            put<std::int32_t>(at, v.toInt());
            break;
        case FieldType::Int64:
            put<std::int64_t>(at, v.toInt64());
            break;
        case FieldType::Float:
            put<double>(at, v.toDouble());
            break;
        case FieldType::DateTime:
            put<std::int64_t>(at, packDateTime(v.toDateTime()));
            break;
        case FieldType::Boolean:
            put<std::uint8_t>(at, v.toBool() ? 1 : 0);
            break;
        default:
            break;
        }
    }
    return row;
}

void RowCodec::release(Row row) noexcept {
    ::operator delete(row);
}

std::uint32_t RowCodec::id(const std::byte *row) noexcept {
    return get<std::uint32_t>(row);
}

std::size_t RowCodec::blockSize(const std::byte *row) noexcept {
    return get<std::uint32_t>(row + 4);
}

// Column 10 is bit 2 of the second bitmap byte; a set bit means null.
bool RowCodec::isNull(const std::byte *row, int column) const noexcept {
    return (static_cast<unsigned>(row[headerSize + column / 8]) >> (column % 8)) & 1u;
}

// Steps over the texts stored before the wanted one, so later text columns cost more to reach. The
// column must be a text column: a varIndex of -1 would never match and the walk would leave the
// block. The view points into the block and ends with it.
std::string_view RowCodec::text(const std::byte *row, int column) const noexcept {
    const int target = m_columns[static_cast<std::size_t>(column)].varIndex;
    const std::byte *at = row + headerSize + m_bitmapSize + m_fixedSize;
    std::size_t n = 0;
    for (int i = 0;; ++i) {
        at = getVarint(at, n);
        if (i == target)
            return std::string_view(reinterpret_cast<const char *>(at), n);
        at += n;
    }
}

// The null bit is tested first, because a null fixed-width column holds zeros that would otherwise
// read as a real 0 or false.
Variant RowCodec::value(const std::byte *row, int column) const {
    if (isNull(row, column))
        return Variant::null();
    const Column &c = m_columns[static_cast<std::size_t>(column)];
    if (c.varIndex >= 0) {
        const std::string_view bytes = text(row, column);
        return Variant(QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())));
    }
    const std::byte *at = row + c.fixedOffset;
    switch (c.type) {
    case FieldType::Int16:
        return Variant(get<std::int16_t>(at));
    case FieldType::Int32:
        return Variant(get<std::int32_t>(at));
    case FieldType::Int64:
        return Variant(get<std::int64_t>(at));
    case FieldType::Float:
        return Variant(get<double>(at));
    case FieldType::DateTime:
        return Variant(unpackDateTime(get<std::int64_t>(at)));
    case FieldType::Boolean:
        return Variant(get<std::uint8_t>(at) != 0);
    default:
        return Variant::null();
    }
}

QList<Variant> RowCodec::values(const std::byte *row) const {
    QList<Variant> out;
    out.reserve(columnCount());
    for (int i = 0; i < columnCount(); ++i)
        out.append(value(row, i));
    return out;
}

void RowCodec::setId(Row row, std::uint32_t id) noexcept {
    put<std::uint32_t>(row, id);
}

// Later moments give larger keys, so keys can be compared as plain integers. Day 2 at 01:00 gives
// 2 * 86400000 + 3600000 = 176400000.
std::int64_t RowCodec::dateTimeKey(const QDate &date, const QTime &time) {
    return date.toJulianDay() * 86400000LL + time.msecsSinceStartOfDay();
}

// ---- RowBuilder ----

RowBuilder::RowBuilder(const RowCodec &codec) : m_codec(codec) {
    // Every column starts null: the bitmap all ones, header and fixed part zero.
    m_head.assign(
        static_cast<std::size_t>(RowCodec::headerSize + codec.m_bitmapSize + codec.m_fixedSize),
        std::byte{0});
    // Spare bits after the last column are set as well, whereas encode leaves them zero, so the
    // bitmaps of two equal rows can differ in their last byte.
    std::memset(m_head.data() + RowCodec::headerSize, 0xff,
                static_cast<std::size_t>(codec.m_bitmapSize));
    std::size_t texts = 0;
    for (const RowCodec::Column &c : codec.m_columns)
        texts += c.varIndex >= 0;
    m_spans.assign(texts, Span());
}

namespace {

// The 8 is the block's header size, as m_head begins with room for the header. The setters call
// this after storing a value; without it the value would be there but read as null.
inline void clearNull(std::vector<std::byte> &head, int column) noexcept {
    head[static_cast<std::size_t>(8 + column / 8)] &= static_cast<std::byte>(~(1u << (column % 8)));
}

} // namespace

// The value is narrowed by a cast with no range check, so the caller must pass one that fits the
// column. Writing at the column's own width keeps the neighbouring column intact.
void RowBuilder::setInteger(int column, std::int64_t v) noexcept {
    const RowCodec::Column &c = m_codec.m_columns[static_cast<std::size_t>(column)];
    std::byte *at = m_head.data() + c.fixedOffset;
    switch (c.type) {
    case FieldType::Int16:
        put<std::int16_t>(at, static_cast<std::int16_t>(v));
        break;
    case FieldType::Int32:
        put<std::int32_t>(at, static_cast<std::int32_t>(v));
        break;
    default:
        put<std::int64_t>(at, v);
        break;
    }
    clearNull(m_head, column);
}

void RowBuilder::setFloat(int column, double v) noexcept {
    put<double>(m_head.data() + m_codec.m_columns[static_cast<std::size_t>(column)].fixedOffset, v);
    clearNull(m_head, column);
}

void RowBuilder::setBoolean(int column, bool v) noexcept {
    put<std::uint8_t>(
        m_head.data() + m_codec.m_columns[static_cast<std::size_t>(column)].fixedOffset, v ? 1 : 0);
    clearNull(m_head, column);
}

void RowBuilder::setDateTime(int column, std::int64_t key) noexcept {
    put<std::int64_t>(
        m_head.data() + m_codec.m_columns[static_cast<std::size_t>(column)].fixedOffset, key);
    clearNull(m_head, column);
}

// The width comes from this builder's layout, so the source column must have the same type;
// RowCodec::fixed gives such a pointer.
void RowBuilder::setFixed(int column, const std::byte *bytes) noexcept {
    const RowCodec::Column &c = m_codec.m_columns[static_cast<std::size_t>(column)];
    std::memcpy(m_head.data() + c.fixedOffset, bytes, static_cast<std::size_t>(fixedWidth(c.type)));
    clearNull(m_head, column);
}

void RowBuilder::setText(int column, std::string_view utf8) {
    if (utf8.empty())
        return;
    const RowCodec::Column &c = m_codec.m_columns[static_cast<std::size_t>(column)];
    // An offset is kept instead of a pointer because m_texts may move its buffer as later texts
    // are appended.
    m_spans[static_cast<std::size_t>(c.varIndex)] = {nullptr, m_texts.size(), utf8.size()};
    m_texts.append(utf8);
    clearNull(m_head, column);
}

void RowBuilder::setStableText(int column, std::string_view utf8) noexcept {
    if (utf8.empty())
        return;
    const RowCodec::Column &c = m_codec.m_columns[static_cast<std::size_t>(column)];
    m_spans[static_cast<std::size_t>(c.varIndex)] = {utf8.data(), 0, utf8.size()};
    clearNull(m_head, column);
}

// Joins the head and the texts into a block laid out as encode does, then resets the builder for
// the next row. The caller owns the result.
RowCodec::Row RowBuilder::finish(std::uint32_t id) {
    std::size_t size = m_head.size();
    for (const Span &span : m_spans)
        size += varintSize(span.size) + span.size;
    // Allocating before anything is reset means that a failure here leaves the collected values in
    // place.
    auto *row = static_cast<std::byte *>(::operator new(size));
    std::memcpy(row, m_head.data(), m_head.size());
    put<std::uint32_t>(row, id);
    put<std::uint32_t>(row + 4, static_cast<std::uint32_t>(size));
    std::byte *var = row + m_head.size();
    // Spans are in text column order, and unset ones write a length of 0, as text() expects.
    // Stable texts are read here for the first time, so their bytes must still exist.
    for (Span &span : m_spans) {
        var = putVarint(var, span.size);
        if (span.size)
            std::memcpy(var, span.data ? span.data : m_texts.data() + span.offset, span.size);
        var += span.size;
        span = Span();
    }
    m_texts.clear();
    // Back to all null.
    const auto bitmap = static_cast<std::size_t>(m_codec.m_bitmapSize);
    std::memset(m_head.data() + RowCodec::headerSize, 0xff, bitmap);
    std::memset(m_head.data() + RowCodec::headerSize + bitmap, 0,
                static_cast<std::size_t>(m_codec.m_fixedSize));
    return row;
}

// Frees the blocks still listed in `rows`; whoever takes blocks over must remove them from the
// vector, or they would be freed twice.
PackedRows::~PackedRows() {
    for (RowCodec::Row row : rows)
        RowCodec::release(row);
}

std::string_view cutToUnits(std::string_view utf8, int maxUnits) noexcept {
    // A limit of zero or less means no limit. UTF-8 never needs fewer bytes than UTF-16 needs
    // units, so a text with no more bytes than maxUnits fits without counting.
    if (maxUnits <= 0 || utf8.size() <= static_cast<std::size_t>(maxUnits))
        return utf8;
    std::size_t i = 0;
    int units = 0;
    while (i < utf8.size()) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length of the character. Four-byte characters need a surrogate
        // pair, hence two units: with a limit of 3, "aé😀" stops after 3 bytes and 2 units, since
        // the emoji would make 4.
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const int need = len == 4 ? 2 : 1;
        if (units + need > maxUnits)
            break;
        units += need;
        i += len;
    }
    // A sequence cut short at the end of the text can carry i past the end, so it is limited to
    // the text's size.
    return utf8.substr(0, std::min(i, utf8.size()));
}

} // namespace platform
