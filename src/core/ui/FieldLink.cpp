/*
 * Carries one field's value between a dataset and a control. Signals of the source lead to
 * refresh, which shows the value and sets the locks; input by the person leads to edit and then
 * setValue on the dataset. A refused value is reported through editRefused, followed by a refresh.
 * The helpers noRow and lockedByData use the dataset unchecked, so usable must have returned true
 * before they are called.
 */
#include "FieldLink.h"

#include "core/DatasetModel.h"
#include "core/Errors.h"

#include <QSignalBlocker>

// The control owns the link, so both go together. The first refresh is left to the derived
// constructors, as it is pure virtual here.
FieldLinkBase::FieldLinkBase(QWidget *control, DataSource *source, const QString &field)
    : QObject(control), m_source(source), m_field(field)
{
    connect(source, &DataSource::changed, this, [this] { refresh(); });
    connect(source, &DataSource::stateTextChanged, this, [this] { refresh(); });
}

bool FieldLinkBase::usable() const
{
    return m_source && m_source->isEnabled() && m_source->dataset() && m_source->dataset()->isActive()
        && m_source->dataset()->fieldIndex(m_field) >= 0;
}

// An empty dataset in another state than Browse still has its value shown.
bool FieldLinkBase::noRow() const
{
    return dataset()->isEmpty() && dataset()->state() == Dataset::State::Browse;
}

bool FieldLinkBase::lockedByData() const
{
    const int fi = dataset()->fieldIndex(m_field);
    return dataset()->isReadOnly() || dataset()->field(fi).calculated;
}

FieldLink::FieldLink(QLineEdit *edit, DataSource *source, const QString &field)
    : FieldLinkBase(edit, source, field), m_edit(edit)
{
    // textEdited is not sent for setText, so a refresh never comes back as typing.
    connect(edit, &QLineEdit::textEdited, this, &FieldLink::typed);
    connect(edit, &QLineEdit::editingFinished, this, &FieldLink::finished);
    refresh();
}

void FieldLink::refresh()
{
    if (!m_edit || m_updating)
        return;
    m_updating = true;
    if (!usable()) {
        m_edit->clear();
        m_edit->setReadOnly(true);
    } else {
        Dataset *ds = dataset();
        const int fi = ds->fieldIndex(m_field);
        const QString text = noRow() ? QString() : DatasetModel::displayText(ds->value(fi), ds->field(fi), m_format);
        // Half-typed text stays as it is, and equal text is not set again because setText would
        // move the text cursor to the end.
        if (!m_pendingText && m_edit->text() != text)
            m_edit->setText(text);
        m_edit->setReadOnly(m_readOnly || lockedByData());
    }
    m_updating = false;
}

void FieldLink::typed(const QString &text)
{
    if (!usable() || m_readOnly)
        return;
    Dataset *ds = dataset();
    // Changing the dataset can make the source call refresh, which would rewrite the text under
    // the person's hands; the flag holds that off.
    m_updating = true;
    try {
        ds->edit();
        ds->setValue(m_field, text);
        m_pendingText = false;
    } catch (const ConversionError &) {
        m_pendingText = true; // judged when the edit is left
    } catch (const MostrelError &e) {
        m_updating = false;
        Q_EMIT editRefused(e.message());
        refresh();
        return;
    }
    m_updating = false;
}

// Tries the held text once more. A lone "-" left in a number field fails again here and gives way
// to the stored value; had "-5" followed, typed would have stored it and cleared the flag.
void FieldLink::finished()
{
    if (!m_pendingText || !usable())
        return;
    m_pendingText = false;
    try {
        dataset()->setValue(m_field, m_edit->text());
    } catch (const MostrelError &e) {
        Q_EMIT editRefused(e.message());
        refresh();
    }
}

CheckBoxLink::CheckBoxLink(QCheckBox *box, DataSource *source, const QString &field)
    : FieldLinkBase(box, source, field), m_box(box)
{
    connect(box, &QCheckBox::clicked, this, &CheckBoxLink::clicked); // the person's clicks only
    refresh();
}

// The blocker keeps listeners of the box from taking a refresh for a change. Text other than
// "True", in whatever case, shows as unticked.
void CheckBoxLink::refresh()
{
    if (!m_box)
        return;
    const QSignalBlocker block(m_box);
    if (!usable()) {
        m_box->setChecked(false);
        m_box->setEnabled(false);
        return;
    }
    m_box->setChecked(!noRow() && dataset()->text(m_field).compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0);
    m_box->setEnabled(!m_readOnly && !dataset()->isReadOnly());
}

void CheckBoxLink::clicked(bool checked)
{
    if (!usable() || m_readOnly)
        return;
    try {
        Dataset *ds = dataset();
        ds->edit();
        ds->setValue(m_field, checked ? QStringLiteral("True") : QStringLiteral("False"));
    } catch (const MostrelError &e) {
        Q_EMIT editRefused(e.message());
        // The box has already flipped by the time of the click signal, so a refusal has to put it
        // back.
        refresh();
    }
}
