/*
 * Formats and parses dates and times by the toolkit's format strings, and fills those settings
 * from a Qt locale. Formatting goes through appendFormatted, which walks the format run by run and
 * calls itself for letters that stand for another format. Parsing goes through Scanner, whose
 * steps share one position in the text; the strTo functions turn an empty result of their tryStrTo
 * counterparts into a ConversionError. fromLocale translates Qt's patterns with fromQtFormat, so
 * both directions meet just one notation. Both also read the same separator fields, so changing
 * one alters the output and the accepted input alike.
 */
#include "FormatSettings.h"

#include "Exception.h"

#include <QLocale>

namespace platform {

namespace {

// Day 0 of the toolkit's date-time numbers.
QDate dayZero() {
    return QDate(1899, 12, 30);
}

QChar upper(QChar c) {
    return c.toUpper();
}

bool startsWithCi(QStringView text, qsizetype pos, QLatin1StringView what) {
    return text.mid(pos).startsWith(what, Qt::CaseInsensitive);
}

// Whether a format asks for a 12-hour clock: any unquoted am/pm marker.
bool uses12HourClock(QStringView fmt) {
    QChar quote;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"')
            quote = c;
        else if (upper(c) == u'A' && (startsWithCi(fmt, i, QLatin1StringView("am/pm")) ||
                                      startsWithCi(fmt, i, QLatin1StringView("a/p")) ||
                                      startsWithCi(fmt, i, QLatin1StringView("ampm"))))
            return true;
    }
    return false;
}

// How many times the character at `i` repeats from there on.
qsizetype runLength(QStringView text, qsizetype i) {
    qsizetype count = 1;
    while (i + count < text.size() && text[i + count] == text[i])
        ++count;
    return count;
}

void appendNumber(QString &out, int value, int digits) {
    out += QString::number(value).rightJustified(digits, u'0');
}

// Appends `v` to `out` in the notation of `fmt`. `level` counts the nesting: formatDateTime starts
// at 0, and the letters that pull in another format do so only below 2, which ends the recursion
// when, say, the short date format itself contains "ddddd".
void appendFormatted(QString &out, const FormatSettings &fs, QStringView fmt, const QDateTime &v,
                     int level) {
    const QDate date = v.date();
    const QTime time = v.time().isValid() ? v.time() : QTime(0, 0);
    // Decided for the whole format before the first letter, as the hour usually precedes its
    // marker: in "h:nn am/pm" 15 must already become 3 when the h is met.
    const bool twelve = uses12HourClock(fmt);
    QChar lastToken;
    qsizetype i = 0;
    while (i < fmt.size()) {
        const QChar starter = fmt[i];
        // Runs count the exact same character, as the toolkit does.
        qsizetype count = runLength(fmt, i);
        QChar token = upper(starter);
        if (token.isLetter() && token.unicode() < 128) {
            // After an hour, M means minutes. Separators leave lastToken alone, so "hh:mm" gives
            // minutes, while the day in "hh:mm dd/mm" resets it and the last mm is the month.
            if (token == u'M' && lastToken == u'H')
                token = u'N';
            lastToken = token;
        }
        switch (token.unicode()) {
        case 'Y':
            if (count <= 2)
                appendNumber(out, date.year() % 100, 2);
            else
                appendNumber(out, date.year(), 4);
            break;
        case 'M':
            if (count <= 2)
                appendNumber(out, date.month(), int(count));
            else if (count == 3)
                out += fs.shortMonthNames.value(date.month() - 1);
            else
                out += fs.longMonthNames.value(date.month() - 1);
            break;
        case 'D':
            // Qt numbers Monday 1 to Sunday 7, so the remainder by 7 puts Sunday at index 0, where
            // the day lists begin. Five letters pull in the short date format, six or more the
            // long one.
            if (count <= 2)
                appendNumber(out, date.day(), int(count));
            else if (count == 3)
                out += fs.shortDayNames.value(date.dayOfWeek() % 7);
            else if (count == 4)
                out += fs.longDayNames.value(date.dayOfWeek() % 7);
            else if (level < 2)
                appendFormatted(out, fs, count == 5 ? fs.shortDateFormat : fs.longDateFormat, v,
                                level + 1);
            break;
        case 'H': {
            int h = time.hour();
            if (twelve) {
                // 15 leaves 3; 0 and 12 both leave 0 and are shown as 12.
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            appendNumber(out, h, count == 1 ? 1 : 2);
            break;
        }
        case 'N':
            appendNumber(out, time.minute(), count == 1 ? 1 : 2);
            break;
        case 'S':
            appendNumber(out, time.second(), count == 1 ? 1 : 2);
            break;
        case 'Z':
            appendNumber(out, time.msec(), count <= 2 ? 1 : 3);
            break;
        case 'T':
            if (level < 2)
                appendFormatted(out, fs, count == 1 ? fs.shortTimeFormat : fs.longTimeFormat, v,
                                level + 1);
            break;
        case 'C':
            if (level < 2) {
                appendFormatted(out, fs, fs.shortDateFormat, v, level + 1);
                if (time != QTime(0, 0)) {
                    out += u' ';
                    appendFormatted(out, fs, fs.longTimeFormat, v, level + 1);
                }
            }
            count = 1;
            break;
        case 'A': {
            const bool pm = time.hour() >= 12;
            // The markers are told apart by their spelling, and count is set to the length
            // consumed. The first two copy their letters from the format, so its case survives:
            // "AM/PM" at 15:00 gives "PM" from offset 3. Only "ampm" uses the settings' own
            // strings, and a lone A is copied as text.
            if (startsWithCi(fmt, i, QLatin1StringView("am/pm"))) {
                out += fmt.mid(i + (pm ? 3 : 0), 2);
                count = 5;
            } else if (startsWithCi(fmt, i, QLatin1StringView("a/p"))) {
                out += fmt[i + (pm ? 2 : 0)];
                count = 3;
            } else if (startsWithCi(fmt, i, QLatin1StringView("ampm"))) {
                out += pm ? fs.timePMString : fs.timeAMString;
                count = 4;
            } else {
                out += starter;
                count = 1;
            }
            break;
        }
        case '/':
            out += fs.dateSeparator;
            count = 1;
            break;
        case ':':
            out += fs.timeSeparator;
            count = 1;
            break;
        case '\'':
        case '"': {
            // An unclosed quote takes the rest of the format as literal text. Otherwise count
            // spans both quotes: for 'de' in quotes the text is two characters and count is 4.
            const qsizetype end = fmt.indexOf(starter, i + 1);
            const qsizetype stop = end < 0 ? fmt.size() : end;
            out += fmt.mid(i + 1, stop - i - 1);
            count = (end < 0 ? fmt.size() : end + 1) - i;
            break;
        }
        default:
            out += fmt.mid(i, count);
            break;
        }
        i += count;
    }
}

// The toolkit's scanner: positions move over blanks, numbers and single characters.
class Scanner {
public:
    // Keeps a view and a reference, so the text and the settings must outlive the scanner. A step
    // that fails may leave the position moved, so a retry needs a new scanner.
    Scanner(QStringView text, const FormatSettings &fs) : s(text), fs(fs) {}

    void blanks() {
        while (pos < s.size() && s[pos] == u' ')
            ++pos;
    }
    bool atEnd() const { return pos >= s.size(); }

    // `digits` reports how many characters were read, leading zeros included, which lets date()
    // tell "24" from "0024".
    bool number(int &value, int &digits) {
        blanks();
        qsizetype i = pos;
        int n = 0;
        // The bound stops the number once it has four significant digits, which rules out
        // overflow: "20240115" yields 2024 and leaves "0115" for the next step.
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && n < 1000) {
            n = n * 10 + (s[i].unicode() - '0');
            ++i;
        }
        if (i == pos)
            return false;
        digits = int(i - pos);
        pos = i;
        value = n;
        return true;
    }

    bool character(QChar c) {
        blanks();
        if (pos < s.size() && s[pos] == c) {
            ++pos;
            return true;
        }
        return false;
    }

    bool string(const QString &symbol) {
        // An empty symbol would match everywhere; with an empty timeAMString, time() would then
        // read every text as morning.
        if (symbol.isEmpty())
            return false;
        blanks();
        if (s.mid(pos, symbol.size()).compare(symbol, Qt::CaseInsensitive) == 0) {
            pos += symbol.size();
            return true;
        }
        return false;
    }

    enum class Order { MDY, DMY, YMD };

    // The first y, m or d outside quotes settles the order: "dd/mm/yyyy" is DMY and "yyyy-mm-dd"
    // is YMD. A format with none of them falls back to MDY.
    Order dateOrder() const {
        QChar quote;
        for (QChar c : fs.shortDateFormat) {
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                continue;
            }
            if (c == u'\'' || c == u'"') {
                quote = c;
                continue;
            }
            switch (upper(c).unicode()) {
            case 'Y':
                return Order::YMD;
            case 'M':
                return Order::MDY;
            case 'D':
                return Order::DMY;
            default:
                break;
            }
        }
        return Order::MDY;
    }

