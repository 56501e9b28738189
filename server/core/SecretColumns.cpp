/*
 * Turns the plain values of a fixed set of table columns into a self-describing encrypted text and
 * back, using subkeys derived once from a single master key. The constructor derives them and the
 * destructor wipes them; in between they don't change, so the const methods share only fixed
 * state. Encryption hashes column and text into a nonce, seals the text and prepends the nonce,
 * and decryption takes the same layout apart and lets the authentication tag decide. Column
 * lookups are static and need no key.
 */
#include "SecretColumns.h"

#include "platform/core/Exception.h"

#include <sodium.h>

#include <cstring>

namespace server {

namespace {

// Marks a stored value and is compared byte for byte, so changing it makes every value already
// stored unreadable. Its size leaves out the closing NUL: 5 bytes.
constexpr char kPrefix[] = "gnz1:";
constexpr std::size_t kPrefixSize = sizeof kPrefix - 1;
// A KDF context is exactly 8 bytes; the extra array element only holds the literal's NUL.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "gnsecret";
constexpr char kLoginContext[crypto_kdf_CONTEXTBYTES + 1] = "gnclogin";
constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

struct Secret {
    const char *table;
    const char *column;
};
// Both column lookups read this table. A column added here is reported as secret at once, while
// decrypt still rejects values in it that lack the prefix.
constexpr Secret kSecrets[] = {
    {"GN_ZELTO", "AUT_PASS"}, {"GN_ZELTO", "AUT_TOKN"}, {"GN_USUAR", "PAS_MBOX"}};

// Upper case makes the result independent of how the caller spells the names: gn_zelto and
// aut_pass give "GN_ZELTO.AUT_PASS". The bytes enter both nonce and tag, so another format would
// make existing values fail to decrypt.
QByteArray associatedData(const QString &table, const QString &column) {
    return (table.toUpper() + QLatin1Char('.') + column.toUpper()).toUtf8();
}

[[noreturn]] void fail(const QString &table, const QString &column, const QString &why) {
    throw platform::DatabaseError(
        QStringLiteral("The stored value of %1.%2 %3").arg(table.toUpper(), column.toUpper(), why));
}

} // namespace

// The subkeys are zeroed before any early return or throw, so they never hold indeterminate bytes;
// with an empty key m_hasKey stays false and the methods that need a key throw.
SecretColumns::SecretColumns(const QByteArray &key) {
    std::memset(m_encKey, 0, sizeof m_encKey);
    std::memset(m_nonceKey, 0, sizeof m_nonceKey);
    std::memset(m_checkKey, 0, sizeof m_checkKey);
    std::memset(m_loginKey, 0, sizeof m_loginKey);
    if (key.isEmpty())
        return;
    if (key.size() != KeySize)
        throw platform::Exception(QStringLiteral("The secret key must have %1 bytes, not %2")
                                      .arg(KeySize)
                                      .arg(key.size()));
    if (sodium_init() < 0)
        throw platform::Exception(QStringLiteral("libsodium could not be initialised"));
    const auto *master = reinterpret_cast<const unsigned char *>(key.constData());
    // Each purpose gets its own subkey, told apart by number and context. The login key reuses
    // number 1 and differs from the encryption key only through its context, so neither may be
    // changed alone.
    crypto_kdf_derive_from_key(m_encKey, sizeof m_encKey, 1, kContext, master);
    crypto_kdf_derive_from_key(m_nonceKey, sizeof m_nonceKey, 2, kContext, master);
    crypto_kdf_derive_from_key(m_checkKey, sizeof m_checkKey, 3, kContext, master);
    crypto_kdf_derive_from_key(m_loginKey, sizeof m_loginKey, 1, kLoginContext, master);
    m_hasKey = true;
}

// Hashes the fixed label under the check subkey, giving 32 bytes or 64 hex digits. Another label
// would change the result for an unchanged key.
QByteArray SecretColumns::keyCheck() const {
    if (!m_hasKey)
        throw platform::DatabaseError(QStringLiteral("No secret key is loaded"));
    static constexpr char kLabel[] = "gnzelto secret key check";
    unsigned char out[32];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char *>(kLabel),
                       sizeof kLabel - 1, m_checkKey, sizeof m_checkKey);
    return QByteArray(reinterpret_cast<const char *>(out), sizeof out).toHex();
}

QByteArray SecretColumns::clientLoginPassword() const {
    if (!m_hasKey)
        throw platform::DatabaseError(QStringLiteral("No secret key is loaded"));
    return QByteArray(reinterpret_cast<const char *>(m_loginKey), sizeof m_loginKey).toHex();
}

SecretColumns::~SecretColumns() {
    // sodium_memzero is used because a plain memset before the object's end may be optimised away.
    sodium_memzero(m_encKey, sizeof m_encKey);
    sodium_memzero(m_nonceKey, sizeof m_nonceKey);
    sodium_memzero(m_checkKey, sizeof m_checkKey);
    sodium_memzero(m_loginKey, sizeof m_loginKey);
}

