/*
 * Converts between text and lines and reports changes. SetText and Assign replace the list inside
 * their own update block, while Add and Clear go through changed(), so both routes stay silent
 * within an enclosing block.
 */
#include "remote/StringList.h"

namespace remote {

QString StringList::TextOf(const QStringList &lines) {
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QStringLiteral("\r\n");
    }
    return text;
}

QStringList StringList::LinesOf(const QString &text) {
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << line;
            line.clear();
            // CR LF is one break: "a\r\nb" gives "a" and "b" with no empty line between.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line += c;
        }
    }
    // Only text after the last break is left here; "a\r\n\r\n" gives "a" and one empty line.
    if (!line.isEmpty())
        lines << line;
    return lines;
}

QString StringList::Text() const {
    return TextOf(m_lines);
}

void StringList::SetText(const QString &text) {
    BeginUpdate();
    m_lines = LinesOf(text);
    m_pending = true;
    EndUpdate();
}

void StringList::Add(const QString &line) {
    m_lines << line;
    changed();
}

void StringList::Clear() {
    if (m_lines.isEmpty())
        return;
    m_lines.clear();
    changed();
}

void StringList::Assign(const QStringList &lines) {
    BeginUpdate();
    m_lines = lines;
    m_pending = true;
    EndUpdate();
}

void StringList::EndUpdate() {
    // An unmatched EndUpdate does nothing. The flag is cleared before the call, so a change made
    // by the handler is reported anew.
    if (m_updating > 0 && --m_updating == 0 && m_pending) {
        m_pending = false;
        if (OnChange)
            OnChange();
    }
}

void StringList::changed() {
    if (m_updating > 0) {
        m_pending = true;
        return;
    }
    if (OnChange)
        OnChange();
}

} // namespace remote
