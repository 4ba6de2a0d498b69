#pragma once
// Every key of the workstation's settings file with its type and default.
// This table is the one place where defaults live; readers name a key from it
// (IniFile::readBool(Keys::NegQty)) instead of repeating section, key and default.

#include <array>

enum class SettingType {
    Text,     // as is
    Integer,  // whole number in decimal; a text that does not parse reads as the default
    Fraction, // number with a fraction; a text that does not parse is a conversion error
    Flag      // written "-1" / "0"
};

struct SettingKey {
    const char *section;
    const char *key;      // the spelling readers use
    SettingType type;
    const char *def;      // default as the file would hold it
    const char *writtenAs = nullptr; // the spelling writers use, where it differs in case
    const char *writeKey() const { return writtenAs ? writtenAs : key; }
};

namespace Keys {
// Login
inline constexpr SettingKey LoginUserName{"Login", "UserName", SettingType::Text, "", "Username"};
inline constexpr SettingKey LoginPassword{"Login", "Password", SettingType::Text, ""}; // protected
inline constexpr SettingKey LoginIp{"Login", "Ip", SettingType::Text, ""};
inline constexpr SettingKey LoginDataBase{"Login", "DataBase", SettingType::Text, "vorpell", "Database"};
inline constexpr SettingKey LoginULogin{"Login", "ULogin", SettingType::Text, ""};
// Invoice
inline constexpr SettingKey Agent{"Invoice", "Agent", SettingType::Integer, "0"};
inline constexpr SettingKey InvNo{"Invoice", "InvNo", SettingType::Integer, "0"};
inline constexpr SettingKey PurchaseInvNo{"Invoice", "PurchaseInvNo", SettingType::Integer, "0"};
// Settings
inline constexpr SettingKey Vat{"Settings", "Vat", SettingType::Fraction, "14"};
inline constexpr SettingKey InvoiceItems{"Settings", "InvoiceItems", SettingType::Text, "Standard"};
inline constexpr SettingKey CommentDescr{"Settings", "CommentDescr", SettingType::Text, "Comment"};
inline constexpr SettingKey OtherDescr{"Settings", "OtherDescr", SettingType::Text, "Other"};
inline constexpr SettingKey ShowAdditions{"Settings", "ShowAdditions", SettingType::Flag, "0"};
inline constexpr SettingKey NegQty{"Settings", "NegQty", SettingType::Flag, "0"};
inline constexpr SettingKey MinimumMarkup{"Settings", "MinimumMarkup", SettingType::Integer, "0"};
inline constexpr SettingKey CurrentUser{"Settings", "CurrentUser", SettingType::Flag, "0"};
inline constexpr SettingKey Barcodetype{"Settings", "Barcodetype", SettingType::Flag, "-1"};
inline constexpr SettingKey Barcodeprice{"Settings", "Barcodeprice", SettingType::Flag, "0"};
inline constexpr SettingKey FooterFontSize{"Settings", "FooterFontSize", SettingType::Integer, "10"};
inline constexpr SettingKey A4InvLineCount{"Settings", "A4InvLineCount", SettingType::Integer, "27"};
inline constexpr SettingKey A4InvBottomStart{"Settings", "A4InvBottomStart", SettingType::Fraction, "8.5"};
// ComportSection: "0" means not set
inline constexpr SettingKey Comport{"ComportSection", "Comport", SettingType::Text, "0"};
inline constexpr SettingKey Printer{"ComportSection", "Printer", SettingType::Text, "0"};
inline constexpr SettingKey SerialCom{"ComportSection", "SerialCom", SettingType::Text, "0"};
// EMailSetup: the setup window passes its edit's current text as the default
inline constexpr SettingKey SmtpServer{"EMailSetup", "smtpserver", SettingType::Text, ""};
inline constexpr SettingKey FromEmail{"EMailSetup", "fromemail", SettingType::Text, ""};
// BranchSetup
inline constexpr SettingKey BranchNo{"BranchSetup", "BranchNo", SettingType::Text, "0"};
inline constexpr SettingKey HQAddress{"BranchSetup", "HQAddress", SettingType::Text, ""};
// LayBuySetup
inline constexpr SettingKey LayBuyEnable{"LayBuySetup", "Enable", SettingType::Flag, "0"};
inline constexpr SettingKey LayBuyDeposit{"LayBuySetup", "Deposit", SettingType::Fraction, "0"};
inline constexpr SettingKey LayBuyTerm{"LayBuySetup", "Term", SettingType::Integer, "0"};
// LMSetup
inline constexpr SettingKey LMPath{"LMSetup", "LMPath", SettingType::Text, ""};
inline constexpr SettingKey LMCashDebNo{"LMSetup", "LMCashDebNo", SettingType::Text, ""};
inline constexpr SettingKey LMBankNo{"LMSetup", "LMBankNo", SettingType::Text, ""};
inline constexpr SettingKey LMTaxId{"LMSetup", "LMTaxId", SettingType::Text, ""};
inline constexpr SettingKey LMInputTaxId{"LMSetup", "LMInputTaxId", SettingType::Text, ""};
inline constexpr SettingKey LMSalesAccountId{"LMSetup", "LMSalesAccountId", SettingType::Text, "", "LMSalesAccountID"};
inline constexpr SettingKey LMCostofSalesId{"LMSetup", "LMCostofSalesId", SettingType::Text, ""};
inline constexpr SettingKey LMStockControlId{"LMSetup", "LMStockControlId", SettingType::Text, ""};
inline constexpr SettingKey LMBatchTypeId{"LMSetup", "LMBatchTypeId", SettingType::Text, "", "LMBatchTypeID"};
inline constexpr SettingKey LMLayBuyCredAccNo{"LMSetup", "LMLayBuyCredAccNo", SettingType::Text, ""};
inline constexpr SettingKey LMLayBuyDebAccNo{"LMSetup", "LMLayBuyDebAccNo", SettingType::Text, ""};
inline constexpr SettingKey LMDebCntrlAccID{"LMSetup", "LMDebCntrlAccID", SettingType::Text, ""};
inline constexpr SettingKey LMCrdCntrlAccID{"LMSetup", "LMCrdCntrlAccID", SettingType::Text, ""};
inline constexpr SettingKey LMDateFormat{"LMSetup", "LMDateFormat", SettingType::Text, ""};
inline constexpr SettingKey LMStockEnable{"LMSetup", "LMStockEnable", SettingType::Flag, "0"};
inline constexpr SettingKey LMStockNoBarcode{"LMSetup", "LMStockNoBarcode", SettingType::Flag, "0"};

inline constexpr std::array All{
    LoginUserName, LoginPassword, LoginIp, LoginDataBase, LoginULogin,
    Agent, InvNo, PurchaseInvNo,
    Vat, InvoiceItems, CommentDescr, OtherDescr, ShowAdditions, NegQty, MinimumMarkup,
    CurrentUser, Barcodetype, Barcodeprice, FooterFontSize, A4InvLineCount, A4InvBottomStart,
    Comport, Printer, SerialCom, SmtpServer, FromEmail, BranchNo, HQAddress,
    LayBuyEnable, LayBuyDeposit, LayBuyTerm,
    LMPath, LMCashDebNo, LMBankNo, LMTaxId, LMInputTaxId, LMSalesAccountId, LMCostofSalesId,
    LMStockControlId, LMBatchTypeId, LMLayBuyCredAccNo, LMLayBuyDebAccNo, LMDebCntrlAccID,
    LMCrdCntrlAccID, LMDateFormat, LMStockEnable, LMStockNoBarcode,
};
} // namespace Keys
