#pragma once
// The ODBC keyword form in which every connection to a MySQL server is described,
// and the values a native connection takes from it.

#include <QString>

struct ConnectionParams {
    QString server;
    int port = 3306;
    QString database;
    QString uid;
    QString pwd;
};

// "Driver={mySQL ODBC 3.51 Driver};Server=...;Port=3306;Option=4;Database=...;Uid=...;Pwd=..."
// A value holding ";", braces or outer blanks is wrapped in braces (a "}" inside
// is doubled), so a password can never add or change a keyword.
QString BuildConnectionString(const ConnectionParams &params);
ConnectionParams BuildConnectionParams(const QString &server, const QString &database,
                                       const QString &uid, const QString &pwd);

// The inverse: keyword names match without regard to case; unknown keywords are ignored.
ConnectionParams ParseConnectionString(const QString &text);
