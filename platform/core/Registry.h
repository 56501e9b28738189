#pragma once

#include <QString>
#include <QStringList>

namespace platform {

class IniFile;

/// The registry stand-in: the current user's keys and values in one file,
/// `$XDG_CONFIG_HOME/gnzelto/registry.ini` (default `~/.config/gnzelto/registry.ini`).
/// Keys are backslash paths ("CoSymUndoAsq", "Software\Classes\CLSID\{...}\ProgId"), compared
/// without regard to letter case; values are texts or 32-bit integers, the empty name being the
/// key's default value. Paths given to `openKey`, `keyExists` and `deleteKey` are relative to
/// the open key unless they start with a backslash.
///
/// Several processes may share the store: every change rereads the file and writes it back
/// atomically under a lock file next to it, so concurrent writers lose nothing. Each call sees
/// the file as it is now; nothing is cached between calls.
class Registry {
public:
    static QString defaultStoreFile();
    explicit Registry(QString storeFile = defaultStoreFile());

    const QString &storeFile() const noexcept { return m_file; }
    /// The open key's path, empty for the root.
    const QString &currentPath() const noexcept { return m_current; }

    /// Opens a key; with `canCreate` a missing key (and its parents) is created. Returns false
    /// when the key does not exist and may not be created.
    bool openKey(const QString &key, bool canCreate);
    void closeKey();
    bool keyExists(const QString &key) const;
    /// Removes the key with all its subkeys and values; false when it did not exist.
    bool deleteKey(const QString &key);
    QStringList keyNames() const;

    bool valueExists(const QString &name) const;
    QStringList valueNames() const;
    /// Empty for a missing value; an integer value raises "Invalid data type for 'x'".
    QString readString(const QString &name) const;
    /// A missing value raises "Failed to get data for 'x'", a text "Invalid data type for 'x'".
    int readInteger(const QString &name) const;
    void writeString(const QString &name, const QString &value);
    void writeInteger(const QString &name, int value);
    /// Reads a text value and replaces it in one step, so that of several processes taking the
    /// same value only one gets it. A missing value reads empty and is created.
    QString exchangeString(const QString &name, const QString &newValue);
    bool deleteValue(const QString &name);

private:
    QString resolve(const QString &key) const;
    bool exists(const QString &storePath) const;
    template <typename Change> auto change(Change &&apply);
    QString sectionOfCurrentKey(const QString &valueName) const;

    QString m_file;
    QString m_current;
};

} // namespace platform
