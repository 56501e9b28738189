#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace platform {

/// An initialisation file ("[section]" headers, "key=value" lines) held in memory, as the
/// toolkit's memory INI file: reads come from memory, writes change memory and `updateFile`
/// writes the whole file atomically. Section and key names compare case-insensitively; keys and
/// values are trimmed of blanks; the first of repeated sections or keys is the one read and
/// written. Comments (";" or "#"), blank lines and the order of everything are kept on rewrite,
/// as are the file's line ending and a UTF-8 byte-order mark. Files are read as UTF-8, or as
/// Windows-1252 when they are not valid UTF-8, and written as UTF-8. A missing file reads empty.
class IniFile {
public:
    explicit IniFile(QString fileName);

    const QString &fileName() const noexcept { return m_fileName; }

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    /// Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int readInteger(const QString &section, const QString &key, int defaultValue = 0) const;
    /// An integer other than 0 is true (what `writeBool` writes: "1" and "0").
    bool readBool(const QString &section, const QString &key, bool defaultValue = false) const;

    /// Names and values must not hold line breaks, names no "=" (keys) or "]" (sections):
    /// such text raises Exception instead of changing the file's structure.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeBool(const QString &section, const QString &key, bool value);

    /// Keys of a section in file order.
    QStringList readSection(const QString &section) const;
    QStringList readSections() const;
    /// "key=value" lines of a section in file order.
    QStringList readSectionValues(const QString &section) const;
    bool sectionExists(const QString &section) const;
    bool valueExists(const QString &section, const QString &key) const;
    /// Removes every section of that name with its lines.
    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    bool isModified() const noexcept { return m_modified; }
    /// Writes the file (through a temporary file renamed over it); raises InOutError on failure.
    void updateFile();
    /// Rereads the file, dropping unwritten changes.
    void reload();

private:
    struct Line {
        QString text; // as in the file (key lines are rebuilt when written)
        QString key;  // empty for comments, blanks and lines without "="
        QString value;
    };
    struct Section {
        QString name;
        bool hasHeader = true; // false for the lines before the first header
        QString header;
        QList<Line> lines;
    };

    Section *findSection(const QString &name);
    const Section *findSection(const QString &name) const;
    const Line *findLine(const QString &section, const QString &key) const;

    QString m_fileName;
    QList<Section> m_sections;
    QString m_eol = QStringLiteral("\n");
    bool m_bom = false;
    bool m_modified = false;
};

} // namespace platform
