/*
 * Translates the suite's Windows paths into paths below one local folder. tryMap splits the path,
 * checks its parts and then walks down from suiteFolder, matching each part to an entry on disk;
 * map does the same but throws where tryMap returns nothing. The environment and the disk are
 * consulted on each call, so a result can change as entries appear.
 */
#include "SuitePaths.h"

#include "Exception.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace platform {

namespace {

// An XDG base folder: the variable when it holds an absolute path, else the default.
QString xdgFolder(const char *variable, const QString &fallbackUnderHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + u'/' + fallbackUnderHome;
}

// The entry of `dir` named `part`, or one whose name differs only in letter case.
QString existingSpelling(const QString &dir, const QString &part) {
    // The exact name goes first, because a case-sensitive folder can hold both "Help" and "help".
    // Otherwise the first match in name order is taken.
    if (QFileInfo::exists(dir + u'/' + part))
        return part;
    const QStringList entries = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &e : entries)
        if (e.compare(part, Qt::CaseInsensitive) == 0)
            return e;
    return QString();
}

} // namespace

QString SuitePaths::suiteFolder() {
    const QString configured = qEnvironmentVariable("GNZELTO_SUITE_DIR");
    const QString folder = !configured.isEmpty()
                               ? configured
                               : xdgFolder("XDG_DATA_HOME", QStringLiteral(".local/share")) +
                                     QStringLiteral("/gnzelto/suite");
    // A relative GNZELTO_SUITE_DIR is resolved against the current working directory.
    return QDir::cleanPath(QDir(folder).absolutePath());
}

std::optional<QString> SuitePaths::tryMap(const QString &windowsPath) {
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    static const QRegularExpression separators(QStringLiteral("[\\\\/]"));
    QString rest = windowsPath;
    rest.remove(drive);
    if (rest.contains(QChar(0)))
        return std::nullopt;
    QStringList parts = rest.split(separators, Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty() || parts.front().compare(QLatin1String("Tandor"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    parts.removeFirst();
    // The trim also refuses ".." with blanks around it. This runs before the disk is looked at.
    for (const QString &p : parts)
        if (p.trimmed() == QLatin1String(".."))
            return std::nullopt;

    // If only "Version" exists, "c:\Tandor\version\New\a.ini" takes "Version" from the disk, finds
    // no "New", and appends "New" and "a.ini" as written.
    QString path = suiteFolder();
    bool resolving = true;
    for (const QString &p : parts) {
        QString name = p;
        if (resolving) {
            const QString found = existingSpelling(path, p);
            if (found.isEmpty())
                resolving = false; // nothing below a missing entry exists either
            else
                name = found;
        }
        path += u'/' + name;
    }
    // The split dropped empty parts and with them a trailing separator, so it is put back here.
    if (windowsPath.endsWith(u'\\') || windowsPath.endsWith(u'/'))
        path += u'/';
    return path;
}

QString SuitePaths::map(const QString &windowsPath) {
    if (auto mapped = tryMap(windowsPath))
        return *mapped;
    throw InOutError(QStringLiteral("The path %1 is outside the suite folder %2")
                         .arg(windowsPath, suiteFolder()));
}

} // namespace platform
