#pragma once
// The point of sale's main window: the database and user logins, the launcher
// strip with the purchase panel, the menus and the status bar. Screens of the
// subsystems are attached by the program (setOpener); the window applies the
// rights rule before it calls them.

#include <QHash>
#include <QMainWindow>

#include <functional>
#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class Prompt;
class TDataForm2;
class TAboutBox;
class ExtractList;
class Maintenance;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // The launcher strip in its order; each caption is also the launcher's name.
    static const QStringList kLaunchers;

    // settingsPath: the program's own path with ".ini" (empty: worked out from the program).
    TMainForm(TDataForm2 &dm, Prompt &prompt, ExtractList &extract, const QString &settingsPath = QString(),
              QWidget *parent = nullptr);
    ~TMainForm() override;

    // A screen for a launcher, panel button or menu entry ("Point of Sale",
    // "Purchase Inv", "Setup", ...). The purchase screen's opener gets its mode text.
    using Opener = std::function<void(const QString &mode)>;
    void setOpener(const QString &action, Opener opener);

    // True once the program was told to end (failed start, restore).
    bool terminated() const { return m_terminated; }
    QString statusUser() const;
    QString statusServer() const;

    // Controls by their names.
    QGroupBox *Login = nullptr;
    QLineEdit *LoginEdit = nullptr;
    QLineEdit *PasswordEdit = nullptr;
    QLineEdit *IpEdit = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QPushButton *Button8 = nullptr;
    QGroupBox *UserLogin = nullptr;
    QLineEdit *ULoginEdit = nullptr;
    QLineEdit *UPasswordEdit = nullptr;
    QPushButton *Button10 = nullptr;
    QFrame *PurchasePanel = nullptr;
    QPushButton *PurchaseInvButton = nullptr;
    QPushButton *RequisitionsButton = nullptr;
    QPushButton *OrdersButton = nullptr;

    QToolButton *launcher(const QString &caption) const { return m_launchers.value(caption); }

public Q_SLOTS:
    void FormShow();
    void Button8Click();
    void Button10Click();
    void LogOutClick();
    void launch(const QString &caption);
    void purchasePanelClick(const QString &caption);
    void menuAction(const QString &caption);
    void AboutClick();

Q_SIGNALS:
    // The program must end with this code (the window is already closed).
    void terminateRequested(int code);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void applyLoginFlags();
    void setStatusUser(const QString &text);
    void terminateProgram(int code);
    void open(const QString &action, const QString &mode = QString());
    void raridad();

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    QHash<QString, Opener> m_openers;
    QHash<QString, QToolButton *> m_launchers;
    QLabel *m_statusUser = nullptr;
    QLabel *m_statusServer = nullptr;
    TAboutBox *m_about = nullptr;
    std::unique_ptr<Maintenance> m_maintenance;
    bool m_showDatabaseLogin = false;
    bool m_showUserLogin = false;
    bool m_shown = false;
    bool m_terminated = false;
    bool m_closing = false;
};
