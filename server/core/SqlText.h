#pragma once

#include <QString>
#include <QStringList>

namespace server {

/// A statement text read with the SQL lexical rules (quoted texts and identifiers, comments,
/// PostgreSQL's :: casts): its `:NAME` markers become positional `?` placeholders.
struct SqlText {
    QString positional;  // the text with each marker replaced by "?"
    QStringList markers; // marker names in order of appearance (a name may repeat)
    int statementCount = 0;
    QString firstKeyword;    // upper-cased
    QStringList words;       // every bare word outside quotes and comments, lower-cased
    QStringList quotedNames; // every double-quoted identifier, unquoted and lower-cased

    static SqlText parse(const QString &text);
};

} // namespace server
