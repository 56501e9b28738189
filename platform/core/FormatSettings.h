#pragma once

#include <QChar>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

class QLocale;

namespace platform {

/// The toolkit's format settings: date, time and number conventions in the toolkit's own format
/// strings, with formatting and parsing of dates and times.
///
/// Format strings: "d" "dd" day, "ddd" "dddd" day names, "ddddd" short date, "dddddd" long date;
/// "m" "mm" month (minutes right after an hour), "mmm" "mmmm" month names; "yy" "yyyy" year;
/// "h" "hh" hour, "n" "nn" minutes, "s" "ss" seconds, "z" "zzz" milliseconds; "t" short time,
/// "tt" long time, "c" short date and long time; "am/pm" "a/p" "ampm" 12-hour markers; "/" and
/// ":" stand for the date and time separators; text in single or double quotes is literal.
/// Letters are matched case-insensitively ("dd/MM/yyyy" equals "dd/mm/yyyy").
///
/// `global()` is the process-wide instance the module's forms share (user-interface thread
/// only); other threads work on value copies.
class FormatSettings {
public:
    /// Neutral settings: "dd/mm/yyyy", "hh:nn:ss", '/', ':', '.', English names.
    FormatSettings();
    /// The settings of a locale, its formats translated into the toolkit's format strings.
    static FormatSettings fromLocale(const QLocale &locale);
    /// The process-wide settings, initialised from the system locale on first use.
    static FormatSettings &global();

    QString shortDateFormat;
    QString longDateFormat;
    QString shortTimeFormat;
    QString longTimeFormat;
    QChar dateSeparator;
    QChar timeSeparator;
    QChar decimalSeparator;
    QString timeAMString;
    QString timePMString;
    QStringList shortMonthNames; // 12 entries
    QStringList longMonthNames;
    QStringList shortDayNames; // 7 entries, Sunday first
    QStringList longDayNames;
    /// Two-digit years fall into the 100 years that end this many years after the current one.
    int twoDigitYearCenturyWindow = 50;

    /// The "stop reloading regional settings" switch: once set, `systemSettingsChanged` leaves
    /// these settings alone, so formats set by the program survive a change of the system's.
    bool reloadsFromSystem() const noexcept { return m_reloadFromSystem; }
    void setReloadFromSystem(bool on) noexcept { m_reloadFromSystem = on; }
    /// Called when the system's regional settings change: takes them over unless stopped.
    /// Returns whether the settings were reloaded.
    bool systemSettingsChanged(const QLocale &system);

    QString formatDateTime(const QString &format, const QDateTime &value) const;
    /// Short date ("c" without the time part).
    QString dateToStr(const QDate &date) const;
    /// Long time.
    QString timeToStr(const QTime &time) const;
    /// Short date, then a blank and the long time unless the time is midnight.
    QString dateTimeToStr(const QDateTime &value) const;

    /// Parsing by the short date format's day/month/year order and the separators: one to four
    /// digits per part, the year optional (current year) and two-digit years by the century
    /// window, blanks around parts allowed. Failures raise ConversionError
    /// ("'x' is not a valid date", "... valid time", "... valid date and time").
    QDate strToDate(const QString &text) const;
    QTime strToTime(const QString &text) const;
    /// A date with an optional time after it, or a time alone (on day 0, 1899-12-30).
    QDateTime strToDateTime(const QString &text) const;
    std::optional<QDate> tryStrToDate(const QString &text) const;
    std::optional<QTime> tryStrToTime(const QString &text) const;
    std::optional<QDateTime> tryStrToDateTime(const QString &text) const;

private:
    bool m_reloadFromSystem = true;
};

} // namespace platform
