#pragma once
// The extraction window: shows the scratch list of long runs and saves it as a
// CSV file.

#include <QDialog>

class ExtractList;
class Prompt;
class QPlainTextEdit;

class TExtractForm : public QDialog {
    Q_OBJECT
public:
    TExtractForm(ExtractList &list, Prompt &prompt, QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;

    // The save dialog ("Csv Extraction"); true when a file was written.
    bool SaveAs();

private:
    void refresh();
    ExtractList &m_list;
    Prompt &m_prompt;
};
