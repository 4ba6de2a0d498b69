/*
 * Builds a label layout by laying the values of a file over built-in defaults and checking that
 * labels stay on the page and boxes inside their label. ReadLabelLayout goes from page to labels
 * to boxes, because the limits of each step come from the values before it. LayoutReader parses
 * the values and turns a bad one into a FileError, so the caller gets either a complete layout or
 * an error. ChooseLabelLayout falls back on the defaults only when the file is absent; a faulty
 * file still raises its error.
 */
#include "LabelLayout.h"

#include "core/Errors.h"
#include "core/IniFile.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// Reads one file's values, naming the file, section and key in every refusal.
class LayoutReader {
public:
    explicit LayoutReader(const QString &path) : m_path(path), m_file(path) {}

    // The value without a comment after ";".
    QString raw(const QString &section, const QString &key) const
    {
        const QString text = m_file.readString(section, key, QString());
        // Without a semicolon indexOf gives -1, and left with a negative length returns the whole
        // text. "50 ; wide" gives "50"; a value that is only a comment becomes empty and counts as
        // a missing key.
        return text.left(text.indexOf(QLatin1Char(';'))).trimmed();
    }

    // A missing key returns current without a range check, which is why box checks its sums again
    // afterwards.
    double number(const QString &section, const QString &key, double current, double least, double most)
    {
        const QString text = raw(section, key);
        if (text.isEmpty())
            return current;
        double value = 0;
        // A NaN has to be refused here: both comparisons of the range check below are false for
        // it, so it would pass.
        if (!IniFile::parseFloat(text, &value) || !std::isfinite(value))
            refuse(section, key, QStringLiteral("\"%1\" is not a number").arg(text));
        if (value < least || value > most)
            refuse(section, key, QStringLiteral("%1 is not between %2 and %3").arg(text).arg(least).arg(most));
        return value;
    }

