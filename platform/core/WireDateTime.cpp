#include "WireDateTime.h"

#include <QByteArray>

namespace platform {

namespace {

/// The number written by n digits at `at`, or -1 when one of them is not a digit.
int digits(std::string_view t, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        const char c = t[i];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

} // namespace

QString dateTimeToWire(const QDateTime &dt) {
    return dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

bool readWireDateTime(std::string_view t, QDate &date, QTime &time) {
    const std::size_t n = t.size();
    // Date; then minutes; then seconds; then a fraction of 1 to 9 digits.
    if ((n != 10 && n != 16 && n != 19 && (n < 21 || n > 29)) || t[4] != '-' || t[7] != '-')
        return false;
    const int year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    if (year < 1 || month < 0 || day < 0)
        return false;
    const QDate d(year, month, day);
    if (!d.isValid())
        return false;
    int hour = 0, minute = 0, second = 0, ms = 0;
    if (n > 10) {
        if ((t[10] != 'T' && t[10] != ' ') || t[13] != ':')
            return false;
        hour = digits(t, 11, 2);
        minute = digits(t, 14, 2);
        if (n > 16) {
            if (t[16] != ':')
                return false;
            second = digits(t, 17, 2);
        }
        if (n > 19) {
            if (t[19] != '.' || digits(t, 20, n - 20) < 0)
                return false;
            for (std::size_t i = 20; i < 23; ++i)
                ms = ms * 10 + (i < n ? t[i] - '0' : 0);
        }
    }
    if (hour < 0 || minute < 0 || second < 0)
        return false;
    const QTime tm(hour, minute, second, ms);
    if (!tm.isValid())
        return false;
    date = d;
    time = tm;
    return true;
}

QDateTime dateTimeFromWire(const QString &text) {
    // Every character of the form is ASCII; anything else is refused by the reader below.
    if (text.size() > 29)
        return {};
    const QByteArray latin = text.toLatin1();
    for (const QChar c : text)
        if (c.unicode() > 0x7f)
            return {};
    QDate date;
    QTime time;
    if (!readWireDateTime(std::string_view(latin.constData(), std::size_t(latin.size())), date,
                          time))
        return {};
    return QDateTime(date, time);
}

} // namespace platform
