#pragma once
// The batch type picker "Batch Type Search": the batch types of BatTypes.DB;
// a double click writes the chosen WBatchTypeID into the settings field.

#include <QDialog>

class LedgerGrid;
class Prompt;
class QLineEdit;
class QPushButton;
class TLMData;

class TBatchTypeForm : public QDialog {
    Q_OBJECT
public:
    // prompt: where a choice that cannot be read is reported.
    TBatchTypeForm(TLMData &lm, Prompt &prompt, QWidget *parent = nullptr);

    void setMode(const QString &mode) { m_mode = mode; } // the only mode: "BatchType"
    const QString &mode() const { return m_mode; }
    void setSettingsField(QLineEdit *field) { m_field = field; }

    LedgerGrid *DBGrid1 = nullptr;
    QPushButton *BitBtn1 = nullptr; // "Close"

public slots:
    void DBGrid1DblClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TLMData &m_lm;
    Prompt &m_prompt;
    QString m_mode;
    QLineEdit *m_field = nullptr;
};

// Connects to the ledger, opens LMBatTypes on the batch type in the field and
// shows the picker; errors (a field that is not a number, no ledger) are shown
// through the prompt and no picker opens. True when a batch type was chosen.
bool OpenBatchTypePicker(TLMData &lm, Prompt &prompt, QLineEdit *field, QWidget *parent = nullptr);