    bool date(QDate &out) {
        int n1 = 0, n2 = 0, n3 = 0, l1 = 0, l2 = 0, l3 = 0;
        if (!(number(n1, l1) && character(fs.dateSeparator) && number(n2, l2)))
            return false;
        const Order order = dateOrder();
        int y = 0, m = 0, d = 0;
        if (character(fs.dateSeparator)) {
            if (!number(n3, l3))
                return false;
            int yearDigits = l3;
            switch (order) {
            case Order::MDY:
                y = n3, m = n1, d = n2;
                break;
            case Order::DMY:
                y = n3, m = n2, d = n1;
                break;
            case Order::YMD:
                y = n1, m = n2, d = n3, yearDigits = l1;
                break;
            }
            if (yearDigits <= 2) {
                // Puts the year in the century of `base`, then one century on if it falls before
                // `base`. With a current year of 2024 and a window of 50, base is 1974: 80 becomes
                // 1980, while 30 first becomes 1930 and then 2030. A window of 0 skips the second
                // step.
                const int base = QDate::currentDate().year() - fs.twoDigitYearCenturyWindow;
                y += base / 100 * 100;
                if (fs.twoDigitYearCenturyWindow > 0 && y < base)
                    y += 100;
            }
        } else {
            y = QDate::currentDate().year();
            // Without a year, the order YMD counts as month first, so "3/4" is 4 March unless the
            // day leads the short date format.
            if (order == Order::DMY)
                d = n1, m = n2;
            else
                m = n1, d = n2;
        }
        character(fs.dateSeparator); // a trailing separator is allowed
        blanks();
        if (y < 1 || y > 9999 || !QDate::isValid(y, m, d))
            return false;
        out = QDate(y, m, d);
        return true;
    }

