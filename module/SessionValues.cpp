/*
 * Keeps the arguments of a load call in one process-wide record for the start-up that follows.
 * StoreSessionArguments overwrites each of the record's fields on every call, so nothing of an
 * earlier session survives a second load. On the way it reduces the start filter through
 * takeToken, which eats the text one word or phrase at a time, and cuts the client argument into
 * version and date.
 */
#include "SessionValues.h"

#include "platform/core/TextUtils.h"

#include <QStringList>

namespace gnmodule {

SessionValues &sessionValues() {
    static SessionValues values;
    return values;
}

namespace {

// One pass over the remaining text: takes the next word or quoted phrase into `tokens` and
// returns the text still to read.
QString takeToken(const QString &remaining, QStringList &tokens) {
    const QString trimmedRemaining = platform::trim(remaining);
    QString word;
    for (const QChar ch : remaining) {
        const bool blank = ch == u' ';
        const bool quote = ch == u'"';
        if (!blank && !quote)
            word += ch;
        // A word ends at a space or when it equals all the text that is left; without the second
        // test the last word, which no space follows, would be lost. A leading space gives an
        // empty token, which ReduceStartFilter passes over.
        if (blank || platform::trim(word) == trimmedRemaining) {
            tokens << platform::trim(word);
            QString rest = remaining;
            if (!word.isEmpty()) {
                const qsizetype at = rest.indexOf(word);
                if (at >= 0)
                    rest.remove(at, word.size());
            }
            return platform::trim(rest);
        }
        if (quote) {
            const QString afterFirst = remaining.mid(1);
            // Without a closing quote an empty token is stored, and the text after the quote is
            // read again as plain words.
            const qsizetype close = afterFirst.indexOf(u'"');
            tokens << (close >= 0 ? platform::trim(afterFirst.left(close)) : QString());
            return platform::trim(close >= 0 ? afterFirst.mid(close + 1) : afterFirst);
        }
    }
    // Not reached for a trimmed, non-empty text: its last character always completes a word.
    return QString();
}

} // namespace

void ReduceStartFilter(QString &filter) {
    QStringList tokens;
    QString remaining = filter;
    while (!platform::trim(remaining).isEmpty())
        remaining = takeToken(remaining, tokens);

    filter.clear();
    // Walking backwards lets the earliest match overwrite the later ones: for B=1 "AND C=2" ANDX
    // the filter becomes ANDX first and then AND C=2, which stays.
    for (qsizetype i = tokens.size() - 1; i >= 0; --i) {
        if (platform::upperAscii(tokens.at(i)).startsWith(QLatin1String("AND")))
            filter = tokens.at(i);
    }
}

void SplitClientVersion(const QString &argument, QString &version, QString &date) {
    version.clear();
    date.clear();
    const qsizetype first = argument.indexOf(u';');
    if (first < 0)
        return;
    version = argument.left(first);
    const qsizetype second = argument.indexOf(u';', first + 1);
    // For 7.1;D2;X the separators are at 3 and 6, so the date is the 2 characters from index 4,
    // D2.
    date = second < 0 ? argument.mid(first + 1) : argument.mid(first + 1, second - first - 1);
}

void StoreSessionArguments(const QString &protocol, const QString &loginParam,
                           const QString &serverComputer, const QString &userCode,
                           const QString &userCredential, const QString &companyRights,
                           const QString &startFilter, const QString &clientVersionDate) {
    SessionValues &s = sessionValues();
    s.gStServerComputer = serverComputer;
    s.gStUserCode = userCode;
    s.gStUserCredential = userCredential;
    s.gStCompanyRights = companyRights;
    s.gStStartFilter = startFilter;
    s.gStLoginParam = loginParam;
    // A filter of blanks alone is stored as it came; ReduceStartFilter would empty it.
    if (!platform::trim(s.gStStartFilter).isEmpty())
        ReduceStartFilter(s.gStStartFilter);
    s.gStProtocol = protocol;
    s.gStServerGuid = QString::fromUtf16(kServerGuid);
    s.gStServerProgId = QString::fromUtf16(kServerProgId);
    s.gStServerGuidNet = QString::fromUtf16(kServerGuidNet);
    s.gStServerNameNet = QString::fromUtf16(kServerNameNet);
    s.gStServerPublicToken = QString::fromUtf16(kServerPublicToken);
    SplitClientVersion(clientVersionDate, s.gStClientVersion, s.gStClientDate);
}

} // namespace gnmodule
