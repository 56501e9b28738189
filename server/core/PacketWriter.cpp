#include "PacketWriter.h"

#include "Database.h"
#include "ReplyText.h"
#include "TableSpec.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

#include "platform/core/Exception.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace server {

using platform::FieldType;

namespace {

FieldType typeFromMeta(const QSqlField &f, int *size) {
    *size = 0;
    switch (f.metaType().id()) {
    case QMetaType::Short:
    case QMetaType::UShort:
        return FieldType::Int16;
    case QMetaType::Int:
    case QMetaType::UInt:
        return FieldType::Int32;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return FieldType::Int64;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldType::DateTime;
    case QMetaType::Bool:
        return FieldType::Boolean;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    default:
        break;
    }
    if (f.length() > 0 && f.length() < 65536) {
        *size = f.length();
        return FieldType::String;
    }
    return FieldType::Memo;
}

// ---- Writing JSON text through a pointer ------------------------------------------------------

/// Characters of a JSON string that need an escape: the quote, the backslash and the controls.
constexpr bool needsEscape(unsigned char c) noexcept {
    return c < 0x20 || c == '"' || c == '\\';
}

/// Whether none of the eight bytes of `w` needs an escape (bytes of 0x80 and above never do).
constexpr bool plainWord(std::uint64_t w) noexcept {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    const std::uint64_t controls = (w - ones * 0x20) & ~w & highs;
    const std::uint64_t q = w ^ (ones * std::uint64_t('"'));
    const std::uint64_t b = w ^ (ones * std::uint64_t('\\'));
    return ((controls | ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs))) == 0;
}

/// Writes the escaped bytes at `p`, which has room for six bytes per input byte; returns the end.
char *escapeInto(char *p, const char *s, std::size_t n) noexcept {
    const char *const end = s + n;
    while (s < end) {
        while (end - s >= 8) {
            std::uint64_t w;
            std::memcpy(&w, s, 8);
            if (!plainWord(w))
                break;
            std::memcpy(p, s, 8);
            p += 8;
            s += 8;
        }
        if (s == end)
            break;
        const auto c = static_cast<unsigned char>(*s++);
        if (!needsEscape(c)) {
            *p++ = char(c);
            continue;
        }
        *p++ = '\\';
        switch (c) {
        case '"':
            *p++ = '"';
            break;
        case '\\':
            *p++ = '\\';
            break;
        case '\n':
            *p++ = 'n';
            break;
        case '\r':
            *p++ = 'r';
            break;
        case '\t':
            *p++ = 't';
            break;
        default: {
            static constexpr char hex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 15];
        }
        }
    }
    return p;
}

/// The text of a packet as it is written: one buffer filled through a pointer, grown as needed
/// and handed to the reply a chunk at a time, so that a large packet is never held twice.
class PacketText {
public:
    explicit PacketText(ReplyText &reply) : m_reply(reply) { reallocate(8192); }
    PacketText(const PacketText &) = delete;
    PacketText &operator=(const PacketText &) = delete;

    /// Room for `n` more bytes from the returned pointer; done() says where the writing ended.
    char *room(std::size_t n) {
        if (std::size_t(m_end - m_at) < n)
            makeRoom(n);
        return m_at;
    }
    void done(char *at) noexcept { m_at = at; }

    void put(char c) {
        char *p = room(1);
        *p = c;
        m_at = p + 1;
    }
    void put(std::string_view s) {
        char *p = room(s.size());
        std::memcpy(p, s.data(), s.size());
        m_at = p + s.size();
    }
    /// Hands what is written to the reply.
    void flush() {
        if (m_at != m_buffer.get())
            m_reply.append(m_buffer.get(), std::size_t(m_at - m_buffer.get()));
        m_at = m_buffer.get();
    }

private:
    // The buffer grows to a chunk of the reply and some slack; past a chunk, whole chunks go to
    // the reply, so that each of its chunks is filled once without growing.
    static constexpr std::size_t kSlack = 128 * 1024;

