#pragma once

#include <QString>

namespace framework {

/// The help button of the process forms: the help file of a module comes from the suite's help
/// settings ("Version/help.ini" under the suite folder, section "AYUDAS", one key per module)
/// and is opened with the desktop's default viewer.
class ModuleHelp {
public:
    /// The help settings file as the suite knows it, and where it is on this machine.
    static constexpr const char *SettingsPath = "c:\\Tandor\\Version\\help.ini";
    static QString settingsFile();

    /// The module's key: the second and third characters of the program code, upper-cased
    /// ("KGnZelto" gives "GN").
    static QString key(const QString &programCode);

    /// Where a help file named in the settings is: a suite path ("c:\Tandor\...") inside the
    /// suite folder, an absolute path as it is, any other name beside the settings file.
    /// Raises InOutError for a suite path that leaves the suite folder.
    static QString resolve(const QString &value);

    /// The help button's steps: an information box when the settings file or the module's key
    /// is missing; otherwise the application's help file becomes the module's file and it is
    /// opened. Raises InOutError when that file does not exist or cannot be opened. The screen
    /// cursor is reset afterwards. True when a help file was opened.
    static bool show(const QString &programCode);
};

} // namespace framework
