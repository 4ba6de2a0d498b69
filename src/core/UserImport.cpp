/*
 * Pulls users and a starting document number from the head office's database into the branch's
 * own. The settings are checked first, then the addresses are tried in turn until hq is connected,
 * and copyUsers runs inside a transaction on that connection. Each failure is told through the
 * prompt and gives false; once a connection was attempted, hq is closed again on every handled way
 * out.
 */
#include "UserImport.h"

#include "DataFrm.h"
#include "DataFrm2.h"
#include "Database.h"
#include "Errors.h"
#include "HqAddresses.h"
#include "Passwords.h"
#include "Prompt.h"

namespace {

// Copies the head office's users, except "root", onto the local ones.
void copyUsers(TDataForm2 &dm, TDataForm &hq)
{
    Dataset &local = dm.User_db;
    Dataset &remote = hq.User_db;
    for (remote.first(); !remote.eof(); remote.next()) {
        const QString name = remote.text(QStringLiteral("UserName"));
        if (name == QLatin1String("root"))
            continue;
        // A user already here gets only changed rights and keeps the local password. Local users
        // the head office does not have are left alone, and a repeated import adds just the names
        // still missing.
        if (local.locate(QStringLiteral("UserName"), name)) {
            if (local.value(QStringLiteral("Rights")) != remote.value(QStringLiteral("Rights"))) {
                local.edit();
                local.setValue(QStringLiteral("Rights"), remote.value(QStringLiteral("Rights")));
                local.post();
            }
            continue;
        }
        local.append();
        local.setValue(QStringLiteral("UserName"), name);
        local.setValue(QStringLiteral("Password"), remote.value(QStringLiteral("Password")));
        local.setValue(QStringLiteral("Rights"), remote.value(QStringLiteral("Rights")));
        local.post();
    }
}

} // namespace

bool ImportUsersFromHq(TDataForm2 &dm, TDataForm &hq, Prompt &prompt)
{
    IniFile &ini = dm.settings();
    const QString address = ini.readString(Keys::HQAddress);
    const QString branch = ini.readString(Keys::BranchNo);
    if (address.isEmpty()) {
        prompt.tell(QStringLiteral("No HQ Address in setup!"));
        return false;
    }
    if (branch == QLatin1String("0")) {
        prompt.tell(QStringLiteral("No Branch No in setup!"));
        return false;
    }
    const Refusable<QList<HqAddress>> addresses = ReadHqAddresses(address);
    if (!addresses) {
        prompt.tell(addresses.refusal());
        return false;
    }
    // The loop has no end condition of its own: it leaves by the break after a connection, or by
    // rethrowing the last address's error. With three addresses, failures at 0 and 1 are passed
    // over and one at 2 is reported.
    try {
        // The head office's addresses in the order given: the first that answers.
        for (qsizetype i = 0;; ++i) {
            ConnectionParams p = BuildConnectionParams(addresses->at(i).host, dm.DatabaseName, ini.readString(Keys::LoginUserName),
                                                       UnprotectSecret(ini.readString(Keys::LoginPassword)));
            p.port = addresses->at(i).port;
            try {
                hq.openConnection(p);
                break;
            } catch (const DatabaseError &) {
                if (i + 1 == addresses->size())
                    throw;
            }
        }
    } catch (const MostrelError &e) {
        prompt.tell(QStringLiteral("Unable to connect to HQ, make sure Address is correct"));
        hq.closeConnection();
        prompt.error(e.message());
        return false;
    }
    bool ok = false;
    try {
        Transaction t(hq.database()); // only read: one consistent view of the head office
        hq.User_db.open();
        copyUsers(dm, hq);
        hq.BranchTable.open();
        if (hq.BranchTable.locate(QStringLiteral("Nr"), branch)) {
            const qlonglong start = hq.BranchTable.integer(QStringLiteral("StartInvNo"));
            // The number is only ever raised: with a start of 5000, a branch at 4200 moves to 5000
            // and one at 5100 stays, so numbers already used do not come round again.
            if (ini.readInteger(Keys::InvNo) < start)
                ini.writeInteger(Keys::InvNo, static_cast<int>(start));
        } else {
            // A missing branch does not undo the import: the users are already copied, so the
            // result is still true.
            prompt.tell(QStringLiteral("Branch not found!"));
        }
        t.commit();
        ok = true;
    } catch (const MostrelError &) {
        prompt.tell(QStringLiteral("Receiving failed please try again later or call support"));
    }
    hq.closeConnection();
    // Copying searched through dm.User_db, so the logged-in user is located again, after a failure
    // as well.
    dm.locateLoggedInUser();
    return ok;
}
