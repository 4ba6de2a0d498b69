/*
 * Shows the batch types in a modal list and writes the number of the chosen one into a line edit.
 * OpenBatchTypePicker connects, opens LMBatTypes, moves to the number already in the field, runs
 * the form and closes table and connection again. The double click reads the table's current row,
 * so closing has to wait until exec() returns.
 */
#include "ledger/ui/BatchTypeFrm.h"

#include "core/Errors.h"
#include "core/IniFile.h"
#include "core/Prompt.h"
#include "core/SettingsKeys.h"
#include "ledger/LMDataMod.h"
#include "ledger/ui/AccountSearchFrm.h"
#include "ledger/ui/LedgerGrid.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TBatchTypeForm::TBatchTypeForm(TLMData &lm, Prompt &prompt, QWidget *parent)
    : QDialog(parent), m_lm(lm), m_prompt(prompt)
{
    setObjectName(QStringLiteral("BatchTypeForm"));
    setWindowTitle(QStringLiteral("Batch Type Search"));
    DBGrid1 = new LedgerGrid(this);
    DBGrid1->bind(m_lm.LMBatTypes, {{QStringLiteral("WBatchTypeID"), QStringLiteral("Batch Type ID")},
                                    {QStringLiteral("SDescription"), QStringLiteral("Description")}});
    // No sorting is connected to the headings here, so they do not react to clicks.
    DBGrid1->horizontalHeader()->setSectionsClickable(false);
    BitBtn1 = LayOutPicker(this, DBGrid1, 360, 300);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid1, &QAbstractItemView::doubleClicked, this, &TBatchTypeForm::DBGrid1DblClick);
}

void TBatchTypeForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    PlaceLedgerPicker(this);
}

void TBatchTypeForm::DBGrid1DblClick()
{
    // Without the mode set by OpenBatchTypePicker a double click does nothing.
    if (m_mode != QLatin1String("BatchType"))
        return;
    const bool read = RunOrShowError(m_prompt, [&] {
        if (m_field)
            m_field->setText(QString::number(m_lm.LMBatTypes.integer(QStringLiteral("WBatchTypeID"))));
    });
    // A failed read leaves the list open for another try.
    if (read)
        accept();
}

bool OpenBatchTypePicker(TLMData &lm, Prompt &prompt, QLineEdit *field, QWidget *parent)
{
    TBatchTypeForm form(lm, prompt, parent);
    const auto finish = [&] {
        lm.LMBatTypes.close();
        lm.LedmoorDb.close();
    };
    const bool opened = RunOrShowError(prompt, [&] {
        if (lm.LedmoorDb.isConnected())
            lm.LedmoorDb.close();
        lm.LedmoorDb.clearParams();
        lm.LedmoorDb.addParam(QStringLiteral("path=") + lm.settings().readString(Keys::LMPath));
        lm.LedmoorDb.open();
        lm.LMBatTypes.open();
        const QString text = field ? field->text().trimmed() : QString();
        // A blank or missing field skips the search; " 4 " is trimmed and looks for batch type 4.
        if (!text.isEmpty()) {
            int id = 0;
            // Thrown inside RunOrShowError, so text such as "abc" ends in a message and no list
            // opens.
            if (!IniFile::parseInteger(text, &id))
                throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
            lm.LMBatTypes.locate(QStringLiteral("WBatchTypeID"), id);
        }
    });
    // The table and connection may already be open when the number is refused, so they are closed
    // here too.
    if (!opened) {
        finish();
        return false;
    }
    form.setMode(QStringLiteral("BatchType"));
    form.setSettingsField(field);
    const bool chosen = form.exec() == QDialog::Accepted;
    finish();
    return chosen;
}
