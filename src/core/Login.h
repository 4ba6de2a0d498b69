#pragma once
// The two logins of the point of sale: to the database server (remembered in the
// settings file) and as a user of the program (checked against user_db).

#include <QString>

class TDataForm2;

inline const QString kRegistryKey = QStringLiteral("\\Software\\VorpellPOS\\");

// Connects with the given login and opens the user and counter datasets.
// Raises DatabaseError (server's text) when the connection fails.
void ConnectDatabase(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip);

// The database-login box: remembers the login in the settings file (also when the
// connection then fails), connects, and with createUser adds an administrator of
// that name and password unless a user of exactly that name exists.
void DatabaseLogin(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip,
                   bool createUser);

enum class UserLoginResult { LoggedIn, UnknownUser, WrongPassword };

// Finds the user by exact name, checks the password against the stored hash, and
// on success sets the session's rights and name, the registry values and ULogin.
UserLoginResult UserLogin(TDataForm2 &dm, const QString &userName, const QString &password);

// Logs out: LoggedIn emptied, rights 0. Returns the last login name for the box
// (empty when the registry cannot be read).
QString LogOut(TDataForm2 &dm);

// The registry's LastLogin, or empty text when it cannot be read.
QString LastLoginName();
