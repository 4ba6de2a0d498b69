#pragma once
// Where a page report goes. Screens and logic print through this interface and
// never name a printer: the program hands them the default printer (with or
// without a preview), tests a PDF file.
//
// A job is a paint function: it may be called more than once (a preview repaints
// when the person changes the zoom or prints from it), so it must draw the same
// pages every time and must not throw. Read everything that can fail (documents,
// side files, pictures) before the job starts.

#include "core/Errors.h"

#include <QPageLayout>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QWidget;

// A printer that cannot be reached or a file that cannot be written.
class PrintError : public FileError {
public:
    using FileError::FileError;
};

class PrintTarget {
public:
    using PaintJob = std::function<void(QPagedPaintDevice &device)>;

    virtual ~PrintTarget() = default;

    // Runs one job. The device's page is the layout asked for (the painter's
    // origin is the paper's top-left corner, whatever the layout's margins) and its
    // document name is the title. Raises PrintError.
    virtual void print(const QString &title, const QPageLayout &layout, const PaintJob &paint) = 0;
};

// The system's default printer. With preview, the job is shown in a print preview
// window first and printed from there (or not) by the person; without a default
// printer the preview still opens and saves the job as a PDF file.
class DefaultPrinterTarget : public PrintTarget {
public:
    explicit DefaultPrinterTarget(bool preview = false, QWidget *parent = nullptr);
    void print(const QString &title, const QPageLayout &layout, const PaintJob &paint) override;

private:
    bool m_preview;
    QWidget *m_parent;
};

// A PDF file; each job writes the file anew.
class PdfFileTarget : public PrintTarget {
public:
    explicit PdfFileTarget(QString path);
    void print(const QString &title, const QPageLayout &layout, const PaintJob &paint) override;
    const QString &path() const { return m_path; }
    int jobs() const { return m_jobs; }
    QString lastTitle() const { return m_lastTitle; }

private:
    QString m_path;
    int m_jobs = 0;
    QString m_lastTitle;
};

// A4 portrait with the origin at the paper's corner: the layout of the A4 documents.
QPageLayout A4PortraitLayout();
