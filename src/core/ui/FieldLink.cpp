#include "FieldLink.h"

#include "core/DatasetModel.h"
#include "core/Errors.h"

#include <QLineEdit>

FieldLink::FieldLink(QLineEdit *edit, DataSource *source, const QString &field)
    : QObject(edit), m_edit(edit), m_source(source), m_field(field)
{
    connect(source, &DataSource::changed, this, &FieldLink::refresh);
    connect(source, &DataSource::stateTextChanged, this, &FieldLink::refresh);
    connect(edit, &QLineEdit::textEdited, this, &FieldLink::typed);
    connect(edit, &QLineEdit::editingFinished, this, &FieldLink::finished);
    refresh();
}

bool FieldLink::usable() const
{
    return m_source && m_source->isEnabled() && m_source->dataset() && m_source->dataset()->isActive()
        && m_source->dataset()->fieldIndex(m_field) >= 0;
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
        Dataset *ds = m_source->dataset();
        const int fi = ds->fieldIndex(m_field);
        const QString text = ds->isEmpty() && ds->state() == Dataset::State::Browse
            ? QString()
            : DatasetModel::displayText(ds->value(fi), ds->field(fi), m_format);
        if (!m_pendingText && m_edit->text() != text)
            m_edit->setText(text);
        m_edit->setReadOnly(m_readOnly || ds->isReadOnly() || ds->field(fi).calculated);
    }
    m_updating = false;
}

void FieldLink::typed(const QString &text)
{
    if (!usable() || m_readOnly)
        return;
    Dataset *ds = m_source->dataset();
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

void FieldLink::finished()
{
    if (!m_pendingText || !usable())
        return;
    m_pendingText = false;
    try {
        m_source->dataset()->setValue(m_field, m_edit->text());
    } catch (const MostrelError &e) {
        Q_EMIT editRefused(e.message());
        refresh();
    }
}
