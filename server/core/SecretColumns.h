#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstddef>

namespace server {

/// The columns whose values are stored encrypted (the endpoints' authentication secrets and the
/// users' mailbox passwords), and
/// their stored form: "gnz1:" + base64(nonce || XChaCha20-Poly1305 ciphertext), with
/// "TABLE.COLUMN" as associated data. The nonce is a keyed hash of the column and the plain
/// text, so one plain value always gives the same stored value: the update path can still find
/// a row by the original value of a secret column.
class SecretColumns {
public:
    static constexpr int KeySize = 32;

    /// A key of KeySize bytes; an empty key makes every encrypt and decrypt raise DatabaseError.
    explicit SecretColumns(const QByteArray &key = QByteArray());
    ~SecretColumns();
    SecretColumns(const SecretColumns &) = delete;
    SecretColumns &operator=(const SecretColumns &) = delete;

    bool hasKey() const { return m_hasKey; }
    /// A value that tells keys apart without revealing them (a keyed hash of a fixed text, in
    /// hex): the database keeps it so that a server given another key refuses to start.
    QByteArray keyCheck() const;
    /// The password the restricted database role of client text logs in with: derived from the
    /// key (a subkey of its own), in hex, so that every server holding the key file can log in
    /// and no other secret has to be kept.
    QByteArray clientLoginPassword() const;

    /// Whether the column of the table (compared without case) is stored encrypted.
    static bool isSecret(const QString &table, const QString &column);
    /// The secret columns of a table, as the schema names them.
    static QStringList secretColumns(const QString &table);
    /// Whether a stored text is in the encrypted form (of any version this server knows).
    static bool isStoredForm(const QString &stored);

    /// The stored form of a plain value; null and empty values stay null.
    QVariant encrypt(const QString &table, const QString &column, const QVariant &plain) const;
    /// The plain value of a stored text; raises DatabaseError naming the column when the text
    /// is not in the stored form or does not decrypt with this key.
    QByteArray decrypt(const QString &table, const QString &column, const char *stored,
                       std::size_t n) const;
    QString decrypt(const QString &table, const QString &column, const QString &stored) const;

private:
    unsigned char m_encKey[32];
    unsigned char m_nonceKey[32];
    unsigned char m_checkKey[32];
    unsigned char m_loginKey[32];
    bool m_hasKey = false;
};

} // namespace server
