#include "PacketWriter.h"

#include "ReplyText.h"
#include "TableSpec.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include "platform/core/Exception.h"

#include <QSqlResult>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <cmath>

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

void appendInt(std::string &out, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void appendDouble(std::string &out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, r.ptr);
}

void appendDateTime(std::string &out, const QDateTime &dt) {
    const QDate d = dt.date();
    const QTime t = dt.time();
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02dT%02d:%02d:%02d.%03d\"", d.year(),
                                d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
    out.append(buf, std::size_t(n));
}

/// A stored date-time text already in the wire form (or without its milliseconds).
bool appendWireDateTime(std::string &out, const QString &s) {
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
    out += '"';
    out.append(b.constData(), std::size_t(b.size()));
    out[out.size() - std::size_t(n) + 10] = 'T';
    if (n == 19)
        out += ".000";
    out += '"';
    return true;
}

QString rightTrimmed(const QString &s) {
    qsizetype n = s.size();
    while (n > 0 && s.at(n - 1) == QLatin1Char(' '))
        --n;
    return n == s.size() ? s : s.left(n);
}

} // namespace

QList<PacketField> PacketWriter::describe(const QSqlQuery &q, const TableSpec *table,
                                          const QStringList &names) {
    QList<PacketField> fields;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i) {
        PacketField f;
        const QString dbName = rec.fieldName(i);
        f.name = i < names.size() ? names.at(i) : dbName.toUpper();
        const ColumnSpec *c = table ? table->column(dbName) : nullptr;
        if (c) {
            f.type = c->type;
            f.size = c->width;
            f.required = c->required;
        } else if (!columnTypeByName(dbName, &f.type, &f.size)) {
            f.type = typeFromMeta(rec.field(i), &f.size);
        }
        fields << f;
    }
    return fields;
}

void PacketWriter::appendString(std::string &out, const QString &s) {
    const QByteArray u = s.toUtf8();
    appendUtf8(out, u.constData(), std::size_t(u.size()));
}

void PacketWriter::appendUtf8(std::string &out, const char *data, std::size_t n) {
    out += '"';
    for (std::size_t i = 0; i < n; ++i) {
        const char ch = data[i];
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void PacketWriter::appendValue(std::string &out, const QVariant &v, const PacketField &field) {
    if (v.isNull()) {
        out += "null";
        return;
    }
    if (field.decode) {
        const QByteArray stored = v.toString().toUtf8();
        const QByteArray text = field.decode(stored.constData(), std::size_t(stored.size()));
        appendUtf8(out, text.constData(), std::size_t(text.size()));
        return;
    }
    switch (field.type) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        bool ok = false;
        const qlonglong n = v.toLongLong(&ok);
        if (ok) {
            appendInt(out, n);
        } else {
            const double d = v.toDouble(&ok);
            if (ok)
                appendInt(out, static_cast<long long>(std::llround(d)));
            else
                out += "null";
        }
        return;
    }
    case FieldType::Float: {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            appendDouble(out, d);
        else
            out += "null";
        return;
    }
    case FieldType::DateTime: {
        if (v.metaType().id() == QMetaType::QDateTime) {
            const QDateTime dt = v.toDateTime();
            if (dt.isValid()) {
                appendDateTime(out, dt);
                return;
            }
        }
        const QString text = v.toString();
        if (appendWireDateTime(out, text))
            return;
        const QDateTime dt = platform::dateTimeFromWire(text);
        if (dt.isValid())
            appendDateTime(out, dt);
        else
            appendString(out, text);
        return;
    }
    case FieldType::Boolean:
        out += v.toBool() ? "true" : "false";
        return;
    case FieldType::Blob:
        appendString(out, QString::fromLatin1(v.toByteArray().toBase64()));
        return;
    case FieldType::FixedChar:
        appendString(out, rightTrimmed(v.toString()));
        return;
    case FieldType::String:
    case FieldType::Memo:
        appendString(out, v.toString());
        return;
    }
}

