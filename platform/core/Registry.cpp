/*
 * Keeps a tree of keys and values in one INI file, where a section's name is a key's whole
 * backslash path. Key paths go through resolve and value names through encodeName before they
 * reach IniFile; decode undoes the encoding on the way out. Reads open a fresh IniFile without a
 * lock, while writes go through change. m_current holds the open key in encoded form; empty means
 * the root, which holds no values, so a write needs an open key first.
 */
#include "Registry.h"

#include "Exception.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

namespace platform {

namespace {

// Type prefixes of stored values (functions: no global objects with constructors here).
QString textPrefix() {
    return QStringLiteral("sz:");
}
QString integerPrefix() {
    return QStringLiteral("dword:");
}
constexpr int kLockWaitMs = 10000;

// Store encoding: characters the INI syntax or trimming would eat become %XXXX.
QString encode(const QString &s, QStringView special) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool edgeBlank = c == u' ' && (i == 0 || i == s.size() - 1);
        // The percent sign is encoded too, so text that already looks like an escape comes back
        // unchanged. Four hex digits are written each time, which lets decode take a fixed width:
        // the name "a=b" becomes "a%003db".
        if (c.unicode() < 0x20 || c == u'%' || edgeBlank || special.contains(c))
            out += u'%' + QString::number(c.unicode(), 16).rightJustified(4, u'0');
        else
            out += c;
    }
    return out;
}

QString decode(const QString &s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        bool ok = false;
        // Four characters must follow the percent sign; if they are not a hex number, the sign is
        // kept, so a hand-written "100%" reads as it stands.
        if (s[i] == u'%' && i + 4 < s.size()) {
            const ushort code = QStringView(s).mid(i + 1, 4).toUShort(&ok, 16);
            if (ok) {
                out += QChar(code);
                i += 4;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

QString encodeComponent(const QString &c) {
    return encode(c, u"[]=;#");
}
// The unnamed value is stored as "@". A value really named "@" becomes "%0040" and one named
// "%key" becomes "%0025key", so neither collides with the default value or the marker of an empty
// key.
QString encodeName(const QString &name) {
    return name.isEmpty() ? QStringLiteral("@") : encode(name, u"[]=;#@\\");
}

[[noreturn]] void registryError(const char *what, const QString &name) {
    throw Exception(QStringLiteral("%1 '%2'").arg(QLatin1String(what), name));
}

// A stored text value; a value without a type prefix (written by hand) is text too.
QString storedText(const QString &stored, const QString &name) {
    // Only the leading prefix counts: the text "dword:1" is stored as "sz:dword:1" and reads back
    // as text.
    if (stored.startsWith(integerPrefix()))
        registryError("Invalid data type for", name);
    if (stored.startsWith(textPrefix()))
        return decode(stored.mid(textPrefix().size()));
    return decode(stored);
}

// The added backslash keeps siblings apart: "Foo\Bar" is below "Foo", "Foobar" is not.
bool isKeyOrBelow(const QString &section, const QString &key) {
    return section.compare(key, Qt::CaseInsensitive) == 0 ||
           section.startsWith(key + u'\\', Qt::CaseInsensitive);
}

} // namespace

QString Registry::defaultStoreFile() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base + QStringLiteral("/gnzelto/registry.ini"));
}

Registry::Registry(QString storeFile) : m_file(std::move(storeFile)) {}

// The store path of a key: components encoded, relative paths below the open key.
QString Registry::resolve(const QString &key) const {
    // m_current is already encoded and is joined as it is; a second encoding would turn its "%"
    // into "%0025". An empty key gives the open key itself, a lone backslash the empty root path.
    QStringList parts;
    if (!key.startsWith(u'\\') && !m_current.isEmpty())
        parts << m_current;
    for (const QString &c : key.split(u'\\', Qt::SkipEmptyParts))
        parts << encodeComponent(c);
    return parts.join(u'\\');
}

// Runs one edit of the store as a unit. The file is read only once the lock is held, since an
// earlier copy could miss another process's write and overwrite it. If apply throws, updateFile is
// not reached, and the lock goes when its scope ends. The return type is deduced, so this body
// must stay above its callers, and apply must return a value.
template <typename Change> auto Registry::change(Change &&apply) {
    const QString dir = QFileInfo(m_file).absolutePath();
    if (!QDir().mkpath(dir))
        throw InOutError(QStringLiteral("Cannot create the folder %1").arg(dir));
    QLockFile lock(m_file + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockWaitMs))
        throw InOutError(QStringLiteral("The registry store %1 stays locked").arg(m_file));
    IniFile ini(m_file);
    auto result = apply(ini);
    if (ini.isModified())
        ini.updateFile();
    return result;
}

// The writers call this before change, so a write at the root fails without taking the lock.
QString Registry::sectionOfCurrentKey(const QString &valueName) const {
    if (m_current.isEmpty())
        registryError("Failed to set data for", valueName); // no values at the root
    return m_current;
}

