/*
 * Stacks four labels in one column above an OK button. The version text is read once, in the
 * constructor, so a box that is kept and shown again repeats it.
 */
#include "AboutFrm.h"

#include "core/FileVersion.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

TAboutBox::TAboutBox(const QString &makerAddress, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    auto *layout = new QVBoxLayout(this);
    auto *product = new QLabel(QStringLiteral("<b>Mostrel</b> Point of Sale"), this);
    auto *version = new QLabel(QStringLiteral("Version ") + ProgramVersion(), this);
    version->setObjectName(QStringLiteral("Version"));
    auto *maker = new QLabel(makerAddress, this);
    auto *support = new QLabel(QStringLiteral("Support: support@mostrel.example"), this);
    for (QLabel *l : {product, version, maker, support})
        layout->addWidget(l);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The button box only emits a signal; this connection is what makes OK close the dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
