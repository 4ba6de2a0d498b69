#include "SchemaName.h"

#include "core/Database.h"

QString SchemaNameProblem(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("Enter a schema name.");
    bool control = false;
    bool outsideBmp = false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            control = true; // NUL included; a line break would also split the settings line
        if (c.isSurrogate())
            outsideBmp = true;
    }
    if (control)
        return QStringLiteral("The schema name may not contain control characters.");
    if (outsideBmp)
        return QStringLiteral("The schema name may not contain characters such as emoji "
                              "(outside the Basic Multilingual Plane).");
    if (name.size() > kMaxSchemaNameLength)
        return QStringLiteral("The schema name may be at most %1 characters long.").arg(kMaxSchemaNameLength);
    if (name.endsWith(QLatin1Char(' ')))
        return QStringLiteral("The schema name may not end with a blank.");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('.')))
        return QStringLiteral("The schema name may not contain \"/\", \"\\\" or \".\".");
    // The server reads this prefix as "the rest is a raw file name", bypassing its
    // own encoding of names into folder names.
    if (name.startsWith(QLatin1String("#mysql50#"), Qt::CaseInsensitive))
        return QStringLiteral("The schema name may not begin with \"#mysql50#\".");
    return QString();
}

QString QualifiedTable(const QString &schema, const QString &table)
{
    return QuoteIdentifier(schema) + QLatin1Char('.') + QuoteIdentifier(table);
}
