/*
 * Translates between class ids and program ids, in both directions. Each lookup opens the store
 * afresh and asks it first; only when it holds no usable entry do the two built-in pairs answer,
 * which is how a stored entry overrides them. Registering writes one key per direction, and
 * unregistering has to read one of them to find the other.
 */
#include "platform/rpc/ClassRegistry.h"

#include "platform/core/Exception.h"
#include "platform/core/Registry.h"

namespace platform {

namespace {

constexpr QLatin1String kClasses("\\Software\\Classes\\");

bool isHex(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

Registry open(const QString &file) {
    return file.isEmpty() ? Registry() : Registry(file);
}

} // namespace

ClassRegistry::ClassRegistry(QString storeFile) : m_storeFile(std::move(storeFile)) {}

// Upper and lower case digits are both accepted. Counting the opening brace as index 0, the
// hyphens fall at 9, 14, 19 and 24. The size test comes first in the chain, so front() and back()
// are not reached for an empty text.
QUuid ClassRegistry::parseClassId(const QString &text) {
    // The toolkit's form only: 38 characters, braces, hyphens after 8, 4, 4 and 4 digits.
    bool ok = text.size() == 38 && text.front() == u'{' && text.back() == u'}';
    for (int i = 1; ok && i < 37; ++i) {
        const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
        ok = hyphen ? text[i] == u'-' : isHex(text[i]);
    }
    if (!ok)
        throw ConversionError(QStringLiteral("'%1' is not a valid GUID value").arg(text));
    return QUuid::fromString(text);
}

QString ClassRegistry::classIdText(const QUuid &classId) {
    return classId.toString(QUuid::WithBraces).toUpper();
}

// The value is trimmed before parsing, as parseClassId() refuses surrounding blanks. An empty
// value fails there too and so falls through to the built-in classes.
QUuid ClassRegistry::classIdOf(const QString &progId) const {
    if (progId.isEmpty())
        return {};
    Registry reg = open(m_storeFile);
    if (reg.openKey(kClasses + progId + QStringLiteral("\\Clsid"), false)) {
        const QString text = reg.readString(QString());
        try {
            return parseClassId(text.trimmed());
        } catch (const ConversionError &) {
            // A damaged entry counts as none; the built-in classes still answer below.
        }
    }
    if (progId.compare(QLatin1String(RemoteServerProgId), Qt::CaseInsensitive) == 0)
        return QUuid::fromString(QLatin1String(RemoteServerClassId));
    if (progId.compare(QLatin1String(LocalServerProgId), Qt::CaseInsensitive) == 0)
        return QUuid::fromString(QLatin1String(LocalServerClassId));
    return {};
}

QString ClassRegistry::progIdOf(const QUuid &classId) const {
    if (classId.isNull())
        return {};
    Registry reg = open(m_storeFile);
    if (reg.openKey(kClasses + QStringLiteral("CLSID\\") + classIdText(classId) +
                        QStringLiteral("\\ProgID"),
                    false)) {
        const QString progId = reg.readString(QString());
        if (!progId.isEmpty())
            return progId;
    }
    if (classId == QUuid::fromString(QLatin1String(RemoteServerClassId)))
        return QLatin1String(RemoteServerProgId);
    if (classId == QUuid::fromString(QLatin1String(LocalServerClassId)))
        return QLatin1String(LocalServerProgId);
    return {};
}

void ClassRegistry::registerClass(const QUuid &classId, const QString &progId) {
    Registry reg = open(m_storeFile);
    reg.openKey(kClasses + progId + QStringLiteral("\\Clsid"), true);
    reg.writeString(QString(), classIdText(classId));
    reg.openKey(kClasses + QStringLiteral("CLSID\\") + classIdText(classId) +
                    QStringLiteral("\\ProgID"),
                true);
    reg.writeString(QString(), progId);
}

// The ProgID entry is the only link from the class id to the program id's key, so it is read
// before classKey is deleted. Without such an entry only the class id's side is removed.
void ClassRegistry::unregisterClass(const QUuid &classId) {
    Registry reg = open(m_storeFile);
    const QString classKey = kClasses + QStringLiteral("CLSID\\") + classIdText(classId);
    if (reg.openKey(classKey + QStringLiteral("\\ProgID"), false)) {
        const QString progId = reg.readString(QString());
        reg.closeKey();
        if (!progId.isEmpty())
            reg.deleteKey(kClasses + progId);
    }
    reg.deleteKey(classKey);
}

} // namespace platform