namespace {

void appendBase64(std::string &out, const void *data, int n) {
    const QByteArray b64 = QByteArray::fromRawData(static_cast<const char *>(data), n).toBase64();
    out += '"';
    out.append(b64.constData(), std::size_t(b64.size()));
    out += '"';
}

/// A date-time text of the database ("yyyy-mm-dd hh:mm:ss[.ffffff]") in the wire form.
bool appendDbDateTime(std::string &out, const char *s, std::size_t n) {
    if (n < 19 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') || s[13] != ':' ||
        s[16] != ':')
        return false;
    out += '"';
    out.append(s, 10);
    out += 'T';
    out.append(s + 11, 8);
    out += '.';
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = 20 + i;
        out += (n > 19 && s[19] == '.' && at < n && s[at] >= '0' && s[at] <= '9') ? s[at] : '0';
    }
    out += '"';
    return true;
}

void appendTextValue(std::string &out, const char *s, std::size_t n, const PacketField &f) {
    using platform::FieldType;
    if (f.decode) {
        const QByteArray text = f.decode(s, n);
        PacketWriter::appendUtf8(out, text.constData(), std::size_t(text.size()));
        return;
    }
    switch (f.type) {
    case FieldType::FixedChar:
        while (n > 0 && s[n - 1] == ' ')
            --n;
        PacketWriter::appendUtf8(out, s, n);
        return;
    case FieldType::DateTime:
        if (!appendDbDateTime(out, s, n))
            PacketWriter::appendUtf8(out, s, n);
        return;
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64: {
        char *end = nullptr;
        const std::string text(s, n);
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (end && *end == '\0' && n > 0)
            appendInt(out, v);
        else
            out += "null";
        return;
    }
    case FieldType::Float: {
        const std::string text(s, n);
        char *end = nullptr;
        const double d = std::strtod(text.c_str(), &end);
        if (end && *end == '\0' && n > 0)
            appendDouble(out, d);
        else
            out += "null";
        return;
    }
    case FieldType::Boolean:
        out += (n > 0 && (s[0] == 't' || s[0] == '1')) ? "true" : "false";
        return;
    default:
        PacketWriter::appendUtf8(out, s, n);
    }
}

/// SQLite: the first row comes through Qt (which has already stepped to it), the others straight
/// from the statement, which spares a variant and two text conversions per value.
void writeSqliteRows(QSqlQuery &q, sqlite3_stmt *st, const QList<PacketField> &fields,
                     std::string &out, ReplyText &reply) {
    using platform::FieldType;
    const int n = int(fields.size());
    if (!q.next())
        return;
    out += '[';
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        PacketWriter::appendValue(out, q.value(i), fields.at(i));
    }
    out += ']';
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        out += ",[";
        for (int i = 0; i < n; ++i) {
            if (i)
                out += ',';
            const PacketField &f = fields.at(i);
            const int type = sqlite3_column_type(st, i);
            if (type == SQLITE_NULL) {
                out += "null";
                continue;
            }
            if (type == SQLITE_INTEGER &&
                (f.type == FieldType::Int16 || f.type == FieldType::Int32 ||
                 f.type == FieldType::Int64)) {
                appendInt(out, sqlite3_column_int64(st, i));
                continue;
            }
            if ((type == SQLITE_INTEGER || type == SQLITE_FLOAT) && f.type == FieldType::Float) {
                appendDouble(out, sqlite3_column_double(st, i));
                continue;
            }
            if (f.type == FieldType::Blob) {
                appendBase64(out, sqlite3_column_blob(st, i), sqlite3_column_bytes(st, i));
                continue;
            }
            const char *text = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
            appendTextValue(out, text, std::size_t(sqlite3_column_bytes(st, i)), f);
        }
        out += ']';
        if (out.size() >= 4096) {
            reply.append(out);
            out.clear();
        }
    }
    if (rc != SQLITE_DONE)
        throw platform::DatabaseError(
            rc == SQLITE_INTERRUPT
                ? QStringLiteral("The statement was stopped: it ran longer than the time limit")
                : QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st))));
}

