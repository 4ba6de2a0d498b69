#include "Login.h"

#include "DataFrm2.h"
#include "Errors.h"
#include "Passwords.h"
#include "Registry.h"

void ConnectDatabase(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip)
{
    dm.openConnection(BuildConnectionParams(ip, dm.DatabaseName, login, password));
    dm.User_db.close();
    dm.User_db.open();
    dm.GlobalTable.close();
    dm.GlobalTable.open();
}

void DatabaseLogin(TDataForm2 &dm, const QString &login, const QString &password, const QString &ip,
                   bool createUser)
{
    IniFile &ini = dm.settings();
    ini.writeString(Keys::LoginUserName, login);
    ini.writeString(Keys::LoginPassword, ProtectSecret(password));
    ini.writeString(Keys::LoginIp, ip);
    dm.DatabaseName = ini.readString(Keys::LoginDataBase);

    dm.openConnection(BuildConnectionParams(ip, dm.DatabaseName, login, password));
    dm.User_db.close();
    dm.User_db.open();
    if (createUser && !dm.User_db.locate(QStringLiteral("UserName"), login)) {
        dm.User_db.append();
        dm.User_db.setValue(QStringLiteral("UserName"), login);
        dm.User_db.setValue(QStringLiteral("Password"), HashPassword(password));
        dm.User_db.setValue(QStringLiteral("Rights"), 5);
        dm.User_db.post();
    }
    dm.GlobalTable.close();
    dm.GlobalTable.open();
}

UserLoginResult UserLogin(TDataForm2 &dm, const QString &userName, const QString &password)
{
    if (!dm.User_db.isActive() || !dm.User_db.locate(QStringLiteral("UserName"), userName))
        return UserLoginResult::UnknownUser;
    if (!CheckPassword(password, dm.User_db.text(QStringLiteral("Password"))))
        return UserLoginResult::WrongPassword;
    const QString name = dm.User_db.text(QStringLiteral("UserName"));
    dm.LoginRights = static_cast<int>(dm.User_db.integer(QStringLiteral("Rights")));
    RegWriteValue(RegRoot::LocalMachine, kRegistryKey, QStringLiteral("LastLogin"), name, RegString);
    RegWriteValue(RegRoot::LocalMachine, kRegistryKey, QStringLiteral("LoggedIn"), name, RegString);
    dm.settings().writeString(Keys::LoginULogin, name);
    dm.LoginUserName = name;
    return UserLoginResult::LoggedIn;
}

QString LastLoginName()
{
    try {
        return RegReadValue(RegRoot::LocalMachine, QStringLiteral("\\Software\\VorpellPOS"),
                            QStringLiteral("LastLogin")).toString();
    } catch (const MostrelError &) {
        return QString();
    }
}

QString LogOut(TDataForm2 &dm)
{
    const QString last = LastLoginName();
    RegWriteValue(RegRoot::LocalMachine, kRegistryKey, QStringLiteral("LoggedIn"), QString(), RegString);
    dm.LoginRights = 0;
    return last;
}
