/*
 * Supplies the user chooser and the invoice export that the list windows have in common, both
 * working on datasets owned by the data form.
 */
#include "ListWindowParts.h"
#include "core/ui/Named.h"

#include "cashup/InvoiceLists.h"
#include "core/DataFrm2.h"
#include "core/DateCodes.h"
#include "core/Errors.h"
#include "core/Prompt.h"
#include "stock/ui/GridExportFrm.h"

#include <QComboBox>

QComboBox *MakeListUserChooser(TDataForm2 &dm, QWidget *parent)
{
    auto *box = named(new QComboBox(parent), QStringLiteral("DBLookupComboBox1"));
    Dataset &users = dm.User_db;
    for (int r = 0; r < users.recordCount(); ++r)
        box->addItem(users.value(r, users.fieldIndex(QStringLiteral("UserName"))).toString());
    box->setCurrentIndex(box->findText(users.text(QStringLiteral("UserName"))));
    // Connected only after filling: the first addItem already selects an entry, which would move
    // the dataset off the user that is to be preselected.
    QObject::connect(box, &QComboBox::currentTextChanged, box,
                     [&users](const QString &name) { users.locate(QStringLiteral("UserName"), name); });
    return box;
}

void ShowInvoiceExport(TDataForm2 &dm, Prompt &prompt, QWidget *parent, const QDate &from, const QDate &to,
                       const QStringList &orderBy)
{
    // If the query cannot be opened there is nothing to show, so the grid window is not created.
    if (!RunOrShowError(prompt, [&] { dm.openInvoiceExport(DateToCode(from), DateToCode(to), QStringLiteral("Close"), orderBy); }))
        return;
    TGridExportForm form(dm.InvoiceExportQuery, InvoiceExportColumns(), prompt, parent);
    form.exec();
}
