#pragma once
// What the transmittal sheet of a stock transfer shows: the shop's letterhead,
// the branch, the transfer's date code and one row per line.

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

struct TransmittalRow {
    QString stockNo;
    QString lmStockNo; // of the head-office item with that number
    QString description;
    QString qty;       // the shortest general form: "3", "2.5"
};

struct TransmittalSheet {
    QStringList letterhead;
    QString branchName;
    qlonglong date = 0;
    QList<TransmittalRow> rows;
};

TransmittalSheet LoadTransmittalSheet(const QSqlDatabase &db, qlonglong transferNr, const QString &branchName,
                                      const QStringList &letterhead);
