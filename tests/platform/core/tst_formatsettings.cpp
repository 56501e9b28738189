/*
 * Runs Qt tests on platform::FormatSettings: writing dates and times by a format string, reading
 * them back, the text of conversion errors, and taking settings from a QLocale. A slot ending in
 * _data fills a table, and the slot of the same name fetches the columns by name for one row at a
 * time, so names and types must match in both. Test slots build their own FormatSettings, and
 * where they set nothing the expected texts rest on its default members. The one state they share
 * is the process-wide instance, which reloadSwitch() copies first and puts back at its end.
 */
#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"

#include <QLocale>
#include <QTest>

using platform::FormatSettings;

class TstFormatSettings : public QObject {
    Q_OBJECT
private slots:
    void formatting_data();
    void formatting();
    void parseDate_data();
    void parseDate();
    void twoDigitYears();
    void parseDateTime_data();
    void parseDateTime();
    void errorMessages();
    void localeRoundTrip_data();
    void localeRoundTrip();
    void reloadSwitch();
    void sessionFormatRewrite();
};

void TstFormatSettings::formatting_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDateTime>("value");
    QTest::addColumn<QString>("dateSep");
    QTest::addColumn<QString>("timeSep");
    QTest::addColumn<QString>("expected");
    // Day, month, second and millisecond have one digit, so padding shows, and hour 14 tells the
    // 24-hour clock from the 12-hour one.
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 9, 9));
    const QDateTime midnight(QDate(2024, 3, 5), QTime(0, 0));
    // Year 987 shows padding to four digits, and half past midnight is the hour that a 12-hour
    // clock writes as 12.
    const QDateTime early(QDate(987, 12, 1), QTime(0, 30));
    QTest::newRow("short date") << "dd/mm/yyyy" << afternoon << "/"
                                << ":"
                                << "05/03/2024";
    QTest::newRow("upper-case letters") << "dd/MM/YYYY" << afternoon << "/"
                                        << ":"
                                        << "05/03/2024";
    QTest::newRow("no leading zeros") << "d/m/yy" << afternoon << "/"
                                      << ":"
                                      << "5/3/24";
    // A slash in the format is a placeholder for dateSeparator, so with a dash set no slash
    // reaches the output.
    QTest::newRow("slash is the separator") << "dd/mm/yyyy" << afternoon << "-"
                                            << ":"
                                            << "05-03-2024";
    // A dash in the format is plain text and is copied, so the dot set as separator must not
    // appear.
    QTest::newRow("literal dash stays") << "yyyy-mm-dd" << afternoon << "."
                                        << ":"
                                        << "2024-03-05";
    QTest::newRow("time separator") << "hh:nn:ss" << afternoon << "/"
                                    << "."
                                    << "14.07.09";
    QTest::newRow("m after h is minutes") << "hh:mm" << afternoon << "/"
                                          << ":"
                                          << "14:07";
    // The letter before decides what mm means, even across a blank: after dd it is month 03, after
    // hh it is minute 07.
    QTest::newRow("m after date is month") << "dd mm hh mm" << afternoon << "/"
                                           << ":"
                                           << "05 03 14 07";
    // The marker stands behind the hour and still changes it, 14 becoming 2, so the formatter has
    // to know of the marker before it writes h.
    QTest::newRow("pm lower") << "h:nn am/pm" << afternoon << "/"
                              << ":"
                              << "2:07 pm";
    QTest::newRow("am upper at half past midnight") << "hh:nn AM/PM" << early << "/"
                                                    << ":"
                                                    << "12:30 AM";
    QTest::newRow("a/p") << "h a/p" << afternoon << "/"
                         << ":"
                         << "2 p";
    // Unlike am/pm, whose case follows the format, the lower-case ampm gives an upper-case PM.
    QTest::newRow("ampm strings") << "h ampm" << afternoon << "/"
                                  << ":"
                                  << "2 PM";
    // 5 March 2024 is a Tuesday. The English names come from a default-built FormatSettings, so
    // its defaults must not follow the locale of the machine.
    QTest::newRow("names") << "ddd dddd mmm mmmm" << afternoon << "/"
                           << ":"
                           << "Tue Tuesday Mar March";
    // Either kind of quote copies its content and is itself dropped. The slash inside "d/m" is no
    // separator there, or the result would hold d-m.
    QTest::newRow("quoted literals") << "'Fecha:' dd \"d/m\"" << afternoon << "-"
                                     << ":"
                                     << "Fecha: 05 d/m";
    // A quote that is never closed runs to the end of the format instead of failing.
    QTest::newRow("unterminated quote") << "dd 'abc" << afternoon << "/"
                                        << ":"
                                        << "05 abc";
    QTest::newRow("milliseconds") << "ss.zzz z" << afternoon << "/"
                                  << ":"
                                  << "09.009 9";
    // yyyy pads 987 to 0987, while yy takes the last two digits, 87.
    QTest::newRow("year below 1000") << "yyyy yy" << early << "/"
                                     << ":"
                                     << "0987 87";
    // c leaves the time out when it is exactly midnight; the next row has the same date with a
    // time and gets both.
    QTest::newRow("c at midnight") << "c" << midnight << "/"
                                   << ":"
                                   << "05/03/2024";
    QTest::newRow("c with time") << "c" << afternoon << "/"
                                 << ":"
                                 << "05/03/2024 14:07:09";
    // ddddd expands to the short date format, and the slashes in that are then replaced too, which
    // gives dots here.
    QTest::newRow("ddddd is short date") << "ddddd" << afternoon << "."
                                         << ":"
                                         << "05.03.2024";
    QTest::newRow("tt is long time") << "tt" << afternoon << "/"
                                     << ":"
                                     << "14:07:09";
}

