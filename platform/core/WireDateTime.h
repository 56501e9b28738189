#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <string_view>

namespace platform {

/// The date-time text of rows and variants on the wire: "yyyy-MM-ddTHH:mm:ss.zzz", local time of
/// the data, no zone. Both sides write only this form.
QString dateTimeToWire(const QDateTime &dt);

/// Reads a date-time text of the wire, or of data stored before it was written in full: the
/// date "yyyy-MM-dd", optionally followed by a "T" or a blank and "HH:mm", optionally ":ss",
/// optionally "." and 1 to 9 digits of a fraction of a second (milliseconds kept, the rest
/// dropped; PostgreSQL prints microseconds). Nothing else: no blanks around it, no zone, no
/// hour 24 or second 60. Returns false, leaving date and time alone, when the text is not one.
/// The one reader of both the packet decoder and the variant reader.
bool readWireDateTime(std::string_view text, QDate &date, QTime &time);

/// The same rule for a QString; an invalid QDateTime when the text is not a date-time.
QDateTime dateTimeFromWire(const QString &text);

} // namespace platform