    // "1" and "-1" are at index 1 and 2 and both mean on; only index 0 is off. A missing key comes
    // back as the index that stands for current.
    bool flag(const QString &section, const QString &key, bool current)
    {
        static const QStringList words = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("-1")};
        const int found = word(section, key, words, current ? 1 : 0);
        return found != 0;
    }

    QString text(const QString &section, const QString &key, const QString &current)
    {
        const QString text = raw(section, key);
        return text.isEmpty() ? current : text;
    }

    // One of the words, any case; the index of the word found.
    int word(const QString &section, const QString &key, const QStringList &words, int current)
    {
        const QString text = raw(section, key);
        if (text.isEmpty())
            return current;
        for (int i = 0; i < words.size(); ++i)
            if (text.compare(words.at(i), Qt::CaseInsensitive) == 0)
                return i;
        refuse(section, key, QStringLiteral("\"%1\" is not one of %2").arg(text, words.join(QStringLiteral(", "))));
        return current;
    }

    void box(const QString &section, LabelBox &b, const LabelLayout &l)
    {
        // Left and Top are read first because they decide the room for Width and Height: on a 50
        // mm label with Left 10, a Width in the file may be 40 at most.
        b.left = number(section, QStringLiteral("Left"), b.left, 0, l.labelWidth);
        b.top = number(section, QStringLiteral("Top"), b.top, 0, l.labelHeight);
        b.width = number(section, QStringLiteral("Width"), b.width, 0, l.labelWidth - b.left);
        b.height = number(section, QStringLiteral("Height"), b.height, 0, l.labelHeight - b.top);
        // The box as it will be drawn, also where the file names only some of its
        // keys and the rest are the built-in ones: nothing may run over the next label.
        const auto named = [&](const char *key) { return !raw(section, QLatin1String(key)).isEmpty(); };
        // With the built-in name box of 46 mm on a 50 mm label, a file that names only Left=10
        // gives 10 + 46 = 56 and is refused under Left, since Width is not in the file. The 0.001
        // absorbs floating-point rounding.
        if (b.left + b.width > l.labelWidth + 0.001)
            refuse(section, QLatin1String(named("Width") ? "Width" : "Left"),
                   QStringLiteral("the box from %1 mm, %2 mm wide, runs past the label's width of %3 mm")
                       .arg(b.left).arg(b.width).arg(l.labelWidth));
        if (b.top + b.height > l.labelHeight + 0.001)
            refuse(section, QLatin1String(named("Height") ? "Height" : "Top"),
                   QStringLiteral("the box from %1 mm, %2 mm high, runs past the label's height of %3 mm")
                       .arg(b.top).arg(b.height).arg(l.labelHeight));
    }

    void textStyle(const QString &section, LabelTextStyle &t, const LabelLayout &l)
    {
        box(section, t.box, l);
        t.font = text(section, QStringLiteral("Font"), t.font);
        t.points = number(section, QStringLiteral("Size"), t.points, 1, 72);
        t.bold = flag(section, QStringLiteral("Bold"), t.bold);
        // The words, the flags and the index in current share one order, Left, Center, Right, and
        // must change together.
        static const QStringList aligns = {QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")};
        static const Qt::Alignment flags[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
        const int current = t.align == Qt::AlignLeft ? 0 : t.align == Qt::AlignRight ? 2 : 1;
        t.align = flags[word(section, QStringLiteral("Align"), aligns, current)];
    }

    [[noreturn]] void refuse(const QString &section, const QString &key, const QString &why) const
    {
        // All four texts go into one arg call, so a percent sign and digit in a path or reason is
        // not taken for a placeholder.
        throw FileError(QStringLiteral("The label layout \"%1\" cannot be used: [%2] %3: %4.").arg(m_path, section, key, why));
    }

    [[noreturn]] void refuse(const QString &why) const
    {
        throw FileError(QStringLiteral("The label layout \"%1\" cannot be used: %2.").arg(m_path, why));
    }

    // Repeats the settings file's own refusal in the wording of the other layout errors, with the
    // layout's path in it.
    void checkReadable() const
    {
        try {
            m_file.checkUsable();
        } catch (const FileError &e) {
            refuse(e.message());
        }
    }

private:
    QString m_path;
    IniFile m_file;
};

} // namespace

int LabelLayout::rowsPerPage() const
{
    // On a 100 mm page with top 0, labels of 48 mm and gaps of 4 mm, this gives 104.001 / 52, so 2
    // rows; without the added gap it would be 1. The 0.001 keeps an exact fit from being cut down
    // by rounding.
    const double room = pageHeight - top + rowGap + 0.001; // the last row needs no gap below it
    return std::max(1, static_cast<int>(room / (labelHeight + rowGap)));
}

LabelLayout DefaultLabelLayout(bool twoColumns)
{
    LabelLayout l;
    l.columns = twoColumns ? 2 : 1;
    // A box is left, top, width, height. The three are stacked within 25 mm: bars from 1.5 to
    // 13.5, name from 14.5 to 19, price from 19.5 to 24. ReadLabelLayout scales them from a 50 x
    // 25 label, so a change of the default size must reach its divisors too.
    l.barcode = {3, 1.5, 44, 12};
    l.name = {{2, 14.5, 46, 4.5}, QStringLiteral("Arial"), 8, false, Qt::AlignHCenter};
    l.price = {{2, 19.5, 46, 4.5}, QStringLiteral("Arial"), 9, true, Qt::AlignHCenter};
    return l;
}

