#pragma once
// Schema names are typed by a person and end up as a database name on the server
// and in the settings file; they are checked before anything is sent anywhere.

#include <QString>

// The longest database name the server accepts, in characters.
inline constexpr int kMaxSchemaNameLength = 64;

// Empty when the text can be a database name; otherwise the reason it cannot,
// as a sentence for the person who typed it.
QString SchemaNameProblem(const QString &name);

// "`schema`.`table`": how every statement of the installer names a table.
QString QualifiedTable(const QString &schema, const QString &table);
