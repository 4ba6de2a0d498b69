// A second process for the ledger tests: it holds a table or record the way
// another workstation would, or keeps appending until it is killed.
//
//   hold-record FOLDER TABLE [N]  edits the first row (or row N, from 1) and keeps it locked
//   hold-exclusive FOLDER TABLE   keeps the table open exclusively
//   open FOLDER TABLE             opens the table shared and says what happened
//   append-messages FOLDER        appends numbered messages until killed
//   append-rows FOLDER TAG COUNT  on a line "go", appends COUNT messages "TAG n" and ends
//   delete-where FOLDER TABLE FIELD NUMBER KILL
//                                 deletes the rows whose FIELD is NUMBER as one statement,
//                                 dying (SIGKILL) right before write number KILL (0: never)
//   delete-document FOLDER DOCID KILL
//                                 deletes a document: its DocLine.DB rows, then its DocHead.DB
//                                 row, dying (SIGKILL) right before write number KILL (0: never)
//   add-many FOLDER COUNT         on a line "go", adds 1 to FAmount of account 7's actual
//                                 total of period 3, COUNT times, and ends
//   stall-append FOLDER TABLE     appends a message and stops inside its first write,
//                                 holding the table's writers' lock, until killed
//
// It prints "ready" (or the outcome) on a line of its own and, where it holds
// something, waits until its standard input closes.

#include "core/IniFile.h"
#include "ledger/LedgerQuery.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/LedgerError.h"
#include "ledger/ParadoxDatabase.h"
#include "ledger/ParadoxTable.h"

#include <QDir>
#include <QString>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

extern "C" {
void HelperKillBeforeWrite(int n);
void HelperStallInFirstWrite(void (*announce)(void));
}

namespace {

void Say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void WaitForInputToClose()
{
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return 64;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString folder = QString::fromLocal8Bit(argv[2]);
    const QString tableName = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    try {
        ParadoxDatabase db(QStringLiteral("Helper"));
        db.addParam(QStringLiteral("path=") + folder);
        db.open();
        if (mode == QLatin1String("hold-record")) {
            ParadoxTable t(db, QStringLiteral("held"), tableName);
            t.open();
            t.moveTo(argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() - 1 : 0);
            t.edit();
            Say(QStringLiteral("ready"));
            WaitForInputToClose();
            return 0;
        }
        if (mode == QLatin1String("hold-exclusive")) {
            ParadoxTable t(db, QStringLiteral("held"), tableName);
            t.setExclusive(true);
            t.open();
            Say(QStringLiteral("ready"));
            WaitForInputToClose();
            return 0;
        }
        if (mode == QLatin1String("open")) {
            ParadoxTable t(db, QStringLiteral("opened"), tableName);
            t.open();
            Say(QStringLiteral("opened"));
            return 0;
        }
        if (mode == QLatin1String("append-rows") && argc > 4) {
            ParadoxTable t(db, QStringLiteral("tblMessage"), QStringLiteral("message.DB"));
            t.open();
            Say(QStringLiteral("ready"));
            std::string go;
            std::getline(std::cin, go);
            const int count = QString::fromLocal8Bit(argv[4]).toInt();
            for (int i = 1; i <= count; ++i) {
                t.append();
                t.setValue(QStringLiteral("WMessageID"), i);
                t.setValue(QStringLiteral("SDescription"), QStringLiteral("%1 %2").arg(tableName).arg(i));
                t.post();
                if (i % 25 == 0)
                    QThread::msleep(2); // let the other writer in between bursts
            }
            Say(QStringLiteral("done"));
            return 0;
        }
        if (mode == QLatin1String("delete-where") && argc > 6) {
            LedgerQuery q(db, QStringLiteral("LMQuery"));
            HelperKillBeforeWrite(QString::fromLocal8Bit(argv[6]).toInt());
            const int n = q.remove(tableName, {{QString::fromLocal8Bit(argv[4]), QString::fromLocal8Bit(argv[5]).toInt()}});
            HelperKillBeforeWrite(0);
            Say(QStringLiteral("done %1").arg(n));
            return 0;
        }
        if (mode == QLatin1String("delete-document") && argc > 4) {
            LedgerQuery q(db, QStringLiteral("LMQuery"));
            const int doc = tableName.toInt();
            HelperKillBeforeWrite(QString::fromLocal8Bit(argv[4]).toInt());
            const int lines = q.remove(QStringLiteral("DocLine.DB"), {{QStringLiteral("WDocID"), doc}});
            const int heads = q.remove(QStringLiteral("DocHead.DB"), {{QStringLiteral("WDocID"), doc}});
            HelperKillBeforeWrite(0);
            Say(QStringLiteral("done %1 %2").arg(lines).arg(heads));
            return 0;
        }
        if (mode == QLatin1String("add-many")) {
            LedgerQuery q(db, QStringLiteral("LMQuery"));
            Say(QStringLiteral("ready"));
            std::string go;
            std::getline(std::cin, go);
            const int count = tableName.toInt();
            for (int i = 0; i < count; ++i)
                q.add(QStringLiteral("Totals.DB"), QStringLiteral("FAmount"), 1.0,
                      {{QStringLiteral("WAccountID"), 7}, {QStringLiteral("WPeriodID"), 3}, {QStringLiteral("BActual"), true}},
                      LedgerQuery::Rows::First);
            Say(QStringLiteral("done"));
            return 0;
        }
        if (mode == QLatin1String("stall-append")) {
            ParadoxTable t(db, QStringLiteral("tblMessage"), tableName);
            t.open();
            t.append();
            t.setValue(QStringLiteral("WMessageID"), 1);
            HelperStallInFirstWrite([] { Say(QStringLiteral("stalled")); });
            t.post();
            return 0;
        }
        if (mode == QLatin1String("append-messages")) {
            IniFile settings(QDir(folder).filePath(QStringLiteral("helper.ini")));
            settings.writeString(Keys::LMPath, folder);
            TLMData lm(settings);
            lm.OpenLedgerConnection();
            lm.tblMessage.open();
            Say(QStringLiteral("ready"));
            for (;;) {
                lm.tblMessage.append();
                const int id = lm.AllocateLedgerId(lm.tblMessage);
                lm.tblMessage.setValue(QStringLiteral("SDescription"), QStringLiteral("message %1").arg(id));
                lm.tblMessage.post();
                Say(QStringLiteral("posted %1").arg(id));
            }
        }
    } catch (const LedgerError &e) {
        Say(QStringLiteral("error: ") + e.message());
        return 2;
    }
    return 64;
}
