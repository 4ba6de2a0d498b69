#pragma once
// "Goods Received Notice": the lines of the open goods received notice, where
// the quantity received and the unit cost (exclusive of VAT) are entered; the
// code, description and quantity ordered stay as the order gave them. Rows are
// written through the data module's GRNTable, whose writes the notice's stored
// state guards (a notice closed at another workstation takes nothing).

#include <QDialog>

class DBGrid;
class Prompt;
class QPushButton;
class QToolButton;
class TDataForm2;

class TGrnForm : public QDialog {
    Q_OBJECT
public:
    TGrnForm(TDataForm2 &dm, Prompt &prompt, qlonglong noticeNr, QWidget *parent = nullptr);

    DBGrid *JvDBGrid1 = nullptr;            // the notice's lines
    QToolButton *JvSpeedButton1 = nullptr;  // cancels the pending row change
    QPushButton *JvBitBtn1 = nullptr;       // close

public Q_SLOTS:
    void FormShow();
    void JvDBGrid1Exit();
    void JvSpeedButton1Click();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void done(int result) override;

private:
    // Saves the pending row; false (told) when it was refused.
    bool saveRow();

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    qlonglong m_noticeNr;
    bool m_shown = false;
};
