#pragma once
// A line edit bound to one field of a data source, as a data-aware edit is: it
// shows the current row's value, typing puts the row into edit and sets the field,
// and while the data link is off it is empty and read-only.

#include "core/DataSource.h"

#include <QObject>
#include <QPointer>

#include <QLineEdit>

class FieldLink : public QObject {
    Q_OBJECT
public:
    FieldLink(QLineEdit *edit, DataSource *source, const QString &field);

    QLineEdit *edit() const { return m_edit; }
    const QString &field() const { return m_field; }
    void setDisplayFormat(const QString &format) { m_format = format; refresh(); }
    // The screen's own lock on top of the data link (fields read-only at rest).
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; refresh(); }
    bool isReadOnly() const { return m_readOnly; }
    // Shows the current value again (after the dataset changed behind the link).
    void refresh();

Q_SIGNALS:
    // A value the field cannot take; the edit shows the stored value again.
    void editRefused(const QString &message);

private:
    void typed(const QString &text);
    void finished();
    bool usable() const;

    QPointer<QLineEdit> m_edit;
    QPointer<DataSource> m_source;
    QString m_field;
    QString m_format;
    bool m_updating = false;
    bool m_readOnly = false;
    bool m_pendingText = false; // a number half typed ("1.", "-") waits for the edit to be left
};
