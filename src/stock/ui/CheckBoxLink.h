#pragma once
// A check box bound to a yes/no field stored as the words "True" and "False":
// ticked shows "True"; a click puts the row into edit and stores the word. While
// the data link is off or the link is read-only the box cannot be changed.

#include "core/DataSource.h"

#include <QCheckBox>
#include <QObject>
#include <QPointer>

class CheckBoxLink : public QObject {
    Q_OBJECT
public:
    CheckBoxLink(QCheckBox *box, DataSource *source, const QString &field);

    QCheckBox *box() const { return m_box; }
    void setReadOnly(bool readOnly);
    bool isReadOnly() const { return m_readOnly; }
    void refresh();

Q_SIGNALS:
    void editRefused(const QString &message);

private:
    void clicked(bool checked);
    bool usable() const;

    QPointer<QCheckBox> m_box;
    QPointer<DataSource> m_source;
    QString m_field;
    bool m_readOnly = false;
};
