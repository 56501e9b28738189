// Dates and times read in the format settings' conventions: a text that parses, formatted
// again and read back, gives the same value; the formatter takes any format string.
#include "FuzzSupport.h"

#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"

#include <cstdint>
#include <string_view>

using fuzzsupport::violated;

namespace {

// The first input byte picks the conventions: date order, date separator, clock, decimal mark.
platform::FormatSettings settingsFor(std::uint8_t pick) {
    platform::FormatSettings fs;
    static const char *const orders[] = {"dd/mm/yyyy", "mm/dd/yyyy", "yyyy/mm/dd", "d/m/yyyy"};
    // A blank separator is no setting: blanks around parts are skipped.
    static const char separators[] = {'/', '-', '.', '\\'};
    fs.shortDateFormat = QLatin1String(orders[pick & 3]);
    fs.dateSeparator = QLatin1Char(separators[(pick >> 2) & 3]);
    fs.longTimeFormat = (pick & 16) ? QStringLiteral("h:nn:ss ampm") : QStringLiteral("hh:nn:ss");
    fs.decimalSeparator = (pick & 32) ? QLatin1Char(',') : QLatin1Char('.');
    fs.timeSeparator = (pick & 64) ? QLatin1Char('.') : QLatin1Char(':');
    fs.twoDigitYearCenturyWindow = (pick & 128) ? 0 : 50;
    return fs;
}

QTime toSeconds(const QTime &t) {
    return QTime(t.hour(), t.minute(), t.second());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const platform::FormatSettings fs = settingsFor(data[0]);
    const QString text = QString::fromUtf8(bytes.data() + 1, qsizetype(size - 1));

    if (const auto d = fs.tryStrToDate(text)) {
        if (!d->isValid())
            violated("an invalid date parsed", bytes);
        if (fs.tryStrToDate(fs.dateToStr(*d)) != d)
            violated("a date formatted again reads another date", bytes);
    } else {
        try {
            (void)fs.strToDate(text);
            violated("strToDate accepts what tryStrToDate refuses", bytes);
        } catch (const platform::ConversionError &) {
        }
    }
    if (const auto t = fs.tryStrToTime(text)) {
        if (!t->isValid())
            violated("an invalid time parsed", bytes);
        if (fs.tryStrToTime(fs.timeToStr(*t)) != toSeconds(*t))
            violated("a time formatted again reads another time", bytes);
    }
    if (const auto dt = fs.tryStrToDateTime(text)) {
        if (!dt->isValid())
            violated("an invalid date-time parsed", bytes);
        const QDateTime seconds(dt->date(), toSeconds(dt->time()));
        if (fs.tryStrToDateTime(fs.dateTimeToStr(*dt)) != seconds)
            violated("a date-time formatted again reads another one", bytes);
    }

    // Any text as a format string, and as the short date format the others refer to.
    const QDateTime sample(QDate(2026, 12, 22), QTime(15, 4, 5, 6));
    (void)fs.formatDateTime(text, sample);
    platform::FormatSettings custom = fs;
    custom.shortDateFormat = text;
    custom.longDateFormat = text;
    (void)custom.formatDateTime(QStringLiteral("c ddddd dddddd"), sample);
    (void)custom.tryStrToDate(custom.dateToStr(sample.date()));
    return 0;
}
