#include "StockCode.h"

#include "core/TextUtils.h"

QString StockCodeFor(const QString &description, qlonglong nr)
{
    // Two characters, not two UTF-16 units: a character outside the Basic
    // Multilingual Plane is never cut in half.
    qsizetype units = 0;
    for (int chars = 0; chars < 2 && units < description.size(); ++chars)
        units += (description.at(units).isHighSurrogate() && units + 1 < description.size()) ? 2 : 1;
    return StripBlanks(description.left(units).toUpper()) + QString::number(nr);
}
