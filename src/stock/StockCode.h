#pragma once
// The stock code an item gets in the accounting package (`LMStockNo`) when it has
// none: the first two characters of its description in upper case without blanks,
// carriage returns or line feeds, followed by its number. The stock screen, the
// stock import and closing a purchase invoice all make codes this way.

#include <QString>

// "ab lamp", 57 gives "AB57"; "a lamp", 8 gives "A8"; an empty description gives "8".
QString StockCodeFor(const QString &description, qlonglong nr);
