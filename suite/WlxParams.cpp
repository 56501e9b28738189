// The suite's parameter library: the launch marker that a menu or a program leaves for the next
// program it starts, kept per user in the suite folder ("<suite>/Params/<user>.txt", UTF-8).
// SetParams replaces it (an empty text consumes it); GetParams hands out the pending one as a
// BSTR that the caller frees. Writes are atomic, so a reader never sees half a marker.
#include "suite/SuiteVersion.h"

#include "platform/core/Bstr.h"
#include "platform/core/SuitePaths.h"
#include "platform/core/SystemInfo.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#define WLX_EXPORT extern "C" __attribute__((visibility("default")))

GN_SUITE_VERSION_INFO("Parámetros de arranque", "WlxParams");

namespace {

QString markerFile() {
    QString user = platform::SystemInfo::userName();
    // A login name is one path part; anything that could leave the folder is replaced.
    user.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (user.isEmpty() || user == QLatin1String(".") || user == QLatin1String(".."))
        user = QStringLiteral("_");
    return platform::SuitePaths::suiteFolder() + QStringLiteral("/Params/") + user +
           QStringLiteral(".txt");
}

} // namespace

/// The pending marker into `*text` (empty when there is none). Returns 0, or -1 when `text` is
/// null.
WLX_EXPORT int GetParams(char16_t **text) {
    if (!text)
        return -1;
    QFile file(markerFile());
    QString marker;
    if (file.open(QIODevice::ReadOnly))
        marker = QString::fromUtf8(file.readAll());
    *text = marker.isEmpty() ? nullptr : platform::bstrAlloc(marker);
    return 0;
}

/// Replaces the pending marker; null or empty removes it. Returns 0, or -1 when it could not be
/// written.
WLX_EXPORT int SetParams(const char16_t *text) {
    const QString marker = text ? QString::fromUtf16(text) : QString();
    const QString path = markerFile();
    if (marker.isEmpty())
        return QFile::exists(path) && !QFile::remove(path) ? -1 : 0;
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return -1;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(marker.toUtf8());
    return file.commit() ? 0 : -1;
}

/// Frees a text GetParams handed out.
WLX_EXPORT void FreeParams(char16_t *text) {
    platform::bstrFree(text);
}
