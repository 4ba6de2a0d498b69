/*
 * Mirrors an ExtractList in a read-only text box and saves from the list itself, not from the text
 * shown. The list and the prompt are held by reference, so both must outlive the window.
 */
#include "ExtractFrm.h"

#include "core/Errors.h"
#include "core/ExtractList.h"
#include "core/Prompt.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TExtractForm::TExtractForm(ExtractList &list, Prompt &prompt, QWidget *parent)
    : QDialog(parent), m_list(list), m_prompt(prompt)
{
    setObjectName(QStringLiteral("ExtractForm"));
    setWindowTitle(QStringLiteral("Extraction Form"));
    auto *layout = new QVBoxLayout(this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    layout->addWidget(Memo1);
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("SaveButton"));
    connect(save, &QPushButton::clicked, this, &TExtractForm::SaveAs);
    layout->addWidget(save);
    connect(&list, &ExtractList::changed, this, &TExtractForm::refresh);
    // The signal reports later changes only; this call shows the lines already in the list.
    refresh();
    resize(600, 400);
}

void TExtractForm::refresh()
{
    Memo1->setPlainText(m_list.lines().join(QLatin1Char('\n')));
}

bool TExtractForm::SaveAs()
{
    const QString path = m_prompt.chooseSaveFile(ExtractList::SaveChoice());
    // An empty path means no file was chosen, which ends the save without a message.
    if (path.isEmpty())
        return false;
    if (!RunOrShowError(m_prompt, [&] { m_list.saveTo(path); }))
        return false;
    return true;
}
