/*
 * Checks the two ways secrets are stored: one-way Argon2id hashes for user passwords, and
 * reversible protection with a key file for a secret the program must read back. The hash tests
 * need no setup. The others first point the key path into a temporary folder, since that path is
 * shared by the whole process.
 */
#include "core/Errors.h"
#include "core/Passwords.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

TEST(HashPassword, RoundTripFreshSaltAndFitsTheColumn)
{
    const QString a = HashPassword(QStringLiteral("s3cret"));
    const QString b = HashPassword(QStringLiteral("s3cret"));
    EXPECT_NE(a, b); // a fresh salt every time
    // Strictly shorter than the column, so that a stored hash is not cut off.
    EXPECT_LT(a.size(), kPasswordColumnWidth);
    EXPECT_TRUE(a.startsWith(QStringLiteral("$argon2id$")));
    EXPECT_TRUE(CheckPassword(QStringLiteral("s3cret"), a));
    EXPECT_TRUE(CheckPassword(QStringLiteral("s3cret"), b));
    EXPECT_FALSE(CheckPassword(QStringLiteral("S3cret"), a));
    EXPECT_FALSE(CheckPassword(QString(), a));
    // An empty password is hashed like any other and still has to be given as empty to match.
    const QString empty = HashPassword(QString());
    EXPECT_TRUE(CheckPassword(QString(), empty));
    const QString unicode = HashPassword(QStringLiteral("pässwörd €"));
    EXPECT_TRUE(CheckPassword(QStringLiteral("pässwörd €"), unicode));
}

// Text that is not a valid hash gives false, not an exception. Empty against empty fails as well,
// so a user without a stored hash cannot get in with an empty password.
TEST(CheckPassword, StoredTextThatIsNoHashNeverMatches)
{
    EXPECT_FALSE(CheckPassword(QStringLiteral("admin"), QStringLiteral("admin"))); // clear text in the column
    EXPECT_FALSE(CheckPassword(QString(), QString()));
    EXPECT_FALSE(CheckPassword(QStringLiteral("x"), QStringLiteral("$argon2id$garbage")));
}

class SecretTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The folders in this path do not exist yet, so the code that writes the key has to create
    // them. dir must be declared first because the path is built from it.
    QString keyFile = dir.filePath(QStringLiteral("cfg/mostrel/secret.key"));
    void SetUp() override { SetSecretKeyPath(keyFile); }
    void TearDown() override { SetSecretKeyPath(QString()); }
};

TEST_F(SecretTest, RoundTripWithAPrivateKeyFile)
{
    const QString p = ProtectSecret(QStringLiteral("db;pass=word"));
    EXPECT_NE(p, QStringLiteral("db;pass=word"));
    EXPECT_FALSE(p.contains(QStringLiteral("pass")));
    EXPECT_EQ(UnprotectSecret(p), QStringLiteral("db;pass=word"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    // Only the owner may read or write the key.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(ProtectSecret(QStringLiteral("x")), ProtectSecret(QStringLiteral("x"))); // fresh nonce
    // Empty text passes through unchanged both ways, so an unset password stays recognisable as
    // empty.
    EXPECT_EQ(ProtectSecret(QString()), QString());
    EXPECT_EQ(UnprotectSecret(QString()), QString());
}

TEST_F(SecretTest, TamperedOrForeignTextFailsClearly)
{
    const QString p = ProtectSecret(QStringLiteral("password"));
    QByteArray bytes = QByteArray::fromBase64(p.toLatin1());
    // Flips one bit and encodes again, so the text is still valid base64 and the failure has to
    // come from checking the content.
    bytes[bytes.size() - 1] = static_cast<char>(bytes[bytes.size() - 1] ^ 1);
    EXPECT_THROW(UnprotectSecret(QString::fromLatin1(bytes.toBase64())), SecretError);
    EXPECT_THROW(UnprotectSecret(QStringLiteral("not base64 !!")), SecretError);
    EXPECT_THROW(UnprotectSecret(QStringLiteral("AAAA")), SecretError);

    // Protected under another account: another key file.
    SetSecretKeyPath(dir.filePath(QStringLiteral("other/secret.key")));
    // Creates the second key. Without it the next call would fail for a missing key and not for a
    // wrong one.
    ProtectSecret(QStringLiteral("makes the other key"));
    try {
        UnprotectSecret(p);
        FAIL() << "a text protected under another key must not be read";
    } catch (const SecretError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("another user account")));
    }
}

TEST_F(SecretTest, MissingKeyIsAnErrorNotAnEmptyPassword)
{
    const QString p = ProtectSecret(QStringLiteral("password"));
    // With the key gone the stored text is unreadable, and the caller must learn that instead of
    // going on with an empty password.
    QFile::remove(keyFile);
    EXPECT_THROW(UnprotectSecret(p), SecretError);
}

} // namespace