    // Accepts the 12-hour marker before or after the numbers; minutes, seconds and milliseconds
    // are optional and default to 0, so "8" is 08:00.
    bool time(QTime &out) {
        int baseHour = -1;
        if (string(fs.timeAMString) || string(QStringLiteral("AM")))
            baseHour = 0;
        else if (string(fs.timePMString) || string(QStringLiteral("PM")))
            baseHour = 12;
        if (baseHour >= 0)
            blanks();
        int hour = 0, minute = 0, second = 0, msec = 0, digits = 0;
        if (!number(hour, digits))
            return false;
        if (character(fs.timeSeparator)) {
            if (!number(minute, digits))
                return false;
            if (character(fs.timeSeparator)) {
                if (!number(second, digits))
                    return false;
                if (character(fs.decimalSeparator) && !number(msec, digits))
                    return false;
            }
        }
        // Once a marker was found in front, none is looked for here; a second one stays unread and
        // makes the callers' atEnd() check fail.
        if (baseHour < 0) {
            if (string(fs.timeAMString) || string(QStringLiteral("AM")))
                baseHour = 0;
            else if (string(fs.timePMString) || string(QStringLiteral("PM")))
                baseHour = 12;
        }
        if (baseHour >= 0) {
            // With a marker only hours 1 to 12 count. Taking 12 as 0 before the shift gives "12:30
            // AM" as 00:30 and "12:30 PM" as 12:30, and "3 PM" becomes 15:00.
            if (hour == 0 || hour > 12)
                return false;
            if (hour == 12)
                hour = 0;
            hour += baseHour;
        }
        blanks();
        if (hour > 23 || minute > 59 || second > 59 || msec > 999)
            return false;
        out = QTime(hour, minute, second, msec);
        return true;
    }

    QStringView s;
    const FormatSettings &fs;
    qsizetype pos = 0;
};

[[noreturn]] void conversionError(const char *what, const QString &text) {
    // Both arguments go in with one arg() call, so a "%2" inside the user's text is not taken for
    // a placeholder.
    throw ConversionError(QStringLiteral("'%1' is not a valid %2").arg(text, QLatin1String(what)));
}

