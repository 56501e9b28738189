// The INI reader: what a file reads as (sections, keys, values) survives a write of one value
// and the rewrite of the file, and every name it lists is found again.
#include "FuzzSupport.h"

#include "platform/core/Exception.h"
#include "platform/core/IniFile.h"
#include "platform/core/TextUtils.h"

#include <QFile>
#include <QList>
#include <QPair>
#include <QTemporaryDir>

#include <cstdint>
#include <string_view>

using fuzzsupport::violated;

namespace {

using Snapshot = QList<QPair<QString, QStringList>>; // section, its "key=value" lines

Snapshot snapshot(const platform::IniFile &ini, std::string_view input) {
    Snapshot out;
    for (const QString &section : ini.readSections()) {
        if (!ini.sectionExists(section))
            violated("a listed section is not found", input);
        for (const QString &key : ini.readSection(section))
            if (!ini.valueExists(section, key))
                violated("a listed key is not found", input);
        out.append({section.toLower(), ini.readSectionValues(section)});
    }
    return out;
}

QString filePath() {
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("fuzz.ini"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const QString path = filePath();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()))
            std::abort();
    }
    platform::IniFile ini(path);
    (void)snapshot(ini, bytes);

    // One value written: into the file's first section when its name is a valid one.
    const QStringList sections = ini.readSections();
    const QString value = QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                              .section(u'\n', 0, 0)
                              .section(u'\r', 0, 0);
    QString section = QStringLiteral("Fuzz");
    const QString key = QStringLiteral("Clave");
    try {
        if (!sections.isEmpty())
            ini.writeString(sections.front(), key, value), section = sections.front();
        else
            ini.writeString(section, key, value);
    } catch (const platform::Exception &) {
        ini.writeString(section, key, value);
    }
    if (ini.readString(section, key) != platform::trim(value))
        violated("the value written does not read back", bytes);
    const Snapshot before = snapshot(ini, bytes);

    ini.updateFile();
    const platform::IniFile reread(path);
    if (snapshot(reread, bytes) != before)
        violated("the file read back differs from what was written", bytes);
    return 0;
}