bool Registry::openKey(const QString &key, bool canCreate) {
    const QString path = resolve(key);
    if (path.isEmpty()) {
        m_current.clear();
        return true;
    }
    if (!exists(path)) {
        if (!canCreate)
            return false;
        // The check above ran without the lock, so the section is looked for again here in case
        // another process has created it meanwhile.
        change([&](IniFile &ini) {
            if (!ini.sectionExists(path)) {
                // An empty section is a key without values; a marker line makes it persist.
                ini.writeString(path, QStringLiteral("%key"), QString());
            }
            return true;
        });
    }
    m_current = path;
    return true;
}

void Registry::closeKey() {
    m_current.clear();
}

bool Registry::keyExists(const QString &key) const {
    return exists(resolve(key));
}

// A key exists when it has a section or one lies below it. Creating "A\B\C" thus makes "A" and
// "A\B" exist without sections of their own.
bool Registry::exists(const QString &path) const {
    if (path.isEmpty())
        return true;
    const QStringList sections = IniFile(m_file).readSections();
    return std::any_of(sections.begin(), sections.end(),
                       [&](const QString &s) { return isKeyOrBelow(s, path); });
}

bool Registry::deleteKey(const QString &key) {
    const QString path = resolve(key);
    if (path.isEmpty())
        return false;
    const bool deleted = change([&](IniFile &ini) {
        bool any = false;
        for (const QString &s : ini.readSections()) {
            if (isKeyOrBelow(s, path)) {
                ini.eraseSection(s);
                any = true;
            }
        }
        return any;
    });
    // If the open key was removed, or lay below the removed one, later relative paths start from
    // the root.
    if (isKeyOrBelow(m_current, path))
        m_current.clear();
    return deleted;
}

// Takes the first component after the open key from each section below it. With "A" open, "A\B"
// and "A\B\C" both give "B", listed once; where letter case differs, the first spelling met wins.
QStringList Registry::keyNames() const {
    QStringList names;
    const QString prefix = m_current.isEmpty() ? QString() : m_current + u'\\';
    for (const QString &s : IniFile(m_file).readSections()) {
        if (!s.startsWith(prefix, Qt::CaseInsensitive) || s.size() == prefix.size())
            continue;
        const QString child = decode(s.mid(prefix.size()).section(u'\\', 0, 0));
        if (!names.contains(child, Qt::CaseInsensitive))
            names << child;
    }
    return names;
}

bool Registry::valueExists(const QString &name) const {
    return !m_current.isEmpty() && IniFile(m_file).valueExists(m_current, encodeName(name));
}

QStringList Registry::valueNames() const {
    QStringList names;
    if (m_current.isEmpty())
        return names;
    for (const QString &k : IniFile(m_file).readSection(m_current)) {
        if (k == QLatin1String("%key"))
            continue;
        names << (k == QLatin1String("@") ? QString() : decode(k));
    }
    return names;
}

QString Registry::readString(const QString &name) const {
    if (m_current.isEmpty())
        return QString();
    const QString stored = IniFile(m_file).readString(m_current, encodeName(name));
    return storedText(stored, name);
}

int Registry::readInteger(const QString &name) const {
    const QString stored =
        m_current.isEmpty() ? QString() : IniFile(m_file).readString(m_current, encodeName(name));
    if (stored.isEmpty())
        registryError("Failed to get data for", name);
    bool ok = false;
    // "dword:42" gives 42. A text, an entry without a prefix or a number beyond int leaves ok
    // false.
    const int value =
        stored.startsWith(integerPrefix()) ? stored.mid(integerPrefix().size()).toInt(&ok) : 0;
    if (!ok)
        registryError("Invalid data type for", name);
    return value;
}

void Registry::writeString(const QString &name, const QString &value) {
    const QString section = sectionOfCurrentKey(name);
    change([&](IniFile &ini) {
        ini.writeString(section, encodeName(name), textPrefix() + encode(value, u""));
        return true;
    });
}

void Registry::writeInteger(const QString &name, int value) {
    const QString section = sectionOfCurrentKey(name);
    change([&](IniFile &ini) {
        ini.writeString(section, encodeName(name), integerPrefix() + QString::number(value));
        return true;
    });
}

QString Registry::exchangeString(const QString &name, const QString &newValue) {
    const QString section = sectionOfCurrentKey(name);
    return change([&](IniFile &ini) {
        // Reading inside change puts both steps under one lock. An integer value throws here,
        // before the new text is written.
        const QString old = storedText(ini.readString(section, encodeName(name)), name);
        ini.writeString(section, encodeName(name), textPrefix() + encode(newValue, u""));
        return old;
    });
}

bool Registry::deleteValue(const QString &name) {
    if (m_current.isEmpty())
        return false;
    return change([&](IniFile &ini) {
        if (!ini.valueExists(m_current, encodeName(name)))
            return false;
        ini.deleteKey(m_current, encodeName(name));
        if (ini.readSection(m_current).isEmpty())
            ini.writeString(m_current, QStringLiteral("%key"), QString()); // the key stays
        return true;
    });
}

} // namespace platform
