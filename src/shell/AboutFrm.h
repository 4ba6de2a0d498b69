#pragma once
#include <QDialog>

// The About box: product, version, maker and support lines.
class TAboutBox : public QDialog {
    Q_OBJECT
public:
    TAboutBox(const QString &makerAddress, QWidget *parent = nullptr);
};
