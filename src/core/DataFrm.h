#pragma once
// The head office's data module: a connection of its own with datasets of the
// same names on the head office's tables. The exchange runs and the user import
// open it around each run and close it again.

#include "core/ConnectionString.h"
#include "core/Database.h"
#include "core/Dataset.h"

#include <QObject>

class TDataForm : public QObject {
    Q_OBJECT
public:
    static inline const QString kConnectionName = QStringLiteral("hq");

    explicit TDataForm(QObject *parent = nullptr);
    ~TDataForm() override;

    // Raises DatabaseError with the server's text.
    void openConnection(const ConnectionParams &params, SessionKind kind = SessionKind::Till);
    // Closes every dataset and the connection, whichever way a run ended.
    void closeConnection();
    bool connected() const;
    QSqlDatabase database() const;

    Dataset User_db{QStringLiteral("User_db")};
    Dataset CashUpTable{QStringLiteral("CashUpTable")};
    Dataset BranchTable{QStringLiteral("BranchTable")};
    Dataset TransTable{QStringLiteral("TransTable")};
    Dataset StockTable{QStringLiteral("StockTable")};
    Dataset StockTrnsferTable{QStringLiteral("StockTrnsferTable")};
    Dataset StocktrnsferItemTable{QStringLiteral("StocktrnsferItemTable")};
    Dataset Query1{QStringLiteral("Query1")};
    Dataset Query2{QStringLiteral("Query2")};
    Dataset Query3{QStringLiteral("Query3")};

private:
    QList<Dataset *> all();
};
