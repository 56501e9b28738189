/*
 * Opens a module's help file with the desktop's viewer. `show` derives a key from the program
 * code, looks it up in the suite's help settings, lets `resolve` turn the value into a local path
 * and opens that. Missing settings end in a message box and false, while a missing or unopenable
 * help file raises.
 */
#include "framework/ModuleHelp.h"

#include "framework/ScreenCursor.h"

#include "platform/core/Exception.h"
#include "platform/core/IniFile.h"
#include "platform/core/SuitePaths.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalDriver.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QUrl>

namespace framework {

namespace {

void information(const QString &text) {
    platform::MessageBoxSpec box;
    box.text = text;
    // Without an application object the box keeps its default caption.
    if (platform::Application *app = platform::Application::instance())
        box.caption = app->title();
    box.icon = platform::MessageIcon::Information;
    platform::showMessageBox(box);
}

} // namespace

QString ModuleHelp::settingsFile() {
    return platform::SuitePaths::map(QLatin1String(SettingsPath));
}

QString ModuleHelp::key(const QString &programCode) {
    // Codes shorter than three characters give a shorter or empty key rather than an error.
    return programCode.mid(1, 2).toUpper();
}

QString ModuleHelp::resolve(const QString &value) {
    // The folder name must be followed by a separator or the end, so "\Tandor\a.chm" matches and
    // "Tandor2\a.chm" does not.
    static const QRegularExpression suitePath(
        QStringLiteral("^([A-Za-z]:)?[\\\\/]?tandor([\\\\/]|$)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const QString v = value.trimmed();
    // A Windows path of the suite, or any other drive (which map refuses by name).
    if (suitePath.match(v).hasMatch() || drive.match(v).hasMatch())
        return platform::SuitePaths::map(v);
    QString local = v;
    // Backslashes are converted first so that Qt sees the folders in a name like "gn\a.chm".
    local.replace(u'\\', u'/');
    if (QDir::isAbsolutePath(local))
        return QDir::cleanPath(local);
    return QDir::cleanPath(QFileInfo(settingsFile()).dir().filePath(local));
}

bool ModuleHelp::show(const QString &programCode) {
    // The guard runs on each way out, including the exceptions below.
    const auto cursor = qScopeGuard([] { resetScreenCursor(); });
    const QString moduleKey = key(programCode);
    const QString settings = settingsFile();
    if (!QFileInfo(settings).isFile()) {
        information(QStringLiteral("Archivo %1\rNo Existe en el Disco Duro!!").arg(settings));
        return false;
    }
    const QString value =
        platform::IniFile(settings).readString(QStringLiteral("AYUDAS"), moduleKey);
    // A missing key and a blank value are treated alike.
    if (value.trimmed().isEmpty()) {
        information(QStringLiteral("No Existe Seccion en Archivo %1\rPara Modulo %2")
                        .arg(settings, moduleKey));
        return false;
    }
    const QString file = resolve(value);
    if (platform::Application *app = platform::Application::instance())
        app->setHelpFile(file);
    if (!QFileInfo(file).isFile())
        throw platform::InOutError(
            QStringLiteral("El archivo de ayuda %1 del módulo %2 no existe.").arg(file, moduleKey));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        throw platform::InOutError(
            QStringLiteral("No se pudo abrir el archivo de ayuda %1.").arg(file));
    return true;
}

} // namespace framework
