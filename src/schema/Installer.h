#pragma once
// What the installer does when "Install Database" is pressed, with or without its
// window: create the schema when it is missing (tables, the settings file's Login
// section, the first user), then run the missing migrations.

#include "core/Errors.h"

#include <QList>
#include <QString>

class Prompt;

inline const QString kConnectFailedMessage =
    QStringLiteral("Unable to connect to MySQL, make sure the detail is correct!");

struct InstallRequest {
    QString login;        // MySQL administrator; also the first program user
    QString password;     // never stored in clear: protected in the settings, hashed in user_db
    QString schema;       // database name as typed
    QString ip;           // server address
    QString settingsPath; // the vorpellPOS.ini to write when the schema is created
};

struct InstallOutcome {
    bool created = false;  // the schema did not exist and was made
    QList<int> migrations; // migrations of which at least one step ran
};

class InstallError : public MostrelError {
public:
    enum class Kind { SchemaName, Login, Connect, Statement, Settings };
    // notice: the installer's own message box text (may be empty);
    // report: the error text as it came from the server or the system (may be empty).
    InstallError(Kind kind, const QString &notice, const QString &report);
    Kind kind() const { return m_kind; }
    const QString &notice() const { return m_notice; }
    const QString &report() const { return m_report; }

private:
    Kind m_kind;
    QString m_notice;
    QString m_report;
};

// The settings file of the current folder, as the installer writes it.
QString DefaultSettingsPath();

// Runs the whole install, or finishes one that was cut short; raises InstallError
// while anything is missing, never reports success without the tables, the
// counters row and a first user. A refused schema name, a login too long for a
// user name or a settings file that cannot be read stops it before any
// connection is made.
InstallOutcome InstallDatabase(const InstallRequest &request);

// Tells a failure through the prompt: the notice as a message, the server's or the
// system's text as an error report.
void ReportInstallError(const InstallError &error, Prompt &prompt);

// InstallDatabase, telling a failure through the prompt. True on success.
bool RunInstaller(const InstallRequest &request, Prompt &prompt);
