#pragma once

#include <QString>
#include <QStringView>

namespace server {

/// A value from a request as one field of a log line: a backslash, a space and every control
/// or line-breaking character become escapes (`\\`, `\x20`, `\n`, `\x1b`, `\u2028`), so that
/// what a client sends can neither start a line nor pass for another field. Empty is "-".
QString logField(QStringView text);

/// A whole log line with its control and line-breaking characters escaped (spaces and
/// backslashes kept): whatever a line holds, it stays one line.
QString logLine(QStringView text);

} // namespace server
