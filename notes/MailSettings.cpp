/*
 * Turns the CORREO section of the suite's text settings file into a MailSettings value. The keys
 * are read one after another through one IniFile, and the first value that makes no sense leaves
 * through garbage as an exception, so a caller gets a full set or none.
 */
#include "MailSettings.h"

#include "platform/core/Exception.h"
#include "platform/core/IniFile.h"
#include "platform/core/SuitePaths.h"

namespace notes {

namespace {

const QString kSection = QStringLiteral("CORREO");

[[noreturn]] void garbage(const QString &file, const QString &key, const QString &value,
                          const QString &expected) {
    throw platform::Exception(
        QStringLiteral("El valor \"%1\" de %2 en la sección [CORREO] de \"%3\" no es válido: %4")
            .arg(value, key, file, expected));
}

// Outer blanks and letter case do not matter, so " s " gives true. A missing or empty key counts
// as N, and a value such as "1" ends in garbage.
bool flag(const platform::IniFile &ini, const QString &key) {
    const QString v = ini.readString(kSection, key).trimmed();
    if (v.isEmpty() || v.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
        return false;
    if (v.compare(QLatin1String("S"), Qt::CaseInsensitive) == 0)
        return true;
    garbage(ini.fileName(), key, v, QStringLiteral("se espera S o N"));
}

} // namespace

QString MailSettings::settingsFile() {
    return platform::SuitePaths::map(QStringLiteral("C:\\TANDOR\\Version\\Textos.ini"));
}

MailSettings MailSettings::read(const QString &file) {
    const platform::IniFile ini(file);
    MailSettings s;
    s.server = ini.readString(kSection, QStringLiteral("SERVIDOR")).trimmed();
    const QString port = ini.readString(kSection, QStringLiteral("PORT")).trimmed();
    if (!port.isEmpty()) {
        bool ok = false;
        // toInt gives 0 for text that is no number, so ok is what tells "abc" from a real "0".
        s.port = port.toInt(&ok);
        if (!ok || s.port < 0 || s.port > 65535)
            garbage(file, QStringLiteral("PORT"), port,
                    QStringLiteral("se espera un número de puerto de 0 a 65535"));
    }
    s.useSsl = flag(ini, QStringLiteral("USEASSL"));
    s.useExchange = flag(ini, QStringLiteral("USEAEXCHANGE"));
    s.useTls = flag(ini, QStringLiteral("USETLS"));
    return s;
}

} // namespace notes
