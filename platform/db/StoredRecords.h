#pragma once

#include <QtGlobal>

#include <cstdint>
#include <string_view>

class QByteArray;

namespace platform {

class DataSet;
class Field;

/// Read-only access to an open dataset's stored records as they are held, for writers that walk
/// every record (the data exports): texts are the stored UTF-8 bytes and numbers are read
/// without variants. The cursor, state and events are untouched; an unposted edit is not seen.
/// Only data fields of the dataset may be read; the view is valid until the rows change.
class StoredRecords {
public:
    /// Raises DatabaseError when the dataset is closed.
    explicit StoredRecords(const DataSet &dataSet);

    int count() const noexcept { return m_count; }
    /// Raises DatabaseError for a field that is not a data field of the dataset.
    void checkField(const Field &field) const;

    // Records are 1-based and must be in 1..count(); fields checked with checkField.
    bool isNull(int recNo, const Field &field) const noexcept;
    /// The UTF-8 bytes of a text field (String, FixedChar, Memo, Blob's base64), empty for null.
    std::string_view text(int recNo, const Field &field) const noexcept;
    /// Int16, Int32 and Int64 fields.
    std::int64_t integer(int recNo, const Field &field) const noexcept;
    double real(int recNo, const Field &field) const noexcept;
    bool boolean(int recNo, const Field &field) const noexcept;
    /// Date-time fields as stored: days since the Julian epoch and milliseconds of the day.
    void dateTime(int recNo, const Field &field, qint64 &julianDay, int &msOfDay) const noexcept;

    /// Appends the date and time as "yyyy-MM-ddTHH:mm:ss.zzz" (what AsString gives for years
    /// 1 to 9999) or, with `compact`, "yyyyMMddTHH:mm:sszzz". Other years go through QDateTime.
    static void appendDateTime(QByteArray &out, qint64 julianDay, int msOfDay, bool compact);

private:
    const DataSet &m_dataSet;
    int m_count = 0;
};

} // namespace platform
