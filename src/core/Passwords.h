#pragma once
// User passwords (salted one-way hash in user_db.Password) and the remembered
// database password (protected, reversible only by the same user account).

#include <QString>

// Width of user_db.Password: an Argon2id string of libsodium is at most 127 characters.
inline constexpr int kPasswordColumnWidth = 128;

// Argon2id with a fresh random salt; the text carries salt and parameters.
QString HashPassword(const QString &password);
// True when the password hashes to the stored text with its salt. A stored text
// that is no hash of ours (empty, clear text, garbage) never matches.
bool CheckPassword(const QString &password, const QString &stored);

// Authenticated encryption under a random key kept in a file of the user's own
// (mode 0600); the result is Base64 text. Protecting empty text gives empty text.
QString ProtectSecret(const QString &clear);
// Raises SecretError when the text was changed, is not Base64, or was protected
// under another account (another key); never returns garbage.
QString UnprotectSecret(const QString &protectedText);

// Where the key lives: the user's configuration folder, "mostrel/secret.key".
QString SecretKeyPath();
// Tests and the run command point both programs at another key file.
void SetSecretKeyPath(const QString &path);
