#pragma once
// The shared data module of the point of sale: the local connection, the datasets
// every screen works on, the scratch queries, and the run-time state of the
// session (settings file, logged-in user, start folder, schema name).

#include "core/ConnectionString.h"
#include "core/DataSource.h"
#include "core/Dataset.h"
#include "core/DocumentWrites.h"
#include "core/IniFile.h"
#include "core/Prompt.h"

#include <QObject>

#include <functional>
#include <memory>

class TDataForm2 : public QObject {
    Q_OBJECT
public:
    static inline const QString kConnectionName = QStringLiteral("local");

    explicit TDataForm2(QObject *parent = nullptr);
    ~TDataForm2() override;

    // --- run-time state ---------------------------------------------------------
    IniFile *SettingsFile = nullptr; // opened by the main window for the whole run
    int LoginRights = 0;             // 0 while nobody is logged in
    QString LoginUserName;
    QString StartFolder;
    QString DatabaseName = QStringLiteral("vorpell");

    void openSettings(const QString &path);
    void closeSettings();
    IniFile &settings() const;

    // --- the local connection ---------------------------------------------------
    // Raises DatabaseError with the server's text.
    void openConnection(const ConnectionParams &params);
    void closeConnection();
    bool connected() const;
    QSqlDatabase database() const;

    // --- shared datasets ----------------------------------------------------------
    Dataset User_db{QStringLiteral("User_db")};
    Dataset GlobalTable{QStringLiteral("GlobalTable")};
    Dataset InvoiceTable{QStringLiteral("InvoiceTable")};
    Dataset InvoiceItemTable{QStringLiteral("InvoiceItemTable")};
    Dataset PurchaseItemTable{QStringLiteral("PurchaseItemTable")};
    Dataset GRNTable{QStringLiteral("GRNTable")};
    Dataset StockTable{QStringLiteral("StockTable")};
    Dataset StockQuery{QStringLiteral("StockQuery")};
    Dataset CashUpTable{QStringLiteral("CashUpTable")};
    Dataset BranchTable{QStringLiteral("BranchTable")};
    Dataset StockTrnsferTable{QStringLiteral("StockTrnsferTable")};
    Dataset StocktrnsferItemTable{QStringLiteral("StocktrnsferItemTable")};
    Dataset TransQuery{QStringLiteral("TransQuery")};
    Dataset NotesQuery{QStringLiteral("NotesQuery")};
    Dataset InvoiceExportQuery{QStringLiteral("InvoiceExportQuery")};
    Dataset Query1{QStringLiteral("Query1")};
    Dataset Query2{QStringLiteral("Query2")};
    Dataset Query3{QStringLiteral("Query3")};
    Dataset Query4{QStringLiteral("Query4")};

    // Data sources of the shared datasets; each keeps its dataset's state as text.
    DataSource UserSource{&User_db};
    DataSource GlobalSource{&GlobalTable};
    DataSource InvoiceSource{&InvoiceTable};
    DataSource InvoiceItemSource{&InvoiceItemTable};
    DataSource PurchaseItemSource{&PurchaseItemTable};
    DataSource GRNSource{&GRNTable};
    DataSource StockSource{&StockTable};
    DataSource StockQuerySource{&StockQuery};
    DataSource CashUpSource{&CashUpTable};
    DataSource BranchSource{&BranchTable};
    DataSource StockTrnsferSource{&StockTrnsferTable};
    DataSource StocktrnsferItemSource{&StocktrnsferItemTable};
    DataSource TransSource{&TransQuery};

    // Editing-state mirrors: "Browse", "Edit", "Insert" or "Other state".
    QString UserState() const { return UserSource.stateText(); }
    QString StockState() const { return StockSource.stateText(); }
    QString InvoiceState() const { return InvoiceSource.stateText(); }
    QString InvoiceItemState() const { return InvoiceItemSource.stateText(); }
    QString PurchaseItemState() const { return PurchaseItemSource.stateText(); }
    QString GRNState() const { return GRNSource.stateText(); }
    QString CashUpState() const { return CashUpSource.stateText(); }
    QString BranchState() const { return BranchSource.stateText(); }
    QString StockTrnsferState() const { return StockTrnsferSource.stateText(); }
    QString StocktrnsferItemState() const { return StocktrnsferItemSource.stateText(); }
    QString GlobalState() const { return GlobalSource.stateText(); }

    // Opens InvoiceExportQuery: documents dated from..to (both included) in one
    // state, ordered by the named columns of the selection (others are refused).
    void openInvoiceExport(int fromCode, int toCode, const QString &state, const QStringList &orderBy);

    // Every shared dataset.
    QList<Dataset *> datasets();
    // Gives up every change not yet written (after an error no handler caught, so
    // that no half-made row is written later by a window that knows nothing of it).
    void cancelPendingEdits();

    // A statement on the local connection with bound values; the number of rows changed.
    int execSql(const QString &sql, const QVariantList &values = {});

    // The logged-in user's row: puts User_db back on it (screens that move it call this).
    bool locateLoggedInUser();
    // Rights of the user row User_db stands on (the logged-in user), 0 when nobody is.
    int UserRights() const;
    // The rights rule: screens test the level; the main window also that somebody is
    // logged in (LoginRights not 0). Tells the action's refusal when not admitted.
    bool Admit(const QString &screen, const QString &action, Prompt &prompt, bool requireLogin = false) const;

    // What the logged-in person may write beyond what everyone may, as the rule
    // that guards every document write asks it: by default a closed sale's header
    // and deleting a closed document need rights 5. A screen with rules of its own
    // (the sale screen's supervisor override) sets its own while it is open; an
    // empty function gives the default back.
    void setWriteRights(std::function<WriteRights()> rights) { m_writeRights = std::move(rights); }
    WriteRights writeRights() const;

private:
    void defineDatasets();
    void guardDocuments();
    std::function<WriteRights()> m_writeRights;
    std::unique_ptr<IniFile> m_settings;
};

// The statement of the head office's stock list (the items of no branch) in the
// given order; the order is built from known column names, never from outside text.
QString StockListStatement(const QString &orderBy);

// The purchase line's cost including the fixed VAT and its total, in four-decimal
// money arithmetic (as text with four decimals).
QString CostInclText(Money costPrice);
QString TotalCostText(Money costPrice, Money qty);
