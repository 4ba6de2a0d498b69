/*
 * Carries out the database login and the program user's login on the shared TDataForm2. The
 * database side connects with the name in dm.DatabaseName, then opens User_db and GlobalTable,
 * turning database errors into a LoginError that tells the stage. UserLogin searches the open
 * User_db, so a database login has to come first; it sets the rights and the LoggedIn value that
 * LogOut clears.
 */
#include "Login.h"

#include "DataFrm2.h"
#include "Errors.h"
#include "Passwords.h"
#include "Registry.h"

namespace {

// Uses dm.DatabaseName as it stands, so callers must have set it before.
void connectOnly(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip)
{
    try {
        dm.openConnection(BuildConnectionParams(ip, dm.DatabaseName, login, password));
    } catch (const DatabaseError &e) {
        throw LoginError(LoginError::Stage::Connect, e.message(), e.message());
    }
}

// Opens a dataset the login needs; a refusal now is the schema's, not the connection's.
void openForLogin(TDataForm2 &dm, Dataset &ds)
{
    try {
        // Closed first, so that a dataset left open is read afresh over the new connection.
        ds.close();
        ds.open();
    } catch (const DatabaseError &e) {
        throw LoginError(LoginError::Stage::Schema,
                         QStringLiteral("Connected, but the database \"%1\" cannot be used by this version of the "
                                        "program (a table is missing or of an older shape). Run dbsetup to bring it "
                                        "up to date.").arg(dm.DatabaseName),
                         e.message());
    }
}

} // namespace

// Leaves the settings file alone, unlike DatabaseLogin.
void ConnectDatabase(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip)
{
    connectOnly(dm, login, password, ip);
    openForLogin(dm, dm.User_db);
    openForLogin(dm, dm.GlobalTable);
}

void DatabaseLogin(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip,
                   bool createUser)
{
    IniFile &ini = dm.settings();
    // Saved before connecting, so the login is remembered even when the connection fails.
    ini.writeString(Keys::LoginUserName, login);
    ini.writeString(Keys::LoginPassword, ProtectSecret(password));
    ini.writeString(Keys::LoginIp, ip);
    // Must come before connectOnly, which connects to this database.
    dm.DatabaseName = ini.readString(Keys::LoginDataBase);

    connectOnly(dm, login, password, ip);
    openForLogin(dm, dm.User_db);
    // An existing user keeps the password and rights already stored.
    if (createUser && !dm.User_db.locate(QStringLiteral("UserName"), login)) {
        try {
            dm.User_db.append();
            dm.User_db.setValue(QStringLiteral("UserName"), login);
            // Stored as a hash, which CheckPassword tests at login. The settings file gets
            // ProtectSecret instead, because that password must be recovered to connect again.
            dm.User_db.setValue(QStringLiteral("Password"), HashPassword(password));
            dm.User_db.setValue(QStringLiteral("Rights"), 5);
            dm.User_db.post();
        } catch (const MostrelError &e) {
            // A failed post can leave the new row pending; cancelling drops it so the dataset is
            // not stuck in insert state.
            if (dm.User_db.state() == Dataset::State::Insert)
                dm.User_db.cancel();
            throw LoginError(LoginError::Stage::CreateUser,
                             QStringLiteral("Connected, but the user \"%1\" could not be added.").arg(login), e.message());
        }
    }
    openForLogin(dm, dm.GlobalTable);
}

Refusable<> UserLogin(TDataForm2 &dm, const QString &userName, const QString &password)
{
    // Without an open user table the login is refused like an unknown name.
    if (!dm.User_db.isActive() || !dm.User_db.locate(QStringLiteral("UserName"), userName))
        return Refusal{kUserNameNotCorrect};
    // Reads the row that locate has just made current, as do the name and rights below.
    if (!CheckPassword(password, dm.User_db.text(QStringLiteral("Password"))))
        return Refusal{kPasswordNotCorrect};
    const QString name = dm.User_db.text(QStringLiteral("UserName"));
    dm.LoginRights = static_cast<int>(dm.User_db.integer(QStringLiteral("Rights")));
    RegWriteValue(RegRoot::LocalMachine, kRegistryKey, QStringLiteral("LastLogin"), name, RegString);
    RegWriteValue(RegRoot::LocalMachine, kRegistryKey, QStringLiteral("LoggedIn"), name, RegString);
    dm.settings().writeString(Keys::LoginULogin, name);
    dm.LoginUserName = name;
    return {};
}

QString LastLoginName()
{
    try {
        return RegReadValue(RegRoot::LocalMachine, QStringLiteral("\\Software\\VorpellPOS"),
                            QStringLiteral("LastLogin")).toString();
    } catch (const MostrelError &) {
        // The name only fills in the login box, so an unreadable registry must not stop the
        // program.
        return QString();
    }
}

QString LogOut(TDataForm2 &dm)
{
    const QString last = LastLoginName();
    // LastLogin stays, so the next login can offer the name again.
    RegWriteValue(RegRoot::LocalMachine, kRegistryKey, QStringLiteral("LoggedIn"), QString(), RegString);
    dm.LoginRights = 0;
    return last;
}
