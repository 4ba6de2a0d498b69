/*
 * Hashes and checks user passwords with libsodium, and encrypts the remembered database password
 * under a key held in a file. The two halves share only the library's initialisation.
 * ProtectSecret makes the key file on first use, UnprotectSecret only reads it, so text protected
 * under a lost or replaced key cannot be recovered. The key is read anew for each call and wiped
 * from memory after use.
 */
#include "Passwords.h"

#include "Errors.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every function that calls libsodium goes through here first. If the initialisation throws,
// call_once does not count it as done and the next call tries again.
void ensureSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw MostrelError(QStringLiteral("The cryptography library could not be initialised."));
    });
}

// Kept inside a function so that it exists on first use, whatever order the program's static
// objects are built in.
QString &keyPathOverride()
{
    static QString path;
    return path;
}

QString secretErrorText()
{
    return QStringLiteral("The remembered database password cannot be read: it was changed, "
                          "or it was protected under another user account. Log in to the database again.");
}

// Reads the key, creating it (0600, in a 0700 folder) when asked and missing.
QByteArray loadKey(bool create)
{
    const QString path = SecretKeyPath();
    const QByteArray native = QFile::encodeName(path);
    int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    // Only a missing file leads to a new key. Any other failure, such as a refused permission,
    // must not, because a new key would make everything protected so far unreadable.
    if (fd < 0 && errno == ENOENT && create) {
        // mkpath leaves the folder's permissions to the process's defaults, so they are narrowed
        // straight after.
        QDir().mkpath(QFileInfo(path).absolutePath());
        ::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0700);
        // O_EXCL lets just one process create the file and never overwrites an existing key.
        fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            unsigned char key[crypto_secretbox_KEYBYTES];
            crypto_secretbox_keygen(key);
            const bool ok = ::write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key);
            sodium_memzero(key, sizeof key);
            ::close(fd);
            if (!ok)
                throw FileError(QStringLiteral("Cannot write the key file \"%1\".").arg(path));
        }
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC); // also when another process won the race
    }
    if (fd < 0) {
        // When reading, a key that cannot be opened means the password must be entered again; when
        // protecting, it is a file problem and the message gives the system's reason.
        if (!create)
            throw SecretError(secretErrorText());
        throw FileError(QStringLiteral("Cannot open the key file \"%1\": %2")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    // One byte more than a key, so a file that is too long shows up as well: with a 32-byte key,
    // reading 33 bytes is refused just like reading 31.
    QByteArray key(crypto_secretbox_KEYBYTES + 1, '\0');
    const ssize_t got = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (got != crypto_secretbox_KEYBYTES)
        throw SecretError(QStringLiteral("The key file \"%1\" is damaged.").arg(path));
    key.truncate(crypto_secretbox_KEYBYTES);
    return key;
}

} // namespace

QString SecretKeyPath()
{
    if (!keyPathOverride().isEmpty())
        return keyPathOverride();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/mostrel/secret.key");
}

// An empty path brings the default back. The path is a plain shared variable without a lock, so
// set it before other threads use secrets.
void SetSecretKeyPath(const QString &path)
{
    keyPathOverride() = path;
}

QString HashPassword(const QString &password)
{
    ensureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The cost limits are written into the result, so changing them here affects new hashes only;
    // stored ones are still checked with their own.
    if (crypto_pwhash_str(out, pw.constData(), static_cast<unsigned long long>(pw.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw MostrelError(QStringLiteral("Not enough memory to hash the password."));
    return QString::fromLatin1(out);
}

bool CheckPassword(const QString &password, const QString &stored)
{
    ensureSodium();
    // The library's longest string, with its closing zero, fills crypto_pwhash_STRBYTES, so
    // anything as long as that cannot be a hash. These cheap tests turn away foreign text before
    // the costly check.
    const QByteArray hash = stored.toLatin1();
    if (stored.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES
        || !stored.startsWith(QLatin1String(crypto_pwhash_STRPREFIX)))
        return false;
    const QByteArray pw = password.toUtf8();
    return crypto_pwhash_str_verify(hash.constData(), pw.constData(),
                                    static_cast<unsigned long long>(pw.size())) == 0;
}

QString ProtectSecret(const QString &clear)
{
    if (clear.isEmpty())
        return QString();
    ensureSodium();
    QByteArray key = loadKey(true);
    const QByteArray msg = clear.toUtf8();
    // The layout is nonce, authentication code, then cipher text. Three bytes of clear text give
    // 24 + 16 + 3 = 43 bytes, or 60 characters of Base64.
    QByteArray box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), '\0');
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A nonce must not repeat under one key. Being drawn afresh, it also makes the same password
    // give different text each time.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(msg.constData()),
                          static_cast<unsigned long long>(msg.size()), nonce,
                          reinterpret_cast<const unsigned char *>(key.constData()));
    sodium_memzero(key.data(), key.size());
    return QString::fromLatin1(box.toBase64());
}

QString UnprotectSecret(const QString &protectedText)
{
    if (protectedText.isEmpty())
        return QString();
    ensureSodium();
    const auto decoded = QByteArray::fromBase64Encoding(protectedText.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray box = decoded.decoded;
    // Anything shorter than nonce and authentication code together would make the lengths below
    // negative.
    if (!decoded || box.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        throw SecretError(secretErrorText());
    QByteArray key = loadKey(false);
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    // This length still includes the authentication code: of 43 bytes, 19 remain here and 3 are
    // clear text.
    const qsizetype cipherLen = box.size() - crypto_secretbox_NONCEBYTES;
    QByteArray clear(cipherLen - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(clear.data()),
                                              nonce + crypto_secretbox_NONCEBYTES,
                                              static_cast<unsigned long long>(cipherLen), nonce,
                                              reinterpret_cast<const unsigned char *>(key.constData()));
    // Wiped before the result is looked at, so the failing path clears the key too.
    sodium_memzero(key.data(), key.size());
    if (rc != 0)
        throw SecretError(secretErrorText());
    return QString::fromUtf8(clear);
}
