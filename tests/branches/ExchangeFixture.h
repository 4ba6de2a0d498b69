#pragma once
// A branch (schema on the local test server) and its head office (schema on the
// head-office test server), with the rows the exchange tests need.

#include "branches/HqLink.h"
#include "support/ScriptedPrompt.h"
#include "support/TestSchema.h"

#include <QSqlDatabase>
#include <QString>

struct ExchangeFixture {
    static constexpr int kBranch = 3;
    static constexpr int kToday = 20250610;

    TestSchema branchSchema;
    TestSchema hqSchema;
    QSqlDatabase branch;
    QSqlDatabase hq;
    int replies = 5; // what the reachability test answers
    int opened = 0;  // head-office connections opened

    // hqHost: the head office's server (empty: the shared head-office test server).
    explicit ExchangeFixture(const QString &hqHost = QString());

    // The branch's workstation: rights 5, lay-buys on.
    ExchangeSite site(int branchNo = kBranch) const;
    // A link to the head-office schema on a connection of its own.
    HqLink link(const QString &connectionName = QStringLiteral("hqlink"));

    // Rows. Quantities and amounts as decimal text.
    qlonglong addItem(const QSqlDatabase &db, const QString &code, const QString &qty, const QVariant &branchNo = {},
                      const QString &description = QString());
    qlonglong addDocument(int invNo, const QString &state, const QString &total, const QVariant &cuSet = 1,
                          const QVariant &branchNo = kBranch, const QString &client = QStringLiteral("Cash"));
    void addLine(qlonglong doc, const QString &code, const QString &qty, const QString &price,
                 const QString &description = QStringLiteral("line"));
    qlonglong addCashUp(const QString &user, const QString &cash, int totalInvoices);
    qlonglong addPayment(int invNo, const QString &amount);

    // A send of `documents` sales of one line each, the head office refusing the
    // one numbered `refused` (a trigger): expects the run to stop naming it with
    // sales 1 to `sentBefore` there and marked and nothing else, then, the trigger
    // gone, the next run to send the rest once.
    void expectRefusedDocumentStopsTheRun(int documents, int refused, int sentBefore);

    QString text(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {}) const;
    int count(const QSqlDatabase &db, const QString &sql, const QVariantList &values = {}) const;
};
