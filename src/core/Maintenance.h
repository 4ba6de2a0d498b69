#pragma once
// Looking after the database as a whole: backup and restore through MariaDB's own
// tools, repairing the tables, and clearing all business data.

#include "RunAndWait.h"

#include <QString>
#include <QStringList>

#include <functional>

class ExtractList;
class Prompt;
class TDataForm2;

class Maintenance {
public:
    Maintenance(TDataForm2 &dm, Prompt &prompt, ExtractList &extract);

    // Where the tools are looked for before the file dialog: the PATH, by these names.
    static inline const QStringList kDumpTools = {QStringLiteral("mariadb-dump"), QStringLiteral("mysqldump")};
    static inline const QStringList kClientTools = {QStringLiteral("mariadb"), QStringLiteral("mysql")};

    void Backup();
    // Ends the program through onExit after a restore (the next start reconnects).
    void Restore(const std::function<void()> &onExit);
    void RebuildTables();
    void ClearProgram();

    // The dump's second and third lines made into the create and use lines of the
    // schema, unless the third already begins with "USE". True when changed.
    static bool RewriteDumpHead(QStringList &lines, const QString &schema);

private:
    QString findTool(const QStringList &names, const QString &dialogTitle);
    // The client options with the login, handed to the tools through a pipe so no
    // password is ever left on disk. Raises SecretError.
    PipedFile clientOptions() const;

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    ExtractList &m_extract;
};
