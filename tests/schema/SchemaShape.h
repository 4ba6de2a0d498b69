#pragma once
// The schema as the server reports it in information_schema, in a form tests can
// compare, and the shape every installed schema must have, written out by hand.

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <map>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

struct SchemaShape {
    std::map<std::string, Lines> columns; // table -> "Column type [NOT NULL] [DEFAULT x] [extra]" in order
    Lines indexes;                        // "table Index [UNIQUE] (Col,Col)"
    Lines engines;                        // "table InnoDB"
    bool operator==(const SchemaShape &) const = default;
};

SchemaShape ReadShape(const QSqlDatabase &db, const QString &schema);
const SchemaShape &ExpectedShape();
// Compares table by table so a failure names the column that differs.
void ExpectCurrentShape(const QSqlDatabase &db, const QString &schema);

// Every row of a statement, columns joined by "|" (NULL as "<null>").
Lines Rows(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {});
