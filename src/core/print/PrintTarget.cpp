#include "PrintTarget.h"

#include <QFile>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <memory>

namespace {

QPageLayout withoutMargins(QPageLayout layout)
{
    // Positions are measured from the paper's edges; the device must not shift them.
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(QMarginsF());
    return layout;
}

} // namespace

QPageLayout A4PortraitLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(), QPageLayout::Inch);
}

DefaultPrinterTarget::DefaultPrinterTarget(bool preview, QWidget *parent) : m_preview(preview), m_parent(parent) {}

void DefaultPrinterTarget::print(const QString &title, const QPageLayout &layout, const PaintJob &paint)
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull() && !m_preview)
        throw PrintError(QStringLiteral("There is no default printer. Set one up in the system's printer settings."));
    // Without a printer a preview still shows; it prints to a PDF file.
    QPrinter printer(QPrinter::HighResolution);
    if (info.isNull())
        printer.setOutputFormat(QPrinter::PdfFormat);
    else
        printer.setPrinterName(info.printerName());
    printer.setDocName(title);
    printer.setFullPage(true);
    printer.setPageLayout(withoutMargins(layout));
    if (!printer.isValid())
        throw PrintError(QStringLiteral("The printer \"%1\" cannot be used.").arg(info.printerName()));
    if (m_preview) {
        QPrintPreviewDialog dialog(&printer, m_parent);
        dialog.setWindowTitle(title);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, [&paint](QPrinter *p) { paint(*p); });
        dialog.exec();
        return;
    }
    paint(printer);
    if (printer.printerState() == QPrinter::Error)
        throw PrintError(QStringLiteral("The printer \"%1\" reported an error while printing \"%2\".").arg(info.printerName(), title));
}

PdfFileTarget::PdfFileTarget(QString path) : m_path(std::move(path)) {}

void PdfFileTarget::print(const QString &title, const QPageLayout &layout, const PaintJob &paint)
{
    QFile::remove(m_path); // a file left from an earlier job must not pass for this one
    {
        QPdfWriter writer(m_path);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Mostrel"));
        writer.setResolution(600);
        writer.setPageLayout(withoutMargins(layout));
        paint(writer);
    } // the file is complete once the writer is gone
    QFile check(m_path);
    if (!check.exists() || check.size() == 0)
        throw PrintError(QStringLiteral("Cannot write the PDF file \"%1\".").arg(m_path));
    ++m_jobs;
    m_lastTitle = title;
}
