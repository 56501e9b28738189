/*
 * Trims, upper-cases and converts text by plain character codes, so the locale plays no part. The
 * trim functions share isTrimmed as their one test, and strToInt leaves the parsing to tryStrToInt
 * and only adds the exception.
 */
#include "TextUtils.h"

#include "Exception.h"

namespace platform {

namespace {
bool isTrimmed(QChar c) {
    return c.unicode() <= u' ';
}
} // namespace

QString trim(const QString &s) {
    qsizetype first = 0;
    qsizetype last = s.size();
    while (first < last && isTrimmed(s.at(first)))
        ++first;
    while (last > first && isTrimmed(s.at(last - 1)))
        --last;
    return s.mid(first, last - first);
}

QString trimLeft(const QString &s) {
    qsizetype first = 0;
    while (first < s.size() && isTrimmed(s.at(first)))
        ++first;
    return s.mid(first);
}

QString trimRight(const QString &s) {
    qsizetype last = s.size();
    while (last > 0 && isTrimmed(s.at(last - 1)))
        --last;
    return s.left(last);
}

QString upperAscii(const QString &s) {
    QString out = s;
    for (QChar &c : out) {
        if (c.unicode() >= u'a' && c.unicode() <= u'z')
            c = QChar(char16_t(c.unicode() - (u'a' - u'A')));
    }
    return out;
}

bool tryStrToInt(const QString &s, std::int32_t &out) {
    qsizetype i = 0;
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-')) {
        negative = s.at(i) == u'-';
        ++i;
    }
    if (i == s.size())
        return false;
    std::int64_t value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        // The limit is one above the largest int32, so the digits of "-2147483648" pass. Stopping
        // here also keeps a long run of digits from overflowing the 64-bit sum.
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    // Without a minus sign 2147483648 got through the loop and is refused here. out is set only
    // after this last check.
    if (value > 2147483647LL)
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

std::int32_t strToInt(const QString &s) {
    std::int32_t v = 0;
    if (!tryStrToInt(s, v))
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(s));
    return v;
}

} // namespace platform
