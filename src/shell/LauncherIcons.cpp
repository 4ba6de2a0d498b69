/*
 * Looks a caption up in a small table and paints its glyph in white on a rounded, coloured tile.
 * The match is exact, so the captions here must equal those of the launcher strip letter for
 * letter.
 */
#include "LauncherIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

struct Look {
    const char *caption;
    QColor colour;
    QChar glyph;
};

const Look kLooks[] = {
    {"Point of Sale", QColor(0x2e, 0x7d, 0x32), QChar(0x20AC)},       // a coin sign
    {"Purchase Invoices", QColor(0x15, 0x65, 0xc0), QChar(0x21E9)},   // goods coming in
    {"Lay Buy", QColor(0x6a, 0x1b, 0x9a), QChar(0x21BB)},             // paying over time
    {"Stock Admin", QColor(0xef, 0x6c, 0x00), QChar(0x25A6)},         // boxes on a shelf
    {"Branch Admin", QColor(0x00, 0x83, 0x8f), QChar(0x2302)},        // a shop
    {"Various Lists or Runs", QColor(0x45, 0x5a, 0x64), QChar(0x2630)},
    {"Raridad Plugin", QColor(0x8d, 0x6e, 0x63), QChar(0x2726)},
    {"Log Out", QColor(0x5d, 0x40, 0x37), QChar(0x21E6)},
    {"Exit Program", QColor(0xc6, 0x28, 0x28), QChar(0x2716)},
};

} // namespace

QIcon LauncherIcon(const QString &caption)
{
    // A caption that is not in the table keeps this grey tile with a question mark.
    Look look{"", QColor(Qt::darkGray), QLatin1Char('?')};
    for (const Look &l : kLooks)
        if (caption == QLatin1String(l.caption))
            look = l;
    QPixmap pm(64, 64);
    // A new pixmap holds undefined pixels; without the fill the corners outside the tile would
    // show them.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.fillPath(tile, look.colour);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(40);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 64, 62), Qt::AlignCenter, QString(look.glyph));
    // Painting must end before the pixmap is handed to the icon.
    p.end();
    return QIcon(pm);
}
