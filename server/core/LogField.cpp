#include "LogField.h"

namespace server {

namespace {

bool breaksLines(char16_t c) {
    // C0, DEL, C1 (NEL among them), and the Unicode line and paragraph separators.
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

void appendEscape(QString &out, char16_t c) {
    switch (c) {
    case u'\n':
        out += QLatin1String("\\n");
        return;
    case u'\r':
        out += QLatin1String("\\r");
        return;
    case u'\t':
        out += QLatin1String("\\t");
        return;
    default:
        break;
    }
    if (c <= 0xff)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

QString escaped(QStringView text, bool field) {
    QString out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (field && c == u'\\')
            out += QLatin1String("\\\\");
        else if (breaksLines(c) || (field && c == u' '))
            appendEscape(out, c);
        else
            out += qc;
    }
    return out;
}

} // namespace

QString logField(QStringView text) {
    if (text.isEmpty())
        return QStringLiteral("-");
    return escaped(text, true);
}

QString logLine(QStringView text) {
    for (QChar c : text)
        if (breaksLines(c.unicode()))
            return escaped(text, false);
    return text.toString();
}

} // namespace server