LabelLayout ReadLabelLayout(const QString &path, bool twoColumns)
{
    LayoutReader r(path);
    r.checkReadable();
    LabelLayout l = DefaultLabelLayout(twoColumns);
    l.source = path;
    const QString page = QStringLiteral("Page");
    const QString labels = QStringLiteral("Labels");
    l.pageWidth = r.number(page, QStringLiteral("Width"), l.pageWidth, 10, 2000);
    l.pageHeight = r.number(page, QStringLiteral("Height"), l.pageHeight, 10, 2000);
    l.left = r.number(page, QStringLiteral("Left"), l.left, 0, l.pageWidth);
    l.top = r.number(page, QStringLiteral("Top"), l.top, 0, l.pageHeight);
    l.columns = static_cast<int>(r.number(labels, QStringLiteral("Columns"), l.columns, 1, 10));
    l.labelWidth = r.number(labels, QStringLiteral("Width"), l.labelWidth, 5, l.pageWidth);
    l.labelHeight = r.number(labels, QStringLiteral("Height"), l.labelHeight, 5, l.pageHeight);
    l.columnGap = r.number(labels, QStringLiteral("ColumnGap"), l.columnGap, 0, l.pageWidth);
    l.rowGap = r.number(labels, QStringLiteral("RowGap"), l.rowGap, 0, l.pageHeight);
    // The last column reaches furthest right, so checking it covers the others. With the built-in
    // sizes 3 columns end at 10 + 2 * 55 + 50 = 170 mm and fit on 210 mm; 4 end at 225 mm and are
    // refused.
    if (l.labelLeft(l.columns - 1) + l.labelWidth > l.pageWidth + 0.001)
        r.refuse(QStringLiteral("%1 labels of %2 mm do not fit across a page of %3 mm")
                     .arg(l.columns).arg(l.labelWidth).arg(l.pageWidth));
    if (l.top + l.labelHeight > l.pageHeight + 0.001)
        r.refuse(QStringLiteral("a label of %1 mm does not fit on a page of %2 mm").arg(l.labelHeight).arg(l.pageHeight));

    // Boxes of the built-in label that no longer fit a smaller label are scaled to it.
    const double sx = std::min(1.0, l.labelWidth / 50.0);
    // Scaling comes before the box keys are read, so sizes from the file are taken as they stand.
    // On a 40 x 25 label sx is 0.8: the bars start at 2.4 mm and are 35.2 mm wide. The factors
    // stop at 1, so a larger label keeps the built-in boxes. Font sizes are not scaled.
    const double sy = std::min(1.0, l.labelHeight / 25.0);
    for (LabelBox *b : {&l.barcode, &l.name.box, &l.price.box})
        *b = {b->left * sx, b->top * sy, b->width * sx, b->height * sy};

    const QString bars = QStringLiteral("Barcode1");
    r.box(bars, l.barcode, l);
    static const QStringList symbologies = {QStringLiteral("Auto"), QStringLiteral("Code128"), QStringLiteral("EAN13")};
    // The index of the word is cast straight to the enum, so the words must stand in the order of
    // LabelSymbology.
    l.symbology = static_cast<LabelSymbology>(r.word(bars, QStringLiteral("Symbology"), symbologies, 0));
    l.showCode = r.flag(bars, QStringLiteral("ShowCode"), l.showCode);
    r.textStyle(QStringLiteral("Name"), l.name, l);
    r.textStyle(QStringLiteral("Price"), l.price, l);
    return l;
}

QString MissingLabelLayoutNotice(const QString &startFolder, const QString &projectName, bool twoColumns)
{
    if (QFileInfo::exists(QDir(startFolder).filePath(projectName)))
        return {};
    // The label size and paper are fixed text here and have to follow DefaultLabelLayout.
    return QStringLiteral("\"%1\" is not in %2: labels are printed with the built-in layout (%3 of 50 x 25 mm labels on A4).")
        .arg(projectName, QDir::toNativeSeparators(startFolder),
             twoColumns ? QStringLiteral("two columns") : QStringLiteral("one column"));
}

LabelLayoutChoice ChooseLabelLayout(const QString &startFolder, const QString &projectName, bool twoColumns)
{
    const QString notice = MissingLabelLayoutNotice(startFolder, projectName, twoColumns);
    if (!notice.isEmpty())
        return {DefaultLabelLayout(twoColumns), notice};
    return {ReadLabelLayout(QDir(startFolder).filePath(projectName), twoColumns), QString()};
}
