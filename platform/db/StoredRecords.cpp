/*
 * Reads cells of an open dataset straight from its packed row blocks. The constructor refuses a
 * closed dataset and notes the record count, checkField vets a field once, and the typed readers
 * then fetch by record number and field slot with no checks of their own. dateTime splits a stored
 * key into day and milliseconds, the form appendDateTime takes to write it as text.
 */
#include "platform/db/StoredRecords.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSet_p.h"
#include "platform/db/Field.h"

#include "platform/core/Exception.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>

#include <cstring>

namespace platform {

namespace {

template <typename T> T get(const std::byte *at) noexcept {
    T v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Pads with zeros on the left and drops digits beyond `width`: 7 at width 3 gives "007". The value
// must not be negative.
void digits(char *at, int value, int width) noexcept {
    for (int i = width - 1; i >= 0; --i, value /= 10)
        at[i] = char('0' + value % 10);
}

} // namespace

StoredRecords::StoredRecords(const DataSet &dataSet) : m_dataSet(dataSet) {
    if (!dataSet.Active())
        throw DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    // Taken once, so it does not follow rows added or removed later.
    m_count = dataSet.RecordCount();
}

// The readers use m_slot as a column index unchecked, so a field of another dataset or one with a
// negative slot has to be stopped here.
void StoredRecords::checkField(const Field &field) const {
    if (&field.OwnerDataSet() != &m_dataSet || field.Kind() != FieldKind::Data || field.m_slot < 0)
        throw DatabaseError(QStringLiteral("Field '%1' not found").arg(field.FieldName()));
}

bool StoredRecords::isNull(int recNo, const Field &field) const noexcept {
    return m_dataSet.d->store.codec().isNull(m_dataSet.d->store.row(recNo - 1), field.m_slot);
}

// Gives a view into the row's block, with no copy; it must not be kept past a change to that row.
std::string_view StoredRecords::text(int recNo, const Field &field) const noexcept {
    return m_dataSet.d->store.codec().text(m_dataSet.d->store.row(recNo - 1), field.m_slot);
}

// The column's type decides how many bytes are read; taking 8 from an Int16 would pull in the next
// column.
std::int64_t StoredRecords::integer(int recNo, const Field &field) const noexcept {
    const RowCodec &codec = m_dataSet.d->store.codec();
    const std::byte *at = codec.fixed(m_dataSet.d->store.row(recNo - 1), field.m_slot);
    switch (codec.type(field.m_slot)) {
    case FieldType::Int16:
        return get<std::int16_t>(at);
    case FieldType::Int32:
        return get<std::int32_t>(at);
    default:
        return get<std::int64_t>(at);
    }
}

// A null column holds zero bytes and reads as 0.0, so call isNull first where the difference
// matters.
double StoredRecords::real(int recNo, const Field &field) const noexcept {
    return get<double>(
        m_dataSet.d->store.codec().fixed(m_dataSet.d->store.row(recNo - 1), field.m_slot));
}

bool StoredRecords::boolean(int recNo, const Field &field) const noexcept {
    return get<std::uint8_t>(m_dataSet.d->store.codec().fixed(m_dataSet.d->store.row(recNo - 1),
                                                              field.m_slot)) != 0;
}

void StoredRecords::dateTime(int recNo, const Field &field, qint64 &julianDay,
                             int &msOfDay) const noexcept {
    const std::int64_t v = get<std::int64_t>(
        m_dataSet.d->store.codec().fixed(m_dataSet.d->store.row(recNo - 1), field.m_slot));
    // Rounds down, matching unpackDateTime in the codec, so that msOfDay is not negative for days
    // before the epoch.
    julianDay = v >= 0 ? v / 86400000LL : (v - 86399999LL) / 86400000LL;
    msOfDay = int(v - julianDay * 86400000LL);
}

void StoredRecords::appendDateTime(QByteArray &out, qint64 julianDay, int msOfDay, bool compact) {
    const QDate date = QDate::fromJulianDay(julianDay);
    const int year = date.year();
    // The fixed buffer below has room for exactly four year digits and no sign. An invalid date
    // has year 0 and goes this way too.
    if (year < 1 || year > 9999) {
        const QDateTime dt(date, QTime::fromMSecsSinceStartOfDay(msOfDay));
        out.append(compact ? dt.toString(QStringLiteral("yyyyMMdd'T'HH:mm:sszzz")).toLatin1()
                           : dt.toString(Qt::ISODateWithMs).toLatin1());
        return;
    }
    // 3723004 ms splits into 1 h, 2 min, 3 s and 4 ms.
    const int ms = msOfDay % 1000, s = msOfDay / 1000 % 60, m = msOfDay / 60000 % 60,
              h = msOfDay / 3600000;
    // The longer form fills 23 bytes. No terminator is written, so each append passes its exact
    // length.
    char b[24];
    if (compact) { // yyyyMMddTHH:mm:sszzz
        digits(b, year, 4), digits(b + 4, date.month(), 2), digits(b + 6, date.day(), 2);
        b[8] = 'T', digits(b + 9, h, 2), b[11] = ':', digits(b + 12, m, 2), b[14] = ':';
        digits(b + 15, s, 2), digits(b + 17, ms, 3);
        out.append(b, 20);
    } else { // yyyy-MM-ddTHH:mm:ss.zzz
        digits(b, year, 4), b[4] = '-', digits(b + 5, date.month(), 2), b[7] = '-';
        digits(b + 8, date.day(), 2), b[10] = 'T', digits(b + 11, h, 2), b[13] = ':';
        digits(b + 14, m, 2), b[16] = ':', digits(b + 17, s, 2), b[19] = '.';
        digits(b + 20, ms, 3);
        out.append(b, 23);
    }
}

} // namespace platform