void TstFormatSettings::formatting() {
    QFETCH(QString, format);
    QFETCH(QDateTime, value);
    QFETCH(QString, dateSep);
    QFETCH(QString, timeSep);
    QFETCH(QString, expected);
    FormatSettings fs;
    // The settings take one character, so the separator columns must never be empty.
    fs.dateSeparator = dateSep.at(0);
    fs.timeSeparator = timeSep.at(0);
    QCOMPARE(fs.formatDateTime(format, value), expected);
}

void TstFormatSettings::parseDate_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected"); // invalid: the text must be refused
    const QDate d(2024, 3, 5);
    const int thisYear = QDate::currentDate().year();
    QTest::newRow("day first") << "dd/mm/yyyy"
                               << "/"
                               << "05/03/2024" << d;
    QTest::newRow("month first") << "mm/dd/yyyy"
                                 << "/"
                                 << "03/05/2024" << d;
    QTest::newRow("year first") << "yyyy/mm/dd"
                                << "/"
                                << "2024/03/05" << d;
    // The order of the letters, in either case, sets the order of the parts. It does not ask for
    // padded digits: 3/5/2024 is accepted for MM/DD/YYYY.
    QTest::newRow("order from upper-case format") << "MM/DD/YYYY"
                                                  << "/"
                                                  << "3/5/2024" << d;
    QTest::newRow("blanks around parts") << "dd/mm/yyyy"
                                         << "/"
                                         << " 5 / 3 / 2024 " << d;
    QTest::newRow("trailing separator") << "dd/mm/yyyy"
                                        << "/"
                                        << "05/03/2024/" << d;
    // Two numbers are read as day and month in the order of the format, and the year comes from
    // today's date.
    QTest::newRow("no year is this year") << "dd/mm/yyyy"
                                          << "/"
                                          << "5/3" << QDate(thisYear, 3, 5);
    QTest::newRow("dot separator") << "dd/mm/yyyy"
                                   << "."
                                   << "05.03.2024" << d;
    // Reading accepts just the separator that is set, so a dash does not pass for a slash.
    QTest::newRow("dash refused with slash") << "dd/mm/yyyy"
                                             << "/"
                                             << "05-03-2024" << QDate();
    QTest::newRow("slash refused with dot") << "dd/mm/yyyy"
                                            << "."
                                            << "05/03/2024" << QDate();
    // Both numbers are in range by themselves, but February has no day 31. The date is refused and
    // not rolled over into March.
    QTest::newRow("no such day") << "dd/mm/yyyy"
                                 << "/"
                                 << "31/02/2024" << QDate();
    QTest::newRow("month 13") << "dd/mm/yyyy"
                              << "/"
                              << "01/13/2024" << QDate();
    QTest::newRow("year 0") << "yyyy/mm/dd"
                            << "/"
                            << "0000/01/01" << QDate();
    QTest::newRow("trailing text") << "dd/mm/yyyy"
                                   << "/"
                                   << "05/03/2024x" << QDate();
    QTest::newRow("time not allowed") << "dd/mm/yyyy"
                                      << "/"
                                      << "05/03/2024 10:00" << QDate();
    QTest::newRow("one number") << "dd/mm/yyyy"
                                << "/"
                                << "5" << QDate();
    QTest::newRow("empty") << "dd/mm/yyyy"
                           << "/"
                           << "" << QDate();
    // The letters of the format itself, as an input mask shows them before typing, are no date.
    QTest::newRow("mask left unfilled") << "dd/mm/yyyy"
                                        << "/"
                                        << "DD/MM/YYYY" << QDate();
    // A fifth digit makes the text invalid; it is not cut down to 2024.
    QTest::newRow("five-digit year") << "dd/mm/yyyy"
                                     << "/"
                                     << "05/03/20245" << QDate();
}

