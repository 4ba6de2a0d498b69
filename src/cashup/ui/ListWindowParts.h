#pragma once
// What the two list windows share.

#include <QStringList>

class Prompt;
class QComboBox;
class QDate;
class QWidget;
class TDataForm2;

// "Select User:": the user names of the shared user dataset; choosing one moves
// the dataset to that user (it starts on the logged-in user). The windows put
// it back on the logged-in user when they close.
QComboBox *MakeListUserChooser(TDataForm2 &dm, QWidget *parent);

// The closed sales dated from..to (both included) in the grid export window,
// ordered by the columns named.
void ShowInvoiceExport(TDataForm2 &dm, Prompt &prompt, QWidget *parent, const QDate &from, const QDate &to,
                       const QStringList &orderBy);