/// PostgreSQL: one row of a libpq result as text values.
void writePgRow(const PGresult *r, int row, const QList<PacketField> &fields, std::string &out) {
    using platform::FieldType;
    const int n = int(fields.size());
    out += '[';
    for (int i = 0; i < n; ++i) {
        if (i)
            out += ',';
        if (PQgetisnull(r, row, i)) {
            out += "null";
            continue;
        }
        const PacketField &f = fields.at(i);
        const char *text = PQgetvalue(r, row, i);
        const std::size_t len = std::size_t(PQgetlength(r, row, i));
        if (f.type == FieldType::Blob) {
            std::size_t size = 0;
            unsigned char *raw =
                PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
            appendBase64(out, raw, int(size));
            PQfreemem(raw);
            continue;
        }
        appendTextValue(out, text, len, f);
    }
    out += ']';
}

const PGresult *pgResult(const QVariant &handle) {
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGresult*") != 0 &&
                              qstrcmp(handle.typeName(), "pg_result*") != 0))
        return nullptr;
    return *static_cast<PGresult *const *>(handle.constData());
}

/// PostgreSQL, forward only: QPSQL then runs the statement in libpq's single-row mode and holds
/// one row at a time (the current result, row 0), so the whole result is never in memory.
void writePgSingleRows(QSqlQuery &q, const QList<PacketField> &fields, std::string &out,
                       ReplyText &reply) {
    bool first = true;
    while (q.next()) {
        const PGresult *r = pgResult(q.result()->handle());
        // The end of the rows is a result without tuples.
        if (r && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 0)
            break;
        if (!first)
            out += ',';
        first = false;
        if (r && PQntuples(r) >= 1 && PQnfields(r) == fields.size()) {
            writePgRow(r, 0, fields, out);
        } else {
            out += '[';
            for (int i = 0; i < int(fields.size()); ++i) {
                if (i)
                    out += ',';
                PacketWriter::appendValue(out, q.value(i), fields.at(i));
            }
            out += ']';
        }
        if (out.size() >= 4096) {
            reply.append(out);
            out.clear();
        }
    }
}

} // namespace

void PacketWriter::write(QSqlQuery &q, const QList<PacketField> &fields, ReplyText &reply) {
    std::string out;
    out.reserve(8192);
    out += "{\"fields\":[";
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const PacketField &f = fields.at(i);
        if (i)
            out += ',';
        out += "{\"name\":";
        appendString(out, f.name);
        out += ",\"type\":\"";
        out += platform::fieldTypeName(f.type);
        out += '"';
        if (platform::fieldTypeHasSize(f.type)) {
            out += ",\"size\":";
            appendInt(out, f.size);
        }
        out += f.required ? ",\"required\":true}" : ",\"required\":false}";
    }
    out += "],\"rows\":[";
    const QVariant handle = q.result() ? q.result()->handle() : QVariant();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0) {
        writeSqliteRows(q, *static_cast<sqlite3_stmt *const *>(handle.constData()), fields, out,
                        reply);
        out += "]}";
        reply.append(out);
        return;
    }
    if (pgResult(handle) && q.isForwardOnly()) {
        writePgSingleRows(q, fields, out, reply);
        out += "]}";
        reply.append(out);
        return;
    }
    bool first = true;
    const int n = int(fields.size());
    while (q.next()) {
        out += first ? "[" : ",[";
        first = false;
        for (int i = 0; i < n; ++i) {
            if (i)
                out += ',';
            appendValue(out, q.value(i), fields.at(i));
        }
        out += ']';
        if (out.size() >= 4096) {
            reply.append(out);
            out.clear();
        }
    }
    out += "]}";
    reply.append(out);
}

} // namespace server
