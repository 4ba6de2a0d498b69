// A second process for the ledger tests: it holds a table or record the way
// another workstation would, or keeps appending until it is killed.
//
//   hold-record FOLDER TABLE      edits the first row and keeps it locked
//   hold-exclusive FOLDER TABLE   keeps the table open exclusively
//   open FOLDER TABLE             opens the table shared and says what happened
//   append-messages FOLDER        appends numbered messages until killed
//   append-rows FOLDER TAG COUNT  on a line "go", appends COUNT messages "TAG n" and ends
//
// It prints "ready" (or the outcome) on a line of its own and, where it holds
// something, waits until its standard input closes.

#include "core/IniFile.h"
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
            t.first();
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
