#pragma once
// The stock import window: a supplier's CSV file loaded into a read-only grid,
// then added to the stock file as new head-office items ("Import Stock QMV").

#include "core/SheetTable.h"
#include "stock/StockImport.h"

#include <QDialog>

#include <optional>

class Prompt;
class QLabel;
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
    QLabel *ReadNotice = nullptr;     // how the file was read, when not as UTF-8

public Q_SLOTS:
    void JvBitBtn2Click();
    void JvBitBtn3Click();

protected:
    void done(int result) override;

private:
    void buildControls();
    void closeFile();
    void importRows(const StockImportRows &rows);
    ReadProgress inHundredths(const QString &caption);

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    SheetModel *m_model = nullptr;
    SheetTable m_sheet;
    // Set when saving this file's import lost the connection: the next press counts.
    std::optional<LostImportCheck> m_lost;
};
