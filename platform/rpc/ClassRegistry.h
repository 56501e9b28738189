#pragma once

#include <QString>
#include <QUuid>

namespace platform {

/// Class ids and program ids of server objects, kept in the registry stand-in as the toolkit
/// keeps them: "Software\Classes\<ProgId>\Clsid" and "Software\Classes\CLSID\{...}\ProgID",
/// each as the key's default value. The module's two server classes are known without any
/// registry entry; entries in the store add classes or override those two.
class ClassRegistry {
public:
    static constexpr const char *RemoteServerClassId = "{1B788F33-A32C-4DDB-9B88-642B7137445C}";
    static constexpr const char *RemoteServerProgId = "KGnZelto.KGnZeltoDmr";
    static constexpr const char *LocalServerClassId = "{C6899716-ADE6-4EFB-B307-587F402AF57E}";
    static constexpr const char *LocalServerProgId = "KGnZeltoBD.KGnZelto";

    /// Uses the registry store file (Registry::defaultStoreFile() when empty).
    explicit ClassRegistry(QString storeFile = QString());

    /// The class id registered for a program id (letter case ignored); null when none is.
    QUuid classIdOf(const QString &progId) const;
    /// The program id registered for a class id; empty when none is.
    QString progIdOf(const QUuid &classId) const;
    /// Writes both directions into the store.
    void registerClass(const QUuid &classId, const QString &progId);
    /// Removes both directions from the store; the two built-in classes stay known.
    void unregisterClass(const QUuid &classId);

    /// The class id text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case, braces). Raises
    /// ConversionError "'<text>' is not a valid GUID value" for anything else.
    static QUuid parseClassId(const QString &text);
    /// The braced upper-case text of a class id.
    static QString classIdText(const QUuid &classId);

private:
    QString m_storeFile;
};

} // namespace platform