    void makeRoom(std::size_t n) {
        std::size_t used = std::size_t(m_at - m_buffer.get());
        if (used >= ReplyText::kChunk) {
            m_reply.append(m_buffer.get(), ReplyText::kChunk);
            used -= ReplyText::kChunk;
            std::memmove(m_buffer.get(), m_buffer.get() + ReplyText::kChunk, used);
            m_at = m_buffer.get() + used;
            if (std::size_t(m_end - m_at) >= n)
                return;
        }
        reallocate(std::max(std::min(m_capacity * 2, ReplyText::kChunk + kSlack), used + n));
    }
    void reallocate(std::size_t capacity) {
        const std::size_t used = m_buffer ? std::size_t(m_at - m_buffer.get()) : 0;
        auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
        if (used)
            std::memcpy(bigger.get(), m_buffer.get(), used);
        m_buffer = std::move(bigger);
        m_capacity = capacity;
        m_at = m_buffer.get() + used;
        m_end = m_buffer.get() + capacity;
    }

    ReplyText &m_reply;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity = 0;
    char *m_at = nullptr;
    char *m_end = nullptr;
};

/// Appends a JSON string of UTF-8 bytes, in slices so that the room asked for stays small.
template <typename Out> void putString(Out &out, const char *s, std::size_t n) {
    constexpr std::size_t slice = 16384;
    std::size_t take = std::min(n, slice);
    char *p = out.room(take * 6 + 2);
    *p++ = '"';
    for (;;) {
        p = escapeInto(p, s, take);
        s += take;
        n -= take;
        if (n == 0)
            break;
        out.done(p);
        take = std::min(n, slice);
        p = out.room(take * 6 + 1);
    }
    *p++ = '"';
    out.done(p);
}

template <typename Out> void putInt(Out &out, long long v) {
    char *p = out.room(24);
    out.done(std::to_chars(p, p + 24, v).ptr);
}

template <typename Out> void putDouble(Out &out, double d) {
    if (!std::isfinite(d)) {
        out.put("null");
        return;
    }
    char *p = out.room(32);
    out.done(std::to_chars(p, p + 32, d).ptr);
}

template <typename Out> void putBase64(Out &out, const void *data, std::size_t n) {
    const QByteArray b64 =
        QByteArray::fromRawData(static_cast<const char *>(data), qsizetype(n)).toBase64();
    char *p = out.room(std::size_t(b64.size()) + 2);
    *p++ = '"';
    std::memcpy(p, b64.constData(), std::size_t(b64.size()));
    p += b64.size();
    *p++ = '"';
    out.done(p);
}

template <typename Out> void putDateTime(Out &out, const QDateTime &dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    char *p = out.room(40);
    const int n = std::snprintf(p, 40, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03d\"", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
    out.done(p + std::clamp(n, 0, 39));
}

bool isDigit(char c) noexcept {
    return c >= '0' && c <= '9';
}

/// A date-time text of the database ("yyyy-mm-dd hh:mm:ss[.ffffff]", 'T' or a blank between
/// date and time) in the wire form; false when it is not one.
template <typename Out> bool putDbDateTime(Out &out, const char *s, std::size_t n) {
    if (n < 19 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' ||
        s[16] != ':')
        return false;
    char *p = out.room(25);
    *p++ = '"';
    std::memcpy(p, s, 10);
    p[10] = 'T';
    std::memcpy(p + 11, s + 11, 8);
    p[19] = '.';
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = 20 + i;
        p[20 + i] = (n > 19 && s[19] == '.' && at < n && isDigit(s[at])) ? s[at] : '0';
    }
    p[23] = '"';
    out.done(p + 24);
    return true;
}

/// A leading '+' before a digit, which std::from_chars does not take.
const char *skipPlus(const char *s, const char *end) noexcept {
    return end - s >= 2 && *s == '+' && isDigit(s[1]) ? s + 1 : s;
}

/// An integer of a text (PostgreSQL's, or SQLite's for a value stored as text); a number with a
/// fraction is rounded, as the variant path rounds it. False when the text is not a number.
bool integerOfText(const char *s, std::size_t n, long long *v) noexcept {
    const char *const end = s + n;
    s = skipPlus(s, end);
    if (const auto r = std::from_chars(s, end, *v); r.ec == std::errc() && r.ptr == end)
        return s != end;
    double d = 0;
    const auto r = std::from_chars(s, end, d);
    if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d) || d <= -9.3e18 || d >= 9.3e18)
        return false;
    *v = std::llround(d);
    return true;
}