bool SecretColumns::isSecret(const QString &table, const QString &column) {
    for (const Secret &s : kSecrets)
        if (table.compare(QLatin1String(s.table), Qt::CaseInsensitive) == 0 &&
            column.compare(QLatin1String(s.column), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QStringList SecretColumns::secretColumns(const QString &table) {
    QStringList l;
    for (const Secret &s : kSecrets)
        if (table.compare(QLatin1String(s.table), Qt::CaseInsensitive) == 0)
            l << QString::fromLatin1(s.column);
    return l;
}

// Looks at the prefix only; a text that passes can still fail in decrypt.
bool SecretColumns::isStoredForm(const QString &stored) {
    return stored.startsWith(QLatin1String(kPrefix));
}

QVariant SecretColumns::encrypt(const QString &table, const QString &column,
                                const QVariant &plain) const {
    if (plain.isNull())
        return QVariant();
    const QByteArray text = plain.toString().toUtf8();
    // Tested before the key, so null and empty values can be stored even when no key is loaded.
    if (text.isEmpty())
        return QVariant();
    if (!m_hasKey)
        throw platform::DatabaseError(QStringLiteral("No secret key is set: %1.%2 cannot be stored")
                                          .arg(table.toUpper(), column.toUpper()));
    const QByteArray ad = associatedData(table, column);
    unsigned char nonce[kNonce];
    {
        // The nonce is a keyed hash of the column and the plain text (deterministic).
        crypto_generichash_state st;
        crypto_generichash_init(&st, m_nonceKey, sizeof m_nonceKey, kNonce);
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(ad.constData()),
                                  std::size_t(ad.size()));
        // The zero byte separates column from text. Without it, "T.A" with "BC" and "T.AB" with
        // "C" would feed the hash the same bytes.
        const unsigned char zero = 0;
        crypto_generichash_update(&st, &zero, 1);
        crypto_generichash_update(&st, reinterpret_cast<const unsigned char *>(text.constData()),
                                  std::size_t(text.size()));
        crypto_generichash_final(&st, nonce, kNonce);
    }
    // Nonce, ciphertext and tag lie in one buffer: 8 bytes of text take 24 + 8 + 16 = 48, which is
    // 64 base64 characters and 69 with the prefix.
    QByteArray raw(qsizetype(kNonce + std::size_t(text.size()) + kTag), Qt::Uninitialized);
    auto *out = reinterpret_cast<unsigned char *>(raw.data());
    std::memcpy(out, nonce, kNonce);
    unsigned long long clen = 0;
    // The associated data is authenticated but not stored, so decrypt must rebuild it from the
    // same table and column.
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out + kNonce, &clen, reinterpret_cast<const unsigned char *>(text.constData()),
        std::size_t(text.size()), reinterpret_cast<const unsigned char *>(ad.constData()),
        std::size_t(ad.size()), nullptr, nonce, m_encKey);
    return QVariant(QString::fromLatin1(kPrefix) + QString::fromLatin1(raw.toBase64()));
}

QByteArray SecretColumns::decrypt(const QString &table, const QString &column, const char *stored,
                                  std::size_t n) const {
    // The length test comes first so that memcmp never reads past a short value. The prefix is
    // checked before the key, so an unencrypted value is reported as such even without a key.
    if (n < kPrefixSize || std::memcmp(stored, kPrefix, kPrefixSize) != 0)
        fail(table, column, QStringLiteral("is not encrypted (run gnzelto-server init)"));
    if (!m_hasKey)
        fail(table, column, QStringLiteral("cannot be read: no secret key is set"));
    const auto decoded =
        QByteArray::fromBase64Encoding(QByteArray(stored + kPrefixSize, qsizetype(n - kPrefixSize)),
                                       QByteArray::AbortOnBase64DecodingErrors);
    // At least 40 bytes are required, which also keeps the size subtractions below from wrapping
    // around.
    if (!decoded || std::size_t(decoded.decoded.size()) < kNonce + kTag)
        fail(table, column, QStringLiteral("is damaged"));
    const QByteArray &raw = decoded.decoded;
    const auto *in = reinterpret_cast<const unsigned char *>(raw.constData());
    const QByteArray ad = associatedData(table, column);
    QByteArray plain(qsizetype(std::size_t(raw.size()) - kNonce - kTag), Qt::Uninitialized);
    unsigned long long plen = 0;
    // The nonce is read from the front of the buffer. A changed byte, another key or a value
    // copied from a different column fails the tag check, and no plain text is returned.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &plen, nullptr, in + kNonce,
            std::size_t(raw.size()) - kNonce,
            reinterpret_cast<const unsigned char *>(ad.constData()), std::size_t(ad.size()), in,
            m_encKey) != 0)
        fail(table, column,
             QStringLiteral("does not decrypt with this server's secret key (another key, or "
                            "damaged)"));
    plain.resize(qsizetype(plen));
    return plain;
}

// Converts to UTF-8 and hands over to the byte overload, so both apply the same checks.
QString SecretColumns::decrypt(const QString &table, const QString &column,
                               const QString &stored) const {
    const QByteArray s = stored.toUtf8();
    return QString::fromUtf8(decrypt(table, column, s.constData(), std::size_t(s.size())));
}

} // namespace server
