#pragma once
// Controls bound to one field of a data source, as data-aware controls are: they
// show the current row's value, a change by the person puts the row into edit and
// sets the field, and while the data link is off they are empty and cannot be changed.

#include "core/DataSource.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QObject>
#include <QPointer>

// What every bound control shares: its source and field, the screen's own
// read-only lock on top of the data link, and a fresh look whenever the source
// moves or changes state.
class FieldLinkBase : public QObject {
    Q_OBJECT
public:
    const QString &field() const { return m_field; }
    // The screen's own lock on top of the data link (fields read-only at rest).
    void setReadOnly(bool readOnly)
    {
        m_readOnly = readOnly;
        refresh();
    }
    bool isReadOnly() const { return m_readOnly; }
    // Shows the current value again (after the dataset changed behind the link).
    virtual void refresh() = 0;

Q_SIGNALS:
    // A value the field cannot take; the control shows the stored value again.
    void editRefused(const QString &message);

protected:
    FieldLinkBase(QWidget *control, DataSource *source, const QString &field);
    // The source is on, its dataset open and the field one of its columns.
    bool usable() const;
    Dataset *dataset() const { return m_source->dataset(); }
    // No row to show: an empty dataset at rest.
    bool noRow() const;
    bool lockedByData() const;

    QPointer<DataSource> m_source;
    QString m_field;
    bool m_readOnly = false;
};

// A line edit bound to a field.
class FieldLink : public FieldLinkBase {
    Q_OBJECT
public:
    FieldLink(QLineEdit *edit, DataSource *source, const QString &field);

    QLineEdit *edit() const { return m_edit; }
    void setDisplayFormat(const QString &format)
    {
        m_format = format;
        refresh();
    }
    void refresh() override;

private:
    void typed(const QString &text);
    void finished();

    QPointer<QLineEdit> m_edit;
    QString m_format;
    bool m_updating = false;
    bool m_pendingText = false; // a number half typed ("1.", "-") waits for the edit to be left
};

// A check box bound to a yes/no field stored as the words "True" and "False":
// ticked shows "True"; a click puts the row into edit and stores the word.
class CheckBoxLink : public FieldLinkBase {
    Q_OBJECT
public:
    CheckBoxLink(QCheckBox *box, DataSource *source, const QString &field);

    QCheckBox *box() const { return m_box; }
    void refresh() override;

private:
    void clicked(bool checked);

    QPointer<QCheckBox> m_box;
};