/// A number of a text, read the same way whatever the process's locale.
bool doubleOfText(const char *s, std::size_t n, double *d) noexcept {
    const char *const end = s + n;
    s = skipPlus(s, end);
    const auto r = std::from_chars(s, end, *d);
    return s != end && r.ec == std::errc() && r.ptr == end;
}

/// How a column's values are written, decided once per packet.
enum class Kind { Integer, Float, Boolean, DateTime, FixedChar, Text, Blob, Decoded };

Kind kindOf(const PacketField &f) noexcept {
    if (f.decode)
        return Kind::Decoded;
    switch (f.type) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
        return Kind::Integer;
    case FieldType::Float:
        return Kind::Float;
    case FieldType::Boolean:
        return Kind::Boolean;
    case FieldType::DateTime:
        return Kind::DateTime;
    case FieldType::FixedChar:
        return Kind::FixedChar;
    case FieldType::Blob:
        return Kind::Blob;
    case FieldType::String:
    case FieldType::Memo:
        break;
    }
    return Kind::Text;
}

std::vector<Kind> kindsOf(const QList<PacketField> &fields) {
    std::vector<Kind> kinds;
    kinds.reserve(std::size_t(fields.size()));
    for (const PacketField &f : fields)
        kinds.push_back(kindOf(f));
    return kinds;
}

/// A non-null value given as the database's text, written as its column's JSON value.
template <typename Out>
void putTextValue(Out &out, const char *s, std::size_t n, Kind kind, const PacketField &f) {
    switch (kind) {
    case Kind::Decoded: {
        const QByteArray text = f.decode(s, n);
        putString(out, text.constData(), std::size_t(text.size()));
        return;
    }
    case Kind::FixedChar:
        while (n > 0 && s[n - 1] == ' ')
            --n;
        putString(out, s, n);
        return;
    case Kind::DateTime:
        if (!putDbDateTime(out, s, n))
            putString(out, s, n);
        return;
    case Kind::Integer: {
        long long v = 0;
        if (integerOfText(s, n, &v))
            putInt(out, v);
        else
            out.put("null");
        return;
    }
    case Kind::Float: {
        double d = 0;
        if (doubleOfText(s, n, &d))
            putDouble(out, d);
        else
            out.put("null");
        return;
    }
    case Kind::Boolean:
        out.put((n > 0 && (s[0] == 't' || s[0] == '1')) ? std::string_view("true")
                                                        : std::string_view("false"));
        return;
    case Kind::Blob: // the database's text of the bytes, as it is
    case Kind::Text:
        putString(out, s, n);
        return;
    }
}

/// The leaner std::string-based writer of the public append functions.
struct StringOut {
    std::string &s;
    std::size_t used = s.size();
    char *room(std::size_t n) {
        if (s.size() < used + n)
            s.resize(std::max(used + n, s.size() * 2));
        return s.data() + used;
    }
    void done(char *at) noexcept { used = std::size_t(at - s.data()); }
    void put(std::string_view t) {
        char *p = room(t.size());
        std::memcpy(p, t.data(), t.size());
        done(p + t.size());
    }
    ~StringOut() { s.resize(used); }
};

/// A stored date-time text already in the wire form (or without its milliseconds).
template <typename Out> bool putWireDateTime(Out &out, const QString &s) {
    const qsizetype n = s.size();
    if ((n != 23 && n != 19) || s.at(4) != QLatin1Char('-') || s.at(7) != QLatin1Char('-') ||
        (s.at(10) != QLatin1Char('T') && s.at(10) != QLatin1Char(' ')) ||
        s.at(13) != QLatin1Char(':') || s.at(16) != QLatin1Char(':') ||
        (n == 23 && s.at(19) != QLatin1Char('.')))
        return false;
    for (qsizetype i = 0; i < n; ++i)
        if (i != 4 && i != 7 && i != 10 && i != 13 && i != 16 && i != 19 && !s.at(i).isDigit())
            return false;
    const QByteArray b = s.toLatin1();
    return putDbDateTime(out, b.constData(), std::size_t(b.size()));
}

