#pragma once
// The setup window: users and their rights, and the workstation's settings, each
// control written to its key at once on every change.

#include <QDialog>

#include <functional>

class DBGrid;
class Prompt;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class TDataForm;
class TDataForm2;

class TUserForm : public QDialog {
    Q_OBJECT
public:
    TUserForm(TDataForm2 &dm, TDataForm &hq, Prompt &prompt, QWidget *parent = nullptr);

    // "Test Kick Drawer" and "Ledmoor Setup" belong to other parts of the program.
    void setKickDrawer(std::function<void()> fn) { m_kickDrawer = std::move(fn); }
    void setLedmoorSetup(std::function<void()> fn) { m_ledmoorSetup = std::move(fn); }

    // Replies of the last head-office test (0 to 5).
    int pingReplies() const { return m_pingReplies; }

    // Every group, scrolling as a whole on a desk smaller than they need.
    QScrollArea *SetupScroll = nullptr;
    // Receipt options
    QComboBox *ComportCombo = nullptr;
    QComboBox *PrinterCombo = nullptr;
    QComboBox *SerialComCombo = nullptr;
    QComboBox *InvoiceItemsCombo = nullptr;
    QSpinBox *FooterFontSizeEdit = nullptr;
    QSpinBox *A4InvLineCountEdit = nullptr;
    QDoubleSpinBox *A4InvBottomStartEdit = nullptr;
    QPlainTextEdit *HeadingMemo = nullptr;
    QPlainTextEdit *FooterMemo = nullptr;
    QPushButton *SaveHeadingButton = nullptr;
    QPushButton *SaveFooterButton = nullptr;
    QPushButton *KickDrawerButton = nullptr;
    // Standard options
    QCheckBox *ShowAdditionsCheck = nullptr;
    QCheckBox *BarcodetypeCheck = nullptr;
    QCheckBox *BarcodepriceCheck = nullptr;
    QCheckBox *NegQtyCheck = nullptr;
    QCheckBox *CurrentUserCheck = nullptr;
    QLineEdit *OtherDescrEdit = nullptr;
    QLineEdit *CommentDescrEdit = nullptr;
    QSpinBox *MinimumMarkupEdit = nullptr;
    QDoubleSpinBox *VatEdit = nullptr;
    QLineEdit *LastInvNoEdit = nullptr;
    QLineEdit *LastPurchaseInvNoEdit = nullptr;
    // Lay-buy settings
    QCheckBox *LayBuyEnableCheck = nullptr;
    QLineEdit *DepositEdit = nullptr;
    QLineEdit *TermEdit = nullptr;
    // Branch settings
    QLineEdit *HQAddressEdit = nullptr;
    QLineEdit *BranchNoEdit = nullptr;
    QPushButton *TestConnectionButton = nullptr;
    QPushButton *ImportUsersButton = nullptr;
    QPushButton *LedmoorSetupButton = nullptr;
    // Mail
    QLineEdit *SmtpServerEdit = nullptr;
    QLineEdit *FromEmailEdit = nullptr;
    // Users
    DBGrid *UserGrid = nullptr; // follows User_db both ways: clicks and arrow keys choose the user
    QPushButton *InsertButton = nullptr;
    QPushButton *SaveButton = nullptr;
    QPushButton *DeleteUserButton = nullptr;
    QPushButton *SetPasswordButton = nullptr;
    QLineEdit *PassEdit = nullptr;
    QLineEdit *RetypeEdit = nullptr;

public Q_SLOTS:
    void FormShow();
    void InsertClick();
    void SaveClick();
    void SetPasswordClick();
    void DeleteUserClick();
    void UserGridCellClick();
    void SaveHeadingClick();
    void SaveFooterClick();
    void PingHeadOffice();
    void ImportUsersClick();

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void buildControls();
    // Sized and placed to fit the main window it is opened over (or the screen).
    void fitToDesk();
    void bindSettings();
    void fill();
    void loadMemo(QPlainTextEdit *memo, const QString &file);
    void saveMemo(QPlainTextEdit *memo, const QString &file);
    template <typename Fn>
    void write(Fn &&fn);

    TDataForm2 &m_dm;
    TDataForm &m_hq;
    Prompt &m_prompt;
    std::function<void()> m_kickDrawer;
    std::function<void()> m_ledmoorSetup;
    QString m_rememberedUser;
    int m_pingReplies = 0;
    bool m_filling = false;
};
