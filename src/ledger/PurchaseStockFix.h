#pragma once
// "Special Purch Fix" of the lists window: a repair made for one shop, whose
// purchase invoice (by default Nr 518) had not raised the stock of the items of
// one code range (by default "MR0083" to "MR0573"). Each such line's quantity is
// added to the head-office stock item of its code and to the ledger's stock item
// (FQtyOnHand). The invoice and the range are settings (section SpecialPurchFix),
// so a shop that changes them runs it on its own data knowingly.
//
// A line whose item is missing is told ("POS Stock item not found", "Ledmoor
// Stock item not found") and the run goes on; at the end "finished". Each line
// is written here, then in the ledger, as it comes: running it twice adds twice.

#include "core/SettingsKeys.h"

#include <QSqlDatabase>

class IniFile;
class Prompt;
class TLMData;

// Kept with the fix that alone reads them.
namespace Keys {
inline constexpr SettingKey SpecialPurchDocNr{"SpecialPurchFix", "DocumentNr", SettingType::Integer, "518"};
inline constexpr SettingKey SpecialPurchFirstCode{"SpecialPurchFix", "FirstCode", SettingType::Text, "MR0083"};
inline constexpr SettingKey SpecialPurchLastCode{"SpecialPurchFix", "LastCode", SettingType::Text, "MR0573"};
} // namespace Keys

struct PurchaseStockFixResult {
    int lines = 0;        // lines of the invoice in the range
    int localItems = 0;   // stock items raised here
    int ledgerItems = 0;  // ledger items raised
};

// Raises DatabaseError or LedgerError; the ledger connection is closed however it ends.
PurchaseStockFixResult FixPurchaseStock(TLMData &lm, const QSqlDatabase &db, const IniFile &settings, Prompt &prompt);
