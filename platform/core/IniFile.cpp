/*
 * Parses INI text into a list of sections, each with its lines, edits that list and writes it back
 * out. reload fills the list; readString, readInteger, readBool and valueExists search it through
 * findLine, which starts from findSection. Each line keeps its raw text beside the parsed key and
 * value. updateFile joins only the raw headers and texts, so a change to a value must rebuild the
 * text too. Edits stay in memory and set m_modified until updateFile succeeds or reload discards
 * them.
 */
#include "IniFile.h"

#include "Exception.h"
#include "TextUtils.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <limits>

namespace platform {

namespace {

// Windows-1252, the code page of the suite's older files: Latin-1 except 0x80..0x9F.
QString fromWindows1252(const QByteArray &bytes) {
    // Indexed by byte - 0x80, so 0x80 gives high[0], which is 0x20AC. Entries such as 0x81 map to
    // the code point of the same number, so no byte makes the conversion fail.
    static const char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // Where char is signed, a byte from 0x80 up would be negative and miss the range test
        // below.
        const auto b = static_cast<unsigned char>(ch);
        out += (b >= 0x80 && b < 0xA0) ? QChar(high[b - 0x80]) : QChar(b);
    }
    return out;
}

bool isSection(const QString &trimmed) {
    // The size test comes first because front() and back() must not be called on an empty string.
    return trimmed.size() >= 2 && trimmed.front() == u'[' && trimmed.back() == u']';
}

bool isComment(const QString &trimmed) {
    return trimmed.startsWith(u';') || trimmed.startsWith(u'#');
}

QString trimBlanks(QStringView s) {
    return trim(s.toString());
}

bool sameName(const QString &a, const QString &b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool hasLineBreak(const QString &s) {
    return s.contains(u'\n') || s.contains(u'\r');
}

void checkSection(const QString &section) {
    const QString name = trimBlanks(section);
    if (name.isEmpty() || hasLineBreak(section) || section.contains(u']'))
        throw Exception(QStringLiteral("Invalid INI section name '%1'").arg(section));
}

void checkKey(const QString &key) {
    const QString name = trimBlanks(key);
    // A key starting with "[" could turn its line into a header: key "[a" with value "b]" would be
    // written as "[a=b]", which isSection accepts. One starting with ";" or "#" would be read back
    // as a comment. These tests use the trimmed name because reload also trims a line before
    // classifying it.
    if (name.isEmpty() || hasLineBreak(key) || key.contains(u'=') || name.startsWith(u'[') ||
        isComment(name))
        throw Exception(QStringLiteral("Invalid INI key name '%1'").arg(key));
}

} // namespace

IniFile::IniFile(QString fileName) : m_fileName(std::move(fileName)) {
    reload();
}

void IniFile::reload() {
    // Everything is reset before the file is opened, so a failed open leaves no remains of the
    // previous read.
    m_sections.clear();
    m_eol = QStringLiteral("\n");
    m_bom = false;
    m_modified = false;

    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return; // a missing or unreadable file reads as empty
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        m_bom = true;
        bytes.remove(0, 3);
    }
    // Stateless makes an unfinished sequence at the end of the data an error instead of holding it
    // back for another call. A text ending in the lone byte 0xE9 is therefore read as
    // Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = fromWindows1252(bytes);

    // The first line ending decides for the whole file, so mixed endings come out uniform after
    // updateFile.
    const qsizetype firstLf = text.indexOf(u'\n');
    if (firstLf > 0 && text.at(firstLf - 1) == u'\r')
        m_eol = QStringLiteral("\r\n");

    QStringList rawLines = text.split(u'\n');
    if (!rawLines.isEmpty() && rawLines.back().isEmpty())
        rawLines.removeLast(); // the final line ending
    // Lines above the first header need a section to go into, and this one makes back() below
    // valid from the first line on. hasHeader marks it rather than an empty name, since "[]" also
    // counts as a header.
    Section preamble;
    preamble.hasHeader = false;
    m_sections.append(preamble);
    for (QString raw : rawLines) {
        if (raw.endsWith(u'\r'))
            raw.chop(1);
        const QString trimmed = trimBlanks(raw);
        if (isSection(trimmed)) {
            Section s;
            s.name = trimBlanks(QStringView(trimmed).mid(1, trimmed.size() - 2));
            s.header = raw;
            m_sections.append(s);
            continue;
        }
        Line line{raw, QString(), QString()};
        // The first "=" splits the line: "a=b=c" gives key "a" and value "b=c". A line such as
        // "=x" fails eq > 0 and is kept as text without a key.
        const qsizetype eq = trimmed.indexOf(u'=');
        if (!trimmed.isEmpty() && !isComment(trimmed) && eq > 0) {
            line.key = trimBlanks(QStringView(trimmed).left(eq));
            line.value = trimBlanks(QStringView(trimmed).mid(eq + 1));
        }
        m_sections.back().lines.append(line);
    }
}

IniFile::Section *IniFile::findSection(const QString &name) {
    const QString wanted = trimBlanks(name);
    // The hasHeader test keeps the preamble out of reach: keys above the first header survive a
    // rewrite but cannot be read or set by name.
    for (Section &s : m_sections)
        if (s.hasHeader && sameName(s.name, wanted))
            return &s;
    return nullptr;
}

const IniFile::Section *IniFile::findSection(const QString &name) const {
    return const_cast<IniFile *>(this)->findSection(name);
}

