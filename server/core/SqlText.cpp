/*
 * Scans a statement text once, left to right, and builds the positional text together with the
 * lists of markers, words and quoted names. Each turn of the loop recognises one token, copies or
 * replaces it and moves past it. The order of the tests matters: quotes and comments come first,
 * so a colon, semicolon or word inside them is not read as SQL. Nothing is rejected; an unclosed
 * quote or block comment runs to the end of the text.
 */
#include "SqlText.h"

namespace server {

namespace {
bool isWordStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
// A dollar sign may continue a word but not start one: a$1 is one word, $1 is none.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}
} // namespace

SqlText SqlText::parse(const QString &text) {
    SqlText r;
    const qsizetype n = text.size();
    // The result is never longer than the input: a marker or comment takes at least two characters
    // and leaves one.
    r.positional.reserve(n);
    bool content = false; // the current statement has something besides blanks and comments
    for (qsizetype i = 0; i < n;) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const QChar quote = c;
            qsizetype j = i + 1;
            while (j < n) {
                if (text.at(j) == quote) {
                    // A doubled quote is one quote inside the text, so 'it''s' is a single token.
                    if (j + 1 < n && text.at(j + 1) == quote) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            if (quote == QLatin1Char('"')) {
                QString name = text.mid(i + 1, std::min(j, n) - i - 1);
                name.replace(QStringLiteral("\"\""), QStringLiteral("\""));
                r.quotedNames << name.toLower();
            }
            j = std::min(j + 1, n);
            r.positional += QStringView(text).mid(i, j - i);
            content = true;
            i = j;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            qsizetype j = text.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            r.positional += QLatin1Char(' ');
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            qsizetype j = text.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            r.positional += QLatin1Char(' ');
            i = j;
            continue;
        }
        if (c == QLatin1Char(':')) {
            if (i + 1 < n && text.at(i + 1) == QLatin1Char(':')) {
                // Both colons are consumed together; otherwise the second one in x::text would
                // start a marker named text.
                r.positional += QLatin1String("::");
                i += 2;
                continue;
            }
            if (i + 1 < n && isWordStart(text.at(i + 1))) {
                qsizetype j = i + 1;
                while (j < n && isWordChar(text.at(j)))
                    ++j;
                r.markers << text.mid(i + 1, j - i - 1);
                r.positional += QLatin1Char('?');
                content = true;
                i = j;
                continue;
            }
        }
        if (c == QLatin1Char(';')) {
            // Empty statements do not count: SELECT 1;; gives 1.
            if (content)
                ++r.statementCount;
            content = false;
            r.positional += c;
            ++i;
            continue;
        }
        if (isWordStart(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(text.at(j)))
                ++j;
            const QString word = text.mid(i, j - i);
            if (r.firstKeyword.isEmpty() && r.words.isEmpty())
                r.firstKeyword = word.toUpper();
            r.words << word.toLower();
            r.positional += word;
            content = true;
            i = j;
            continue;
        }
        if (!c.isSpace())
            content = true;
        r.positional += c;
        ++i;
    }
    if (content)
        ++r.statementCount;
    // A statement may end with one semicolon; drop it so that drivers see one statement.
    QString trimmed = r.positional.trimmed();
    while (trimmed.endsWith(QLatin1Char(';')))
        trimmed.chop(1);
    // Several statements keep their semicolons and outer blanks.
    if (r.statementCount <= 1)
        r.positional = trimmed;
    return r;
}

} // namespace server
