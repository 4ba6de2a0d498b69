/*
 * Reads Excel 97-2003 workbooks through FreeXL and returns a sheet as a SheetTable of texts. The
 * constructor opens the file and lists the sheet names; readSheet then selects a sheet on the same
 * handle and converts it cell by cell with cellText. Failures are thrown as FileError, worded by
 * freexlText and workbookError. The selected sheet is state inside the handle, so two reads of one
 * workbook must not overlap.
 */
#include "XlsReader.h"

#include "core/Errors.h"

#include <QFile>
#include <QLocale>

#include <algorithm>

#include <freexl.h>

namespace {

// Gives whole sentences, because workbookError places them after a sentence of its own.
QString freexlText(int code)
{
    switch (code) {
    case FREEXL_FILE_NOT_FOUND:
        return QStringLiteral("The file does not exist.");
    case FREEXL_INSUFFICIENT_MEMORY:
        return QStringLiteral("There is not enough memory to read it.");
    case FREEXL_INVALID_CFBF_HEADER:
    case FREEXL_CFBF_INVALID_SIGNATURE:
    case FREEXL_CFBF_READ_ERROR: // shorter than a workbook's header
        return QStringLiteral("It is not an Excel 97-2003 workbook.");
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND:
        return QStringLiteral("It holds no Excel 97-2003 workbook.");
    case FREEXL_UNSUPPORTED_CHARSET:
    case FREEXL_INVALID_CHARACTER:
        return QStringLiteral("Its text is in a character set that cannot be read.");
    default:
        return QStringLiteral("It is damaged or not an Excel 97-2003 workbook (FreeXL error %1).").arg(code);
    }
}

FileError workbookError(const QString &path, const QString &why)
{
    return FileError(QStringLiteral("Cannot read the workbook \"%1\". %2").arg(path, why));
}

// The value is a union, so the type decides which member may be read. FreeXL hands over dates and
// times as text, so they share the text branch; an empty cell gives an empty string.
QString cellText(const FreeXL_CellValue &cell)
{
    switch (cell.type) {
    case FREEXL_CELL_INT:
        return QString::number(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
        return SheetNumberText(cell.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
        return cell.value.text_value ? QString::fromUtf8(cell.value.text_value) : QString();
    default:
        return QString();
    }
}

} // namespace

XlsWorkbook::XlsWorkbook(const QString &path) : m_path(path)
{
    if (!QFile::exists(path))
        throw workbookError(path, freexlText(FREEXL_FILE_NOT_FOUND));
    const int rc = freexl_open(QFile::encodeName(path).constData(), &m_handle);
    if (rc != FREEXL_OK) {
        // A constructor that throws never reaches the destructor, so the handle has to be closed
        // here, and again in the password case below.
        freexl_close(m_handle);
        m_handle = nullptr;
        throw workbookError(path, freexlText(rc));
    }
    unsigned int info = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        freexl_close(m_handle);
        m_handle = nullptr;
        throw workbookError(path, QStringLiteral("It is protected by a password: save it without one and try again."));
    }
    unsigned int count = 0;
    if (freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK)
        count = 0;
    // Each pass adds exactly one name, so a position in m_sheets is also FreeXL's sheet index,
    // which readSheet relies on. An unreadable third name becomes "Sheet3".
    for (unsigned int i = 0; i < count; ++i) {
        const char *name = nullptr;
        if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name)
            m_sheets << QString::fromUtf8(name);
        else
            m_sheets << QStringLiteral("Sheet%1").arg(i + 1);
    }
}

XlsWorkbook::~XlsWorkbook()
{
    if (m_handle)
        freexl_close(m_handle);
}

SheetTable XlsWorkbook::readSheet(int index, const ReadProgress &progress)
{
    // The index counts from 0, the message from 1. Without this test the cast below would turn -1
    // into 65535.
    if (index < 0 || index >= m_sheets.size())
        throw workbookError(m_path, QStringLiteral("It has no sheet number %1.").arg(index + 1));
    // Must come before the dimensions and the cells, which FreeXL reads from the active sheet.
    int rc = freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (rc == FREEXL_OK)
        rc = freexl_worksheet_dimensions(m_handle, &rows, &columns);
    if (rc != FREEXL_OK)
        throw workbookError(m_path, freexlText(rc));

    // Gives exactly one text per column, empty cells included, so positions line up with the
    // column names. One unreadable cell abandons the whole sheet.
    const auto row = [this, columns](unsigned int r) {
        QStringList cells;
        cells.reserve(columns);
        for (unsigned short c = 0; c < columns; ++c) {
            FreeXL_CellValue cell;
            const int e = freexl_get_cell_value(m_handle, r, c, &cell);
            if (e != FREEXL_OK)
                throw workbookError(m_path, freexlText(e));
            cells << cellText(cell);
        }
        return cells;
    };

    SheetTable t;
    // A table without columns is what CheckPurchaseImport refuses as an empty file or sheet.
    if (rows == 0 || columns == 0)
        return t;
    t.columns = row(0);
    // Rows that are empty (formatting only) carry nothing and are left out; the
    // others keep the numbers the spreadsheet shows them with.
    const auto empty = [](const QStringList &cells) {
        return std::all_of(cells.cbegin(), cells.cend(), [](const QString &s) { return s.trimmed().isEmpty(); });
    };
    Hundredths report(progress, rows);
    for (unsigned int r = 1; r < rows; ++r) {
        const QStringList cells = row(r);
        // r counts from 0 and the spreadsheet from 1: r = 4 is stored as row 5, even when r = 3
        // was left out.
        if (!empty(cells))
            t.appendRow(cells, static_cast<int>(r) + 1);
        // Left-out rows and the row of names count too, so the last call reaches the full number
        // of rows.
        report.at(r + 1);
    }
    return t;
}

// A whole number comes out without a decimal part, 1200.0 as "1200", which the digits-only test
// for stock numbers in the import needs.
QString SheetNumberText(double value)
{
    if (value == 0)
        return QStringLiteral("0"); // not "-0"
    // Fixed notation, with the fewest digits that give the stored value back:
    // 100000 and 1234567890123 as they are typed (not "1e+05"), 0.1 as "0.1".
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
}
