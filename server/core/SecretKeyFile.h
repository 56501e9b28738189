#pragma once

#include <QByteArray>
#include <QString>

namespace server {

/// The server's secret key: SecretColumns::KeySize random bytes in a file only its owner may
/// read. Every process on one database must use the same key file.
class SecretKeyFile {
public:
    /// GNZELTO_SECRET_KEY_FILE when set, else $XDG_CONFIG_HOME/gnzelto/server-secret.key
    /// (~/.config/... when XDG_CONFIG_HOME is unset).
    static QString defaultPath();
    /// The key of an existing file. Raises platform::Exception naming the file when it is
    /// missing, unreadable, readable by group or others, or not a key.
    static QByteArray load(const QString &path);
    /// load(), after creating the file with a new random key (mode 0600, its folder 0700) when
    /// there is none. Two processes creating it at once end with the same key.
    static QByteArray loadOrCreate(const QString &path, bool *created = nullptr);
};

} // namespace server
