/*
 * Checks whether a shift may be ended and, if so, hands it to the ledger posting. Both entry
 * points refuse or ask through the prompt first and return without posting on a refusal or a no;
 * otherwise they meet in Run, which gathers the invoices and payments for PostShiftToLedger.
 */
#include "cashup/EndOfShift.h"

#include "cashup/CashUp.h"
#include "core/DateCodes.h"
#include "core/IniFile.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"

namespace {

const QString kAcceptFirst = QStringLiteral("Accept Cash Up First!");

void Run(const PostingSources &src, const std::optional<QString> &user, const EndOfShiftRequest &request)
{
    std::optional<DateRange> range;
    if (request.options.range)
        range = DateRange{DateToCode(request.options.rangeBegin), DateToCode(request.options.rangeEnd)};
    ShiftSelection selection;
    // An unset user stands for all users and an unset range sets no date limits. The lay-buy
    // payments below are picked by user alone, without the range.
    selection.invoices = ShiftInvoices(src.db, user, range);
    if (src.settings.readBool(Keys::LayBuyEnable))
        selection.payments = ShiftPayments(src.db, user);
    PostShiftToLedger(src, selection, request.options);
}

} // namespace

void EndOfShiftForUser(const PostingSources &src, const QString &user, const EndOfShiftRequest &request)
{
    // A cashier cashes up before the shift ends; a manager may end it without.
    if (request.rights < 4 && HasUncashedSales(src.db, user)) {
        src.prompt.tell(QStringLiteral("Cash up first!"));
        return;
    }
    if (request.cashUpStarted) {
        src.prompt.tell(kAcceptFirst);
        return;
    }
    if (!src.prompt.ask(QStringLiteral("Are you sure you want to do a end of Shift for user ") + user))
        return;
    Run(src, user, request);
}

void EndOfShiftForAllUsers(const PostingSources &src, const EndOfShiftRequest &request)
{
    // Below 4 this refuses outright, whereas the per-user variant lets a cashier through once the
    // sales are cashed up.
    if (request.rights < 4) {
        src.prompt.tell(QStringLiteral("Manager should End Shift!"));
        return;
    }
    if (request.cashUpStarted) {
        src.prompt.tell(kAcceptFirst);
        return;
    }
    if (!src.prompt.ask(QStringLiteral("Are you sure you want to do a end of Shift for all users")))
        return;
    Run(src, std::nullopt, request);
}