template <typename Out> void putQString(Out &out, const QString &s) {
    const QByteArray u = s.toUtf8();
    putString(out, u.constData(), std::size_t(u.size()));
}

QString rightTrimmed(const QString &s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return n == s.size() ? s : s.left(n);
}

/// A value of the database through Qt's variant, as its field type's JSON value.
template <typename Out> void putVariant(Out &out, const QVariant &v, const PacketField &field) {
    if (v.isNull()) {
        out.put("null");
        return;
    }
    if (field.decode) {
        const QByteArray stored = v.toString().toUtf8();
        const QByteArray text = field.decode(stored.constData(), std::size_t(stored.size()));
        putString(out, text.constData(), std::size_t(text.size()));
        return;
    }
    switch (field.type) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (ok) {
            putInt(out, n);
        } else {
            const double d = v.toDouble(&ok);
            if (ok && std::isfinite(d) && d > -9.3e18 && d < 9.3e18)
                putInt(out, static_cast<long long>(std::llround(d)));
            else
                out.put("null");
        }
        return;
    }
    case FieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            putDouble(out, d);
        else
            out.put("null");
        return;
    }
    case FieldType::DateTime: {
        if (v.metaType().id() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            if (dt.isValid()) {
                putDateTime(out, dt);
                return;
            }
        }
        const QString text = v.toString();
        if (putWireDateTime(out, text))
            return;
        const QDateTime dt = platform::dateTimeFromWire(text);
        if (dt.isValid())
            putDateTime(out, dt);
        else
            putQString(out, text);
        return;
    }
    case FieldType::Boolean:
        out.put(v.toBool() ? std::string_view("true") : std::string_view("false"));
        return;
    case FieldType::Blob: {
        const QByteArray bytes = v.toByteArray();
        putBase64(out, bytes.constData(), std::size_t(bytes.size()));
        return;
    }
    case FieldType::FixedChar:
        putQString(out, rightTrimmed(v.toString()));
        return;
    case FieldType::String:
    case FieldType::Memo:
        putQString(out, v.toString());
        return;
    }
}

/// The current row of `q` through Qt's variants.
void putQtRow(PacketText &out, QSqlQuery &q, const QList<PacketField> &fields) {
    out.put('[');
    for (int i = 0; i < int(fields.size()); ++i) {
        if (i)
            out.put(',');
        putVariant(out, q.value(i), fields.at(i));
    }
    out.put(']');
}

/// SQLite: the first row comes through Qt (which has already stepped to it), the others straight
/// from the statement, each value read once in its stored form. The values of the current row are
/// read from the statement's own registers (sqlite3_column_value): a connection belongs to one
/// thread, which is what reading them without the connection's mutex asks.
/// SQLite: the rows from the statement's current one (`rc`, its last step's result) on.
void writeSqliteSteppedRows(sqlite3_stmt *st, int rc, const QList<PacketField> &fields,
                            PacketText &out, bool first) {
    const std::vector<Kind> kinds = kindsOf(fields);
    const int n = int(fields.size());
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        out.put(first ? std::string_view("[") : std::string_view(",["));
        first = false;
        for (int i = 0; i < n; ++i) {
            if (i)
                out.put(',');
            sqlite3_value *v = sqlite3_column_value(st, i);
            const int type = sqlite3_value_type(v);
            if (type == SQLITE_NULL) {
                out.put("null");
                continue;
            }
            const Kind kind = kinds[std::size_t(i)];
            if (type == SQLITE_INTEGER && kind == Kind::Integer) {
                putInt(out, sqlite3_value_int64(v));
                continue;
            }
            if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && kind == Kind::Float) {
                putDouble(out, sqlite3_value_double(v));
                continue;
            }
            if (type == SQLITE_FLOAT && kind == Kind::Integer) {
                const double d = sqlite3_value_double(v);
                if (std::isfinite(d) && d > -9.3e18 && d < 9.3e18)
                    putInt(out, std::llround(d));
                else
                    out.put("null");
                continue;
            }
            if (kind == Kind::Blob) {
                const void *bytes = sqlite3_value_blob(v);
                putBase64(out, bytes, std::size_t(sqlite3_value_bytes(v)));
                continue;
            }
            const char *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
            putTextValue(out, text, std::size_t(sqlite3_value_bytes(v)), kind, fields.at(i));
        }
        out.put(']');
    }
    if (rc != SQLITE_DONE)
        throw platform::DatabaseError(
            rc == SQLITE_INTERRUPT
                ? QStringLiteral("The statement was stopped: it ran longer than the time limit")
                : QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st))));
}

