/*
 * Lets the user choose which barcode labels to print and sends them to the printer. The
 * constructor builds the controls and shows at once whether the layout file is missing. A click on
 * the print button gathers the rows from the database, prepares the whole run, shows its warnings
 * in the notice line and only then prints. Errors raised on the way are shown through the prompt,
 * and the window stays open for another try.
 */
#include "BarcodePrintingFrm.h"

#include "core/DataFrm2.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "core/ui/Named.h"
#include "stock/BarcodeLabels.h"
#include "stock/LabelLayout.h"
#include "stock/print/LabelPrint.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

TBarcodePrintingForm::TBarcodePrintingForm(TDataForm2 &dm, Prompt &prompt, PrintTarget &printer,
                                           const QString &labelSource, qlonglong sourceNr, QWidget *parent)
    : QDialog(parent), LabelSource(labelSource), m_dm(dm), m_prompt(prompt), m_printer(printer), m_sourceNr(sourceNr)
{
    setObjectName(QStringLiteral("BarcodePrintingForm"));
    setWindowTitle(QStringLiteral("Barcode Printing"));
    buildControls();
    // Said once, when the window opens: the missing layout file is not an error.
    const LabelSettings settings = ReadLabelSettings(m_dm.settings());
    // Needs LayoutNotice, so it must come after buildControls().
    showNotice(MissingLabelLayoutNotice(m_dm.StartFolder, LabelProjectName(settings), settings.twoColumns));
}

void TBarcodePrintingForm::showNotice(const QString &text)
{
    LayoutNotice->setText(text);
    // An empty text hides the label, so it takes up no room in the layout.
    LayoutNotice->setVisible(!text.isEmpty());
}

void TBarcodePrintingForm::buildControls()
{
    auto *layout = new QVBoxLayout(this);
    GroupBox1 = named(new QGroupBox(QStringLiteral("Type Range and then check box to enable the Range"), this),
                      QStringLiteral("GroupBox1"));
    auto *range = new QGridLayout(GroupBox1);
    Edit1 = named(new QLineEdit(GroupBox1), QStringLiteral("Edit1"));
    Edit2 = named(new QLineEdit(GroupBox1), QStringLiteral("Edit2"));
    CheckBox1 = named(new QCheckBox(QStringLiteral("Enable Range"), GroupBox1), QStringLiteral("CheckBox1"));
    range->addWidget(new QLabel(QStringLiteral("From:"), GroupBox1), 0, 0);
    range->addWidget(Edit1, 0, 1);
    range->addWidget(new QLabel(QStringLiteral("To:"), GroupBox1), 1, 0);
    range->addWidget(Edit2, 1, 1);
    range->addWidget(CheckBox1, 2, 1);
    layout->addWidget(GroupBox1);

    auto *limit = new QHBoxLayout;
    limit->addWidget(new QLabel(QStringLiteral("Limit Qty Barcodes (0 for all barcodes)"), this));
    JvSpinEdit1 = named(new QSpinBox(this), QStringLiteral("JvSpinEdit1"));
    // Zero means no limit. The range is set explicitly because a spin box stops at 99 by default.
    JvSpinEdit1->setRange(0, 999999);
    limit->addWidget(JvSpinEdit1);
    layout->addLayout(limit);

    LayoutNotice = named(new QLabel(this), QStringLiteral("LayoutNotice"));
    LayoutNotice->setWordWrap(true);
    layout->addWidget(LayoutNotice);

    auto *buttons = new QHBoxLayout;
    JvBitBtn2 = named(new QPushButton(QStringLiteral("Print Barcodes"), this), QStringLiteral("JvBitBtn2"));
    JvBitBtn1 = named(new QPushButton(QStringLiteral("Close"), this), QStringLiteral("JvBitBtn1"));
    // Push buttons in a dialog are auto-default, so Enter in one of the range fields would press
    // one of them. With this off, Enter there does not start a print.
    JvBitBtn2->setAutoDefault(false);
    JvBitBtn1->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(JvBitBtn2);
    buttons->addWidget(JvBitBtn1);
    layout->addLayout(buttons);
    connect(JvBitBtn2, &QPushButton::clicked, this, &TBarcodePrintingForm::JvBitBtn2Click);
    connect(JvBitBtn1, &QPushButton::clicked, this, &TBarcodePrintingForm::JvBitBtn1Click);
}

void TBarcodePrintingForm::JvBitBtn2Click()
{
    // Read again on each click, so settings changed while the window is open take effect.
    const LabelSettings settings = ReadLabelSettings(m_dm.settings());
    const LabelRange range{CheckBox1->isChecked(), Edit1->text(), Edit2->text()};
    RunOrShowError(m_prompt, [&] {
        const QList<LabelFields> rows =
            LabelRowsFor(m_dm.database(), LabelSource, m_sourceNr, range, settings, JvSpinEdit1->value());
        // The return leaves only the lambda. Without rows, nothing is prepared or printed and the
        // notice line keeps its text.
        if (rows.isEmpty()) {
            m_prompt.tell(QStringLiteral("There are no labels to print."));
            return;
        }
        // Preparing is kept apart from printing so that the warnings can be shown first. They are
        // joined by a line break and trimmed: with no layout notice, "\n" plus the narrow bars
        // text becomes just that text, and with neither the result is empty and hides the label.
        const LabelRun run = PrepareLabels(m_dm.StartFolder, settings, rows);
        // Before the labels print: bars too narrow to scan are better seen first.
        showNotice(QStringList{run.layoutNotice, run.narrowBars}.join(QLatin1Char('\n')).trimmed());
        // A print error leaves the lambda here, so the codes drawn otherwise are reported only
        // after the job went through.
        PrintLabelRun(m_printer, run);
        if (!run.notices.isEmpty())
            m_prompt.tell(run.notices.join(QLatin1Char('\n')));
    });
}

void TBarcodePrintingForm::JvBitBtn1Click()
{
    close();
}
