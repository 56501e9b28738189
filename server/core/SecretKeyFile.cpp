/*
 * Finds, reads and, when needed, creates the file holding the server's master key. Loading checks
 * the open file's type, permissions and exact length before it returns the bytes. Creation writes
 * a complete temporary file, links it to the final name and then goes through the same loading
 * path, so a new key passes the same checks as an old one. Failures tied to the file are thrown
 * with its absolute path.
 */
#include "SecretKeyFile.h"

#include "SecretColumns.h"

#include "platform/core/Exception.h"

#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace server {

namespace {

QString shown(const QString &path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

// Reads the current errno, so it must run before another call can overwrite it.
QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

[[noreturn]] void refuse(const QString &path, const QString &why) {
    throw platform::Exception(QStringLiteral("The secret key file %1 %2").arg(shown(path), why));
}

} // namespace

QString SecretKeyFile::defaultPath() {
    const QString setting = qEnvironmentVariable("GNZELTO_SECRET_KEY_FILE");
    if (!setting.isEmpty())
        return setting;
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one, so the default doesn't depend on
    // the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/gnzelto/server-secret.key");
}

QByteArray SecretKeyFile::load(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            refuse(path, QStringLiteral("does not exist (gnzelto-server init creates it)"));
        refuse(path, QStringLiteral("cannot be read: %1").arg(errnoText()));
    }
    // fstat asks about the open descriptor, so the checks and the read concern the same file even
    // if the path is replaced meanwhile.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        refuse(path, QStringLiteral("is not a file"));
    }
    // Any group or other bit refuses the file: 0640 leaves 040 and fails, 0600 leaves 0 and
    // passes.
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        ::close(fd);
        refuse(path, QStringLiteral("may be read by other users (mode %1): allow its owner only "
                                    "(chmod 600)")
                         .arg(st.st_mode & 0777, 3, 8, QLatin1Char('0')));
    }
    // One byte more than a key, so that a longer file shows: it fills 33 bytes, and 33 is not 32.
    QByteArray key(SecretColumns::KeySize + 1, '\0');
    qsizetype got = 0;
    // read may return fewer bytes than asked, so it repeats until the buffer is full, the file
    // ends or an error other than EINTR occurs.
    while (got < key.size()) {
        const ssize_t n = ::read(fd, key.data() + got, std::size_t(key.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    ::close(fd);
    if (got != SecretColumns::KeySize) {
        sodium_memzero(key.data(), std::size_t(key.size()));
        refuse(path, QStringLiteral("is not a secret key (it must hold exactly %1 bytes)")
                         .arg(SecretColumns::KeySize));
    }
    key.resize(SecretColumns::KeySize);
    return key;
}

QByteArray SecretKeyFile::loadOrCreate(const QString &path, bool *created) {
    if (created)
        *created = false;
    if (QFileInfo::exists(path))
        return load(path);
    const QString dir = QFileInfo(path).absolutePath();
    if (!QFileInfo(dir).isDir()) {
        if (!QDir().mkpath(dir))
            refuse(path, QStringLiteral("cannot be created: the folder %1 cannot be made")
                             .arg(QDir::toNativeSeparators(dir)));
        // A folder made for the key is its owner's only; an existing one is left as it is.
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                       QFileDevice::ExeOwner);
    }
    // libsodium must be initialised before its random generator is used.
    if (sodium_init() < 0)
        throw platform::Exception(QStringLiteral("libsodium could not be initialised"));
    unsigned char key[SecretColumns::KeySize];
    randombytes_buf(key, sizeof key);
    // Written to a file of its own, then linked to the name: linking never replaces a key that
    // another process made meanwhile, and nobody sees a half-written key.
    QByteArray temp = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    // mkstemp writes the chosen name back into temp, which the link and unlink below rely on. The
    // file sits beside the target because a hard link can't cross file systems.
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        refuse(path, QStringLiteral("cannot be created: %1").arg(errnoText()));
    ::fchmod(fd, S_IRUSR | S_IWUSR);
    // The bytes must be complete and synced before the name is linked to them.
    bool ok = ::write(fd, key, sizeof key) == ssize_t(sizeof key) && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even after a failed write.
    ok = ::close(fd) == 0 && ok;
    sodium_memzero(key, sizeof key);
    // Kept in a variable because unlink may change errno; it is put back before the message is
    // built.
    int linkError = 0;
    if (ok && ::link(temp.constData(), QFile::encodeName(path).constData()) != 0)
        linkError = errno;
    ::unlink(temp.constData());
    if (!ok)
        refuse(path, QStringLiteral("cannot be written"));
    // EEXIST is no failure: another process linked its key first.
    if (linkError && linkError != EEXIST) {
        errno = linkError;
        refuse(path, QStringLiteral("cannot be created: %1").arg(errnoText()));
    }
    if (created && !linkError)
        *created = true;
    // Reading the file back, rather than returning the generated bytes, gives the process that
    // lost the race the winner's key.
    return load(path);
}

} // namespace server