void TstFormatSettings::parseDate() {
    QFETCH(QString, format);
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    FormatSettings fs;
    fs.shortDateFormat = format;
    fs.dateSeparator = separator.at(0);
    if (expected.isValid()) {
        QCOMPARE(fs.strToDate(text), expected);
    } else {
        // Both entry points must refuse the same texts: one reports it by its result, the other by
        // throwing ConversionError.
        QVERIFY(!fs.tryStrToDate(text));
        QVERIFY_THROWS_EXCEPTION(platform::ConversionError, fs.strToDate(text));
    }
}

void TstFormatSettings::twoDigitYears() {
    // Two-digit years land in the 100 years starting `window` years before this one.
    FormatSettings fs;
    // The expected years are worked out from today, so the checks do not go stale as the years
    // pass.
    const int now = QDate::currentDate().year();
    auto parsedYear = [&](int year) {
        // Padding keeps two digits for years such as 2105, which must give "05" and not "5".
        const QString yy = QString::number(year % 100).rightJustified(2, u'0');
        return fs.strToDate(QStringLiteral("01/02/") + yy).year();
    };
    QCOMPARE(parsedYear(now), now);
    // If this year is 2024, the default window runs from 1974 to 2073, so "74" is 1974, the first
    // year in it.
    QCOMPARE(parsedYear(now - 50), now - 50);
    // One year earlier falls out of the window: "73" cannot be 1973 and becomes 2073, which is
    // 2024 + 49.
    QCOMPARE(parsedYear(now - 51), now + 49);
    QCOMPARE(parsedYear(now + 30), now + 30);
    // Four digits are taken as written, also below 100 when written with leading zeros.
    QCOMPARE(fs.strToDate(QStringLiteral("01/02/0024")).year(), 24);
    QCOMPARE(fs.strToDate(QStringLiteral("01/02/1924")).year(), 1924);
    // Without a window the current century is used.
    fs.twoDigitYearCenturyWindow = 0;
    // Just the centuries are compared. In 2024 the text is "64", which must give 2064 and not
    // 1964: both sides are 20.
    QCOMPARE(parsedYear(now - 60) / 100, (now - now % 100) / 100);
    // A one-digit year is a two-digit year too.
    fs.twoDigitYearCenturyWindow = 50;
    // The century depends on the year of the run, so the check looks at the last two digits alone.
    QCOMPARE(fs.strToDate(QStringLiteral("01/02/5")).year() % 100, 5);
}

