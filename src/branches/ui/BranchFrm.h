#pragma once
// "Branch Setup": the head office's branch records, the search by name or
// number, the stock transfer screen of a branch and the run that deletes a
// branch's documents.

#include <QDialog>

#include <functional>

class FieldLink;
class Prompt;
class QAction;
class QLineEdit;
class QMenuBar;
class QPushButton;
class TDataForm2;

class TBranchForm : public QDialog {
    Q_OBJECT
public:
    TBranchForm(TDataForm2 &dm, Prompt &prompt, QWidget *parent = nullptr);
    ~TBranchForm() override;

    // Opens the stock transfer screen for a branch (number, name) over this window.
    void setTransferScreen(std::function<void(qlonglong, const QString &, QWidget *)> open);

    QPushButton *PriorButton = nullptr;
    QPushButton *NextButton = nullptr;
    QLineEdit *JvEdit1 = nullptr;
    QPushButton *Button1 = nullptr; // "Branch Name"
    QPushButton *Button2 = nullptr; // "Branch No"
    QLineEdit *Name = nullptr;
    QLineEdit *Contact = nullptr;
    QLineEdit *Adr1 = nullptr;
    QLineEdit *Adr2 = nullptr;
    QLineEdit *Adr3 = nullptr;
    QLineEdit *PCode = nullptr;
    QLineEdit *Tel = nullptr;
    QLineEdit *Nr = nullptr;
    QLineEdit *StartInvNo = nullptr;
    QPushButton *Button3 = nullptr; // "Save"
    QPushButton *Button4 = nullptr; // "Edit"
    QPushButton *Button5 = nullptr; // "Insert"
    QPushButton *Button6 = nullptr; // "Transfer Branch Stock"
    QMenuBar *MainMenu1 = nullptr;
    QAction *DeleteAllInvoices1 = nullptr;
    QPushButton *CloseButton = nullptr;

public Q_SLOTS:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void DeleteAllInvoices1Click();

private:
    void find(int field);
    void setEditable(bool editable);

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    QList<FieldLink *> m_seven;
    std::function<void(qlonglong, const QString &, QWidget *)> m_transfers;
};