const IniFile::Line *IniFile::findLine(const QString &section, const QString &key) const {
    // Only the first section of that name is searched, so a key found only in a later repeat
    // counts as absent.
    const Section *s = findSection(section);
    if (!s)
        return nullptr;
    const QString wanted = trimBlanks(key);
    for (const Line &l : s->lines)
        if (!l.key.isEmpty() && sameName(l.key, wanted))
            return &l;
    return nullptr;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const {
    const Line *l = findLine(section, key);
    return l ? l->value : defaultValue;
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const {
    const Line *l = findLine(section, key);
    if (!l)
        return defaultValue;
    QString s = l->value;
    bool negative = false;
    // The sign comes off first so that it can stand before a hexadecimal prefix: "-$1F" gives -31.
    if (s.startsWith(u'-') || s.startsWith(u'+')) {
        negative = s.startsWith(u'-');
        s.remove(0, 1);
    }
    int base = 10;
    if (s.startsWith(u'$')) {
        base = 16;
        s.remove(0, 1);
    } else if (s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s.remove(0, 2);
    }
    // toLongLong accepts a sign of its own, so without this test "--5" would pass as 5.
    if (s.isEmpty() || !(s[0].isDigit() || (base == 16 && s[0].isLetter())))
        return defaultValue;
    bool ok = false;
    const qlonglong n = s.toLongLong(&ok, base);
    if (!ok)
        return defaultValue;
    // The range is checked in 64 bits after the sign is applied: -2147483648 fits an int, but
    // 2147483648 does not.
    const qlonglong v = negative ? -n : n;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return defaultValue;
    return static_cast<int>(v);
}

bool IniFile::readBool(const QString &section, const QString &key, bool defaultValue) const {
    // The default travels as 1 or 0, so text that is no integer, such as "yes", also yields the
    // default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value) {
    checkSection(section);
    checkKey(key);
    if (hasLineBreak(value))
        throw Exception(QStringLiteral("INI value of '%1' holds a line break").arg(key));
    const QString k = trimBlanks(key);
    const QString v = trimBlanks(value);
    Section *s = findSection(section);
    if (!s) {
        Section fresh;
        fresh.name = trimBlanks(section);
        fresh.header = u'[' + fresh.name + u']';
        m_sections.append(fresh);
        // Taken after the append, which may move the elements.
        s = &m_sections.back();
    }
    for (Line &l : s->lines) {
        if (!l.key.isEmpty() && sameName(l.key, k)) {
            // An equal value leaves m_modified alone, so rewriting the same settings does not mark
            // the file as changed.
            if (l.value == v)
                return;
            l.value = v;
            l.text = l.key + u'=' + v; // the key keeps its spelling in the file
            m_modified = true;
            return;
        }
    }
    // New keys go after the section's last key, before the blank lines and comments after it.
    qsizetype at = s->lines.size();
    // With the lines "a=1", "" and "; note", at falls from 3 to 1 and the new key lands right
    // below "a=1".
    while (at > 0 && s->lines[at - 1].key.isEmpty())
        --at;
    // The section has no key yet: the new one goes below the comments that directly follow the
    // header, and a blank line ends that run.
    if (at == 0) {
        while (at < s->lines.size() && isComment(trimBlanks(s->lines[at].text)))
            ++at;
    }
    s->lines.insert(at, Line{k + u'=' + v, k, v});
    m_modified = true;
}

void IniFile::writeInteger(const QString &section, const QString &key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value) {
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniFile::readSection(const QString &section) const {
    QStringList keys;
    if (const Section *s = findSection(section))
        for (const Line &l : s->lines)
            if (!l.key.isEmpty() && !keys.contains(l.key, Qt::CaseInsensitive))
                keys << l.key;
    return keys;
}

QStringList IniFile::readSections() const {
    QStringList names;
    for (const Section &s : m_sections)
        if (s.hasHeader && !names.contains(s.name, Qt::CaseInsensitive))
            names << s.name;
    return names;
}

QStringList IniFile::readSectionValues(const QString &section) const {
    QStringList lines;
    // readString returns the first match, so a repeated key appears once, with its first value.
    for (const QString &key : readSection(section))
        lines << key + u'=' + readString(section, key);
    return lines;
}

bool IniFile::sectionExists(const QString &section) const {
    return findSection(section);
}

bool IniFile::valueExists(const QString &section, const QString &key) const {
    return findLine(section, key);
}

void IniFile::eraseSection(const QString &section) {
    const QString wanted = trimBlanks(section);
    // If only the first were removed, a later repeat would become the one findSection returns.
    const auto removed = m_sections.removeIf(
        [&](const Section &s) { return s.hasHeader && sameName(s.name, wanted); });
    if (removed)
        m_modified = true;
}

void IniFile::deleteKey(const QString &section, const QString &key) {
    // Later sections of the same name are left as they are, since findLine does not look into
    // them.
    Section *s = findSection(section);
    if (!s)
        return;
    // Every copy goes, so that no older value shows up in its place.
    const QString wanted = trimBlanks(key);
    if (s->lines.removeIf(
            [&](const Line &l) { return !l.key.isEmpty() && sameName(l.key, wanted); }))
        m_modified = true;
}

void IniFile::updateFile() {
    QString text;
    for (const Section &s : m_sections) {
        if (s.hasHeader)
            text += s.header + m_eol;
        // A last line that had no line ending in the file gains one here.
        for (const Line &l : s.lines)
            text += l.text + m_eol;
    }
    QSaveFile file(m_fileName);
    QByteArray bytes = m_bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    bytes += text.toUtf8();
    // The chain stops at the first failure, so commit runs only after a complete write and the old
    // file stays in place until then. The exception also skips the reset of m_modified, which
    // keeps the changes marked as unwritten.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw InOutError(
            QStringLiteral("Cannot write file %1: %2").arg(m_fileName, file.errorString()));
    m_modified = false;
}

} // namespace platform
