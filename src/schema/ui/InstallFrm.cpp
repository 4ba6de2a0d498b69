/*
 * Collects four fields and passes their text, with the settings path fixed at construction, to
 * InstallDatabase() as a single request. The install runs inside the click handler, so the window
 * is disabled and the wait cursor shown until it returns. An InstallError is reported and leaves
 * the window open with the fields as typed, ready for another press; a run without one closes the
 * window.
 */
#include "InstallFrm.h"

#include "schema/Installer.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <optional>

namespace {

// The parent owns both widgets, so the pointer returned is for use, not for deletion.
QLineEdit *AddEdit(QWidget *parent, QFormLayout *form, const char *name, const QString &caption,
                   const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QString::fromLatin1(name));
    auto *label = new QLabel(caption, parent);
    label->setBuddy(edit);
    form->addRow(label, edit);
    return edit;
}

} // namespace

TInstallForm::TInstallForm(Prompt &prompt, QWidget *parent)
    : QWidget(parent), m_prompt(prompt), m_settingsPath(DefaultSettingsPath())
{
    setWindowTitle(QStringLiteral("Database Install"));

    auto *form = new QFormLayout;
    login = AddEdit(this, form, "login", QStringLiteral("My SQL root User name:"), QStringLiteral("root"));
    Password = AddEdit(this, form, "Password", QStringLiteral("My SQL root Password:"), QString());
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    Schema = AddEdit(this, form, "Schema", QStringLiteral("Schema name:"), QStringLiteral("vorpell"));
    Ip = AddEdit(this, form, "Ip", QStringLiteral("Ip:"), QStringLiteral("localhost"));

    Button1 = new QPushButton(QStringLiteral("Install Database"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("Close"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    connect(Button1, &QPushButton::clicked, this, &TInstallForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TInstallForm::Button2Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto *outer = new QVBoxLayout(this);
    outer->addLayout(form);
    outer->addLayout(buttons);

    // The layout has to be complete here: centring works from frameGeometry(), and a size taken
    // earlier would put the window off centre.
    adjustSize();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
}

void TInstallForm::Button1Click()
{
    const InstallRequest request{login->text(), Password->text(), Schema->text(), Ip->text(), m_settingsPath};
    // The error is kept until the cursor and the window are restored; a message shown from inside
    // the catch block would appear under the wait cursor, over a disabled window.
    std::optional<InstallError> failure;
    setEnabled(false); // no second press while the server works
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        InstallDatabase(request);
    } catch (const InstallError &e) {
        failure = e;
    }
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    if (failure)
        ReportInstallError(*failure, m_prompt);
    else
        close(); // no success message: the window closing is the sign
}

void TInstallForm::Button2Click()
{
    close();
}
