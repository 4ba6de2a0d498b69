#pragma once
// The installer's one window, "Database Install".

#include <QWidget>

class Prompt;
class QLineEdit;
class QPushButton;

class TInstallForm : public QWidget {
    Q_OBJECT
public:
    // The settings file is the current folder's vorpellPOS.ini, fixed when the window is made.
    explicit TInstallForm(Prompt &prompt, QWidget *parent = nullptr);

    QLineEdit *login = nullptr;
    QLineEdit *Password = nullptr;
    QLineEdit *Schema = nullptr;
    QLineEdit *Ip = nullptr;
    QPushButton *Button1 = nullptr; // "Install Database"
    QPushButton *Button2 = nullptr; // "Close"

public slots:
    void Button1Click();
    void Button2Click();

private:
    Prompt &m_prompt;
    QString m_settingsPath;
};
