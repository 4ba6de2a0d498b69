/*
 * Sets up the head office datasets on their tables and manages the connection they share. The
 * constructor only names the connection and the statements; openConnection makes the connection
 * later, and closeConnection, which the destructor also runs, closes the datasets before it.
 */
#include "DataFrm.h"

#include "Database.h"

TDataForm::TDataForm(QObject *parent) : QObject(parent)
{
    for (Dataset *ds : all())
        ds->setDatabase(kConnectionName);
    User_db.setTable(QStringLiteral("user_db"), QStringLiteral("Nr"));
    CashUpTable.setTable(QStringLiteral("cashup_db"));
    BranchTable.setTable(QStringLiteral("branch_db"));
    TransTable.setTable(QStringLiteral("trans_db"), QStringLiteral("LinkID"));
    StockTable.setSql(QStringLiteral("select * from stock_db"));
    StockTrnsferTable.setSql(QStringLiteral("select * from stocktrnsfer_db"));
    StocktrnsferItemTable.setTable(QStringLiteral("stocktrnsferitem_db"), QStringLiteral("LinkID"));
    StocktrnsferItemTable.setMasterLink(&StockTrnsferTable, QStringLiteral("LinkID"));
}

TDataForm::~TDataForm()
{
    closeConnection();
}

QList<Dataset *> TDataForm::all()
{
    // The transfer lines come before StockTrnsferTable, their master, so closeConnection closes
    // the lines first.
    return {&User_db, &CashUpTable, &BranchTable, &TransTable, &StockTable, &StocktrnsferItemTable,
            &StockTrnsferTable, &Query1, &Query2, &Query3};
}

void TDataForm::openConnection(const ConnectionParams &params, SessionKind kind)
{
    OpenDatabase(kConnectionName, params, kind);
}

void TDataForm::closeConnection()
{
    for (Dataset *ds : all())
        ds->close();
    CloseDatabase(kConnectionName);
}

bool TDataForm::connected() const
{
    // The name is checked first because database() returns a usable handle only for a connection
    // registered with Qt.
    return QSqlDatabase::contains(kConnectionName) && database().isOpen();
}

QSqlDatabase TDataForm::database() const
{
    return QSqlDatabase::database(kConnectionName, false);
}