void TstFormatSettings::parseDateTime_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: refused
    const QDate d(2024, 3, 5);
    // A time without a date gets this day as its date part.
    const QDate dayZero(1899, 12, 30);
    QTest::newRow("date only") << "05/03/2024" << QDateTime(d, QTime(0, 0));
    QTest::newRow("hours and minutes") << "05/03/2024 14:07" << QDateTime(d, QTime(14, 7));
    QTest::newRow("seconds and ms")
        << "05/03/2024 14:07:09.250" << QDateTime(d, QTime(14, 7, 9, 250));
    QTest::newRow("pm after") << "05/03/2024 2:07 PM" << QDateTime(d, QTime(14, 7));
    // The marker may also stand before the time, and 12 with am is hour 0.
    QTest::newRow("am before, twelve is midnight")
        << "05/03/2024 am 12:15" << QDateTime(d, QTime(0, 15));
    QTest::newRow("time only is day zero") << "14:07" << QDateTime(dayZero, QTime(14, 7));
    QTest::newRow("hour 24") << "05/03/2024 24:00" << QDateTime();
    QTest::newRow("minute 60") << "05/03/2024 10:60" << QDateTime();
    // 13 is no hour on a 12-hour clock, so the marker spoils a time that would be good without it.
    QTest::newRow("pm with hour 13") << "05/03/2024 13:00 PM" << QDateTime();
    QTest::newRow("text after the time") << "05/03/2024 10:00 junk" << QDateTime();
    QTest::newRow("bad date") << "32/03/2024 10:00" << QDateTime();
}

// No format is set here, so the rows depend on the defaults: day first, with slashes and colons.
void TstFormatSettings::parseDateTime() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    FormatSettings fs;
    if (expected.isValid())
        QCOMPARE(fs.strToDateTime(text), expected);
    else
        QVERIFY(!fs.tryStrToDateTime(text));
}

void TstFormatSettings::errorMessages() {
    FormatSettings fs;
    // Returns the text of the ConversionError that the call throws, or an empty string if it
    // throws nothing, so a missing error fails the comparison. Both returns must be QString for
    // the lambda's return type to be deduced.
    auto message = [](auto &&call) {
        try {
            call();
        } catch (const platform::ConversionError &e) {
            return e.message();
        }
        return QString();
    };
    QCOMPARE(message([&] { fs.strToDate(QStringLiteral("abc")); }),
             QStringLiteral("'abc' is not a valid date"));
    // The date part is good and hour 99 is not, yet the message quotes the whole text.
    QCOMPARE(message([&] { fs.strToDateTime(QStringLiteral("05/03/2024 99:00")); }),
             QStringLiteral("'05/03/2024 99:00' is not a valid date and time"));
    QCOMPARE(message([&] { fs.strToTime(QStringLiteral("x")); }),
             QStringLiteral("'x' is not a valid time"));
}

// The rows cover slash, dot and dash as date separator, and both comma and point as decimal
// separator.
void TstFormatSettings::localeRoundTrip_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("dateSeparator");
    QTest::addColumn<QString>("decimalSeparator");
    QTest::addColumn<bool>("numericTime"); // times written with words cannot be read back
    QTest::newRow("es_ES") << "es_ES"
                           << "/"
                           << "," << true;
    QTest::newRow("de_DE") << "de_DE"
                           << "."
                           << "," << true;
    QTest::newRow("en_US") << "en_US"
                           << "/"
                           << "." << true;
    QTest::newRow("nl_NL") << "nl_NL"
                           << "-"
                           << "," << true;
    QTest::newRow("ja_JP") << "ja_JP"
                           << "/"
                           << "." << false;
    QTest::newRow("ko_KR") << "ko_KR"
                           << "."
                           << "." << false;
}

