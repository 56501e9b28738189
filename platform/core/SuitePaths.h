#pragma once

#include <QString>

#include <optional>

namespace platform {

/// The suite folder that stands for the suite's Windows installation folder ("c:\Tandor\"),
/// and the mapping of the suite's Windows paths into it.
class SuitePaths {
public:
    /// `GNZELTO_SUITE_DIR` when set, else `$XDG_DATA_HOME/gnzelto/suite`, else
    /// `~/.local/share/gnzelto/suite`; absolute and without a trailing slash.
    static QString suiteFolder();

    /// "c:\Tandor\Version\help.ini" gives "<suite folder>/Version/help.ini": the drive letter
    /// is dropped, "Tandor" is the suite folder (any letter case), backslashes and slashes both
    /// separate, and a trailing separator is kept ("c:\Tandor\Consultas\" gives a folder path
    /// ending in "/"). Each further part takes the spelling of an existing entry that differs
    /// only in letter case, as Windows would find it. Paths outside "Tandor" and paths with ".."
    /// parts are refused with InOutError, so a mapped path never leaves the suite folder.
    static QString map(const QString &windowsPath);
    static std::optional<QString> tryMap(const QString &windowsPath);
};

} // namespace platform