// Qt's locale formats in the toolkit's letters. The first separator found becomes the
// placeholder character ('/' or ':'), as the toolkit's own settings hold them; a null placeholder
// keeps every separator as it is.
QString fromQtFormat(const QString &qt, QChar placeholder, QChar *separator) {
    QString out;
    bool sepFound = false;
    qsizetype i = 0;
    while (i < qt.size()) {
        const QChar c = qt[i];
        qsizetype count = runLength(qt, i);
        switch (c.unicode()) {
        case 'd':
        case 'y':
        case 's':
        case 'z':
            out += QString(count, c);
            break;
        case 'M':
            out += QString(count, u'm');
            break;
        case 'h':
        case 'H':
            out += QString(count, u'h');
            break;
        // Qt's m is the minute and its M the month. Writing minutes as n keeps the two apart
        // wherever they stand, without relying on a preceding hour.
        case 'm':
            out += QString(count, u'n');
            break;
        case 'A':
        case 'a': {
            const bool twoLetters = i + 1 < qt.size() && upper(qt[i + 1]) == u'P';
            out += c == u'A' ? QStringLiteral("AM/PM") : QStringLiteral("am/pm");
            count = twoLetters ? 2 : 1;
            break;
        }
        case 't':
            // Time zones have no toolkit letter: drop the zone with its brackets and blanks.
            while (out.endsWith(u' ') || out.endsWith(u'('))
                out.chop(1);
            // For "HH:mm:ss (t)" the loop has cut the output back to "hh:nn:ss"; the closing
            // bracket is skipped here.
            if (i + count < qt.size() && qt[i + count] == u')')
                ++count;
            break;
        case '\'': {
            QString literal;
            qsizetype j = i + 1;
            // Collects the quoted text up to its closing quote; a doubled quote inside it stands
            // for one character and does not end the literal.
            for (; j < qt.size(); ++j) {
                if (qt[j] == u'\'') {
                    if (j + 1 < qt.size() && qt[j + 1] == u'\'') {
                        literal += u'\'';
                        ++j;
                        continue;
                    }
                    break;
                }
                literal += qt[j];
            }
            if (count == 2) { // '' outside quotes is one quote
                out += QStringLiteral("\"'\"");
                break;
            }
            // Double quotes are used unless the text itself contains one. Without quotes around
            // it, the d of a literal "de" would be formatted as the day.
            const QChar q = literal.contains(u'"') ? u'\'' : u'"';
            out += q + literal + q;
            count = j + 1 - i;
            break;
        }
        default:
            // Only the first kind of separator turns into the placeholder: "dd.MM.yyyy" becomes
            // "dd/mm/yyyy" with `*separator` set to '.', and other punctuation is kept. If none
            // occurs, `*separator` keeps the caller's value. With a null placeholder it is not
            // written at all.
            if (!placeholder.isNull() && !c.isLetter() && c != u' ' &&
                (!sepFound || c == *separator)) {
                if (!sepFound) {
                    sepFound = true;
                    *separator = c;
                }
                out += QString(count, placeholder);
            } else {
                out += qt.mid(i, count);
            }
            break;
        }
        i += count;
    }
    return out;
}

} // namespace

FormatSettings::FormatSettings()
    : shortDateFormat(QStringLiteral("dd/mm/yyyy")),
      longDateFormat(QStringLiteral("dddd, d mmmm yyyy")), shortTimeFormat(QStringLiteral("hh:nn")),
      longTimeFormat(QStringLiteral("hh:nn:ss")), dateSeparator(u'/'), timeSeparator(u':'),
      decimalSeparator(u'.'), timeAMString(QStringLiteral("AM")),
      timePMString(QStringLiteral("PM")) {
    const QLocale c = QLocale::c();
    for (int m = 1; m <= 12; ++m) {
        shortMonthNames << c.monthName(m, QLocale::ShortFormat);
        longMonthNames << c.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;
        shortDayNames << c.dayName(qtDay, QLocale::ShortFormat);
        longDayNames << c.dayName(qtDay, QLocale::LongFormat);
    }
}