void TstFormatSettings::localeRoundTrip() {
    QFETCH(QString, locale);
    QFETCH(QString, dateSeparator);
    QFETCH(QString, decimalSeparator);
    QFETCH(bool, numericTime);
    const FormatSettings fs = FormatSettings::fromLocale(QLocale(locale));
    QCOMPARE(fs.dateSeparator, dateSeparator.at(0));
    QCOMPARE(fs.decimalSeparator, decimalSeparator.at(0));
    // The format keeps the slash as placeholder even where the separator differs: de_DE has a dot
    // in dateSeparator and still a slash here.
    QVERIFY2(fs.shortDateFormat.contains(u'/'), qPrintable(fs.shortDateFormat));
    // What the settings write, they read back (a recent date, so two-digit years stay put).
    const QDateTime value(QDate::currentDate().addDays(-40), QTime(9, 5, 7));
    QCOMPARE(fs.strToDate(fs.dateToStr(value.date())), value.date());
    if (numericTime) {
        // In Qt's own patterns t means the time zone, while in these formats tt means the long
        // time, so a t taken over from the locale would be misread.
        QVERIFY2(!fs.longTimeFormat.contains(u't'), qPrintable(fs.longTimeFormat));
        // The value has whole seconds, so nothing is lost if the long time format writes no
        // milliseconds.
        QCOMPARE(fs.strToDateTime(fs.dateTimeToStr(value)), value);
    }
}

void TstFormatSettings::reloadSwitch() {
    FormatSettings fs;
    fs.shortDateFormat = QStringLiteral("yyyy/mm/dd");
    QVERIFY(fs.reloadsFromSystem());
    // The result tells whether the change was taken over: true while reloading is on, false after
    // it is switched off below.
    QVERIFY(fs.systemSettingsChanged(QLocale(QStringLiteral("de_DE"))));
    QCOMPARE(fs.dateSeparator, u'.');
    fs.shortDateFormat = QStringLiteral("yyyy/mm/dd");
    fs.setReloadFromSystem(false);
    QVERIFY(!fs.systemSettingsChanged(QLocale(QStringLiteral("en_US"))));
    QCOMPARE(fs.shortDateFormat, QStringLiteral("yyyy/mm/dd"));
    // The dot is still the one from de_DE; had the en_US call been applied, it would be a slash.
    QCOMPARE(fs.dateSeparator, u'.');
    QVERIFY(!fs.reloadsFromSystem());

    // The process-wide instance keeps what is set on it.
    FormatSettings &global = FormatSettings::global();
    QCOMPARE(&global, &FormatSettings::global());
    // This must be a copy and not a reference, or the assignment at the end would restore nothing.
    const FormatSettings saved = global;
    global.shortDateFormat = QStringLiteral("mm/dd/yyyy");
    QCOMPARE(FormatSettings::global().shortDateFormat, QStringLiteral("mm/dd/yyyy"));
    global = saved;
}

void TstFormatSettings::sessionFormatRewrite() {
    // A client date in the workstation's format is rewritten in the session's format.
    FormatSettings fs = FormatSettings::fromLocale(QLocale(QStringLiteral("de_DE")));
    // The text has to be read before the format changes, while 05.03 still means 5 March.
    const auto parsed = fs.tryStrToDateTime(QStringLiteral("05.03.2024 14:07:00"));
    QVERIFY(parsed);
    // Switched off before the format is set, so that a later system change cannot overwrite the
    // session's format.
    fs.setReloadFromSystem(false);
    // The dot from the German locale stays as separator, so this format writes 03.05.2024, month
    // first.
    fs.shortDateFormat = QStringLiteral("mm/dd/yyyy");
    QCOMPARE(fs.dateTimeToStr(*parsed), QStringLiteral("03.05.2024 14:07:00"));
    QCOMPARE(fs.strToDate(QStringLiteral("03.05.2024")), QDate(2024, 3, 5));
    // Text that is no date is left for the caller to keep.
    QVERIFY(!fs.tryStrToDateTime(QStringLiteral("1.0.3")));
}

// The main made here runs a QCoreApplication, so the test needs no display. The moc include after
// it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstFormatSettings)
#include "tst_formatsettings.moc"
