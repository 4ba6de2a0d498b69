#pragma once
// The stock import window: a supplier's CSV file loaded into a read-only grid,
// then added to the stock file as new head-office items ("Import Stock QMV").

#include "core/SheetTable.h"

#include <QDialog>

class Prompt;
class QPushButton;
class QTableView;
class SheetModel;
class TDataForm2;

class TImportForm : public QDialog {
    Q_OBJECT
public:
    TImportForm(TDataForm2 &dm, Prompt &prompt, QWidget *parent = nullptr);
    ~TImportForm() override;

    // Controls by their names.
    QTableView *JvDBGrid1 = nullptr;
    QPushButton *JvBitBtn2 = nullptr;
    QPushButton *JvBitBtn3 = nullptr;
    QPushButton *JvBitBtn1 = nullptr; // close

public Q_SLOTS:
    void JvBitBtn2Click();
    void JvBitBtn3Click();

protected:
    void done(int result) override;

private:
    void buildControls();
    void closeFile();

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    SheetModel *m_model = nullptr;
    SheetTable m_sheet;
};