void writeSqliteRows(QSqlQuery &q, sqlite3_stmt *st, const QList<PacketField> &fields,
                     PacketText &out) {
    if (!q.next())
        return;
    putQtRow(out, q, fields);
    writeSqliteSteppedRows(st, sqlite3_step(st), fields, out, false);
}

/// The packet's field list and the start of its rows.
void putHeader(PacketText &out, const QList<PacketField> &fields) {
    out.put("{\"fields\":[");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const PacketField &f = fields.at(i);
        if (i)
            out.put(',');
        out.put("{\"name\":");
        putQString(out, f.name);
        out.put(",\"type\":\"");
        out.put(platform::fieldTypeName(f.type));
        out.put('"');
        if (platform::fieldTypeHasSize(f.type)) {
            out.put(",\"size\":");
            putInt(out, f.size);
        }
        out.put(f.required ? std::string_view(",\"required\":true}")
                           : std::string_view(",\"required\":false}"));
    }
    out.put("],\"rows\":[");
}

/// PostgreSQL: one row of a libpq result as text values.
void writePgRow(const PGresult *r, int row, const QList<PacketField> &fields,
                const std::vector<Kind> &kinds, PacketText &out) {
    const int n = int(fields.size());
    out.put('[');
    for (int i = 0; i < n; ++i) {
        if (i)
            out.put(',');
        if (PQgetisnull(r, row, i)) {
            out.put("null");
            continue;
        }
        const char *text = PQgetvalue(r, row, i);
        const std::size_t len = std::size_t(PQgetlength(r, row, i));
        const Kind kind = kinds[std::size_t(i)];
        if (kind == Kind::Blob) {
            std::size_t size = 0;
            unsigned char *raw =
                PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
            if (!raw)
                throw platform::DatabaseError(
                    QStringLiteral("Out of memory while reading a binary value"));
            putBase64(out, raw, size);
            PQfreemem(raw);
            continue;
        }
        putTextValue(out, text, len, kind, fields.at(i));
    }
    out.put(']');
}

const PGresult *pgResult(const QVariant &handle) {
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGresult*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_result*") != 0))
        return nullptr;
    return *static_cast<PGresult *const *>(handle.constData());
}

/// PostgreSQL, forward only: QPSQL then runs the statement in libpq's single-row mode and holds
/// one row at a time (the current result, row 0), so the whole result is never in memory.
void writePgSingleRows(QSqlQuery &q, const QList<PacketField> &fields, PacketText &out) {
    const std::vector<Kind> kinds = kindsOf(fields);
    bool first = true;
    while (q.next()) {
        const PGresult *r = pgResult(q.result()->handle());
        // The end of the rows is a result without tuples.
        if (r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 0)
            break;
        if (!first)
            out.put(',');
        first = false;
        if (r && PQntuples(r) >= 1 && PQnfields(r) == fields.size())
            writePgRow(r, 0, fields, kinds, out);
        else
            putQtRow(out, q, fields);
    }
}

} // namespace

namespace {

QList<PacketField> describeRecord(const QSqlQuery &q, const TableSpec *table,
                                  const QStringList &names) {
    QList<PacketField> fields;
    const QSqlRecord rec = q.record();
    fields.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i) {
        PacketField f;
        f.column = rec.fieldName(i);
        f.name = i < names.size() ? names.at(i) : f.column.toUpper();
        const ColumnSpec *c = table ? table->column(f.column) : nullptr;
        if (c) {
            f.type = c->type;
            f.size = c->width;
            f.required = c->required;
        } else if (!columnTypeByName(f.column, &f.type, &f.size)) {
            f.type = typeFromMeta(rec.field(i), &f.size);
        }
        fields << f;
    }
    return fields;
}

