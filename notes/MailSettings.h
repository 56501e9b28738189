#pragma once

#include <QString>

namespace notes {

/// The five settings of section "CORREO" of the suite's text settings file
/// ("C:\TANDOR\Version\Textos.ini", under the suite folder).
struct MailSettings {
    QString server;           ///< "SERVIDOR": host name or address
    int port = 0;             ///< "PORT"
    bool useSsl = false;      ///< "USEASSL" "S": the connection goes through TLS
    bool useExchange = false; ///< "USEAEXCHANGE" "S": no login
    bool useTls = false;      ///< "USETLS" "S": explicit TLS (STARTTLS)

    /// The suite's settings file, as a path under the suite folder.
    static QString settingsFile();
    /// Reads the section; a missing file, section or key gives the default. A value that is
    /// there but cannot mean anything (a port that is no number from 0 to 65535, a flag other
    /// than "S" or "N") raises platform::Exception naming the key and the file.
    static MailSettings read(const QString &file);
};

} // namespace notes
