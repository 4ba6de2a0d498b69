#pragma once
// The barcodes a scanner reads from a printed page: the PDF page rendered at
// 300 dpi (or the printer's dpi given) by pdftoppm and decoded by zbarimg ("EAN-13:4006381333931",
// "CODE-128:LAMP-01"), sorted.

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

inline QStringList PdfBarcodes(const QString &pdf, int page = 1, int dpi = 300)
{
    QTemporaryDir dir;
    const QString image = dir.filePath(QStringLiteral("page"));
    QProcess render;
    render.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                              QStringLiteral("-singlefile"), QStringLiteral("-f"), QString::number(page),
                                              QStringLiteral("-l"), QString::number(page), pdf, image});
    if (!render.waitForFinished(60000) || render.exitCode() != 0) {
        ADD_FAILURE() << "pdftoppm failed: " << render.readAllStandardError().toStdString();
        return {};
    }
    QProcess scan;
    scan.start(QStringLiteral("zbarimg"), {QStringLiteral("-q"), image + QStringLiteral(".png")});
    if (!scan.waitForFinished(60000)) {
        ADD_FAILURE() << "zbarimg did not finish";
        return {};
    }
    // zbarimg exits with 4 when the page holds no symbol at all.
    if (scan.exitCode() != 0 && scan.exitCode() != 4)
        ADD_FAILURE() << "zbarimg failed: " << scan.readAllStandardError().toStdString();
    QStringList codes = QString::fromUtf8(scan.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    codes.sort();
    return codes;
}
