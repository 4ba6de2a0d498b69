#pragma once
// The two logins of the point of sale: to the database server (remembered in the
// settings file) and as a user of the program (checked against user_db).

#include "Errors.h"
#include "Refusal.h"

#include <QString>

class TDataForm2;

// Why a database login did not finish. Only a failed connection is told as one;
// a schema the program cannot use and a refused first user say so themselves.
class LoginError : public MostrelError {
public:
    enum class Stage {
        Connect,    // the server, the login or the database name
        Schema,     // connected, but the tables are missing or of an older shape
        CreateUser, // "Create User": the server refused the new user row
    };
    LoginError(Stage stage, const QString &message, const QString &serverText)
        : MostrelError(message), m_stage(stage), m_serverText(serverText) {}
    Stage stage() const { return m_stage; }
    // The server's own words, for the error report.
    const QString &serverText() const { return m_serverText; }

private:
    Stage m_stage;
    QString m_serverText;
};

inline const QString kRegistryKey = QStringLiteral("\\Software\\VorpellPOS\\");

// Connects with the given login and opens the user and counter datasets.
// Raises LoginError: Connect when the connection fails, Schema when the tables
// cannot be read.
void ConnectDatabase(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip);

// The database-login box: remembers the login in the settings file (also when the
// connection then fails), connects, and with createUser adds an administrator of
// that name and password unless a user of exactly that name exists. Raises
// LoginError (Connect, Schema or CreateUser), or FileError for the settings file.
void DatabaseLogin(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip,
                   bool createUser);

inline const QString kUserNameNotCorrect = QStringLiteral("User Name not correct!");
inline const QString kPasswordNotCorrect = QStringLiteral("Password not Correct!");

// Finds the user by exact name, checks the password against the stored hash, and
// on success sets the session's rights and name, the registry values and ULogin.
// Refused with kUserNameNotCorrect or kPasswordNotCorrect; nothing changes then.
Refusable<> UserLogin(TDataForm2 &dm, const QString &userName, const QString &password);

// Logs out: LoggedIn emptied, rights 0. Returns the last login name for the box
// (empty when the registry cannot be read).
QString LogOut(TDataForm2 &dm);

// The registry's LastLogin, or empty text when it cannot be read.
QString LastLoginName();