FormatSettings FormatSettings::fromLocale(const QLocale &locale) {
    FormatSettings fs;
    if (locale.language() == QLocale::C)
        return fs;
    QChar sep = u'/';
    fs.shortDateFormat = fromQtFormat(locale.dateFormat(QLocale::ShortFormat), u'/', &sep);
    fs.dateSeparator = sep;
    QChar ignored;
    fs.longDateFormat = fromQtFormat(locale.dateFormat(QLocale::LongFormat), QChar(), &ignored);
    sep = u':';
    fs.shortTimeFormat = fromQtFormat(locale.timeFormat(QLocale::ShortFormat), u':', &sep);
    // Both time formats write to the same variable, so timeSeparator is the one found in the long
    // format, failing that the one in the short format, or else ':'.
    fs.longTimeFormat = fromQtFormat(locale.timeFormat(QLocale::LongFormat), u':', &sep);
    fs.timeSeparator = sep;
    const QString point = locale.decimalPoint();
    if (!point.isEmpty())
        fs.decimalSeparator = point.at(0);
    if (!locale.amText().isEmpty())
        fs.timeAMString = locale.amText();
    if (!locale.pmText().isEmpty())
        fs.timePMString = locale.pmText();
    // The lists already hold 12 and 7 names from the constructor, so the indexed writes here and
    // below stay in range.
    for (int m = 1; m <= 12; ++m) {
        fs.shortMonthNames[m - 1] = locale.monthName(m, QLocale::ShortFormat);
        fs.longMonthNames[m - 1] = locale.monthName(m, QLocale::LongFormat);
    }
    for (int d = 0; d < 7; ++d) {
        const int qtDay = d == 0 ? 7 : d;
        fs.shortDayNames[d] = locale.dayName(qtDay, QLocale::ShortFormat);
        fs.longDayNames[d] = locale.dayName(qtDay, QLocale::LongFormat);
    }
    return fs;
}

FormatSettings &FormatSettings::global() {
    static FormatSettings settings = fromLocale(QLocale::system());
    return settings;
}

bool FormatSettings::systemSettingsChanged(const QLocale &system) {
    if (!m_reloadFromSystem)
        return false;
    // The assignment below replaces every member, and the century window has no source in the
    // locale, so it is carried over by hand. The reload switch comes back as true, the value it
    // must have had to get here.
    const int window = twoDigitYearCenturyWindow;
    *this = fromLocale(system);
    twoDigitYearCenturyWindow = window;
    return true;
}

QString FormatSettings::formatDateTime(const QString &format, const QDateTime &value) const {
    QString out;
    appendFormatted(out, *this, format.isEmpty() ? QStringView(u"c") : QStringView(format), value,
                    0);
    return out;
}

QString FormatSettings::dateToStr(const QDate &date) const {
    return formatDateTime(shortDateFormat, QDateTime(date, QTime(0, 0)));
}

QString FormatSettings::timeToStr(const QTime &time) const {
    return formatDateTime(longTimeFormat, QDateTime(dayZero(), time));
}

QString FormatSettings::dateTimeToStr(const QDateTime &value) const {
    return formatDateTime(QStringLiteral("c"), value);
}

namespace {

// The whole text read by one step of the scanner; nothing when it fails or text is left.
template <class T>
std::optional<T> scanWhole(const QString &text, const FormatSettings &fs,
                           bool (Scanner::*step)(T &)) {
    Scanner sc(text, fs);
    T value;
    // date() and time() both consume trailing blanks before they succeed, so atEnd() fails only on
    // real leftovers.
    if (!(sc.*step)(value) || !sc.atEnd())
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QDate> FormatSettings::tryStrToDate(const QString &text) const {
    return scanWhole(text, *this, &Scanner::date);
}

std::optional<QTime> FormatSettings::tryStrToTime(const QString &text) const {
    return scanWhole(text, *this, &Scanner::time);
}

std::optional<QDateTime> FormatSettings::tryStrToDateTime(const QString &text) const {
    Scanner sc(text, *this);
    QDate d;
    if (sc.date(d)) {
        QTime t(0, 0);
        // Unlike the toolkit, text left over after the time is refused, not ignored.
        if (sc.atEnd() || (sc.time(t) && sc.atEnd()))
            return QDateTime(d, t);
    }
    // With '/' as date separator, "10:30" fails as a date after the first number, when the scanner
    // has already moved; tryStrToTime therefore reads the text again from its start.
    if (const auto t = tryStrToTime(text))
        return QDateTime(dayZero(), *t);
    return std::nullopt;
}

QDate FormatSettings::strToDate(const QString &text) const {
    if (const auto d = tryStrToDate(text))
        return *d;
    conversionError("date", text);
}

QTime FormatSettings::strToTime(const QString &text) const {
    if (const auto t = tryStrToTime(text))
        return *t;
    conversionError("time", text);
}

QDateTime FormatSettings::strToDateTime(const QString &text) const {
    if (const auto dt = tryStrToDateTime(text))
        return *dt;
    conversionError("date and time", text);
}

} // namespace platform
