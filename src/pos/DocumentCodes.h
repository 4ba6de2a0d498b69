#pragma once
// The state codes of a document (invoice_db.InvClose, kept with the core for the
// rule that guards every document write) and the pay codes of a sale
// (InvoiceType). Codes are compared exactly: case counts.

#include "core/DocumentStates.h"

#include <QString>

namespace PayCode {
inline const QString Cash = QStringLiteral("Cash");
inline const QString CreditCard = QStringLiteral("CreditCard");
inline const QString Cheques = QStringLiteral("Cheques");
inline const QString DoubleCR = QStringLiteral("DoubleCR");
inline const QString DoubleCH = QStringLiteral("DoubleCH");
inline const QString DoubleCO = QStringLiteral("DoubleCO");
inline const QString DoubleRH = QStringLiteral("DoubleRH");
inline const QString DoubleRO = QStringLiteral("DoubleRO");
inline const QString DoubleHO = QStringLiteral("DoubleHO");
inline const QString Double = QStringLiteral("Double");
inline const QString LayBuy = QStringLiteral("LayBuy");
// The fourth tender is stored under the name set in Settings/OtherDescr.
} // namespace PayCode

// The one-letter tender marks of the split codes: C cash, R card, H cheque, O other.
namespace TenderMark {
inline constexpr char Cash = 'C';
inline constexpr char CreditCard = 'R';
inline constexpr char Cheques = 'H';
inline constexpr char Other = 'O';
} // namespace TenderMark