/// What a SQLite statement's description is made of: the table and names asked for, and each
/// column's name and declared type (the driver's record is built from nothing else when every
/// column has a declared type). Empty when a column has none: the driver then takes its type
/// from the first row's value, and the description is not kept.
bool sqliteSignature(sqlite3_stmt *st, const TableSpec *table, const QStringList &names,
                     std::string &key) {
    key.clear();
    key.append(reinterpret_cast<const char *>(&table), sizeof table);
    for (const QString &n : names) {
        key.append(reinterpret_cast<const char *>(n.utf16()), std::size_t(n.size()) * 2);
        key.append("\0\0", 2);
    }
    key.append("\x1e\0", 2);
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
        const char *name = sqlite3_column_name(st, i);
        const char *declared = sqlite3_column_decltype(st, i);
        if (!name || !declared)
            return false;
        key += name;
        key += '\0';
        key += declared;
        key += '\0';
    }
    return true;
}

struct Kept {
    std::unordered_map<std::string, QList<PacketField>> byKey;
    std::string key;
};

Kept &keptDescriptions() {
    thread_local Kept t_kept;
    return t_kept;
}

} // namespace

std::optional<QList<PacketField>>
PacketWriter::keptDescription(sqlite3_stmt *st, const TableSpec *table, const QStringList &names) {
    Kept &kept = keptDescriptions();
    if (!sqliteSignature(st, table, names, kept.key))
        return std::nullopt;
    auto it = kept.byKey.find(kept.key);
    if (it == kept.byKey.end())
        return std::nullopt;
    return it->second;
}

void PacketWriter::writeSqlite(sqlite3_stmt *st, int rc, const QList<PacketField> &fields,
                               ReplyText &reply) {
    PacketText out(reply);
    putHeader(out, fields);
    writeSqliteSteppedRows(st, rc, fields, out, true);
    out.put("]}");
    out.flush();
}

QList<PacketField> PacketWriter::describe(const QSqlQuery &q, const TableSpec *table,
                                          const QStringList &names) {
    sqlite3_stmt *st = Database::sqliteStatement(q);
    // The same statements come with every request: their descriptions are kept per thread by
    // what they are made of, so a schema change or other names make a new one.
    Kept &t_kept = keptDescriptions();
    if (!st || !sqliteSignature(st, table, names, t_kept.key))
        return describeRecord(q, table, names);
    if (auto it = t_kept.byKey.find(t_kept.key); it != t_kept.byKey.end())
        return it->second;
    constexpr std::size_t kKept = 256;
    if (t_kept.byKey.size() >= kKept)
        t_kept.byKey.clear();
    QList<PacketField> fields = describeRecord(q, table, names);
    t_kept.byKey.emplace(t_kept.key, fields);
    return fields;
}

void PacketWriter::appendString(std::string &out, const QString &s) {
    StringOut o{out};
    putQString(o, s);
}

void PacketWriter::appendUtf8(std::string &out, const char *data, std::size_t n) {
    StringOut o{out};
    putString(o, data, n);
}

void PacketWriter::appendValue(std::string &out, const QVariant &v, const PacketField &field) {
    StringOut o{out};
    putVariant(o, v, field);
}

void PacketWriter::write(QSqlQuery &q, const QList<PacketField> &fields, ReplyText &reply) {
    PacketText out(reply);
    putHeader(out, fields);
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();
    if (sqlite3_stmt *st = Database::sqliteStatement(q)) {
        writeSqliteRows(q, st, fields, out);
    } else if (pgResult(handle) && q.isForwardOnly()) {
        writePgSingleRows(q, fields, out);
    } else {
        bool first = true;
        while (q.next()) {
            if (!first)
                out.put(',');
            first = false;
            putQtRow(out, q, fields);
        }
    }
    out.put("]}");
    out.flush();
}

} // namespace server
