/*
 * Keeps a check box and one field of the current row in step. Changes in the data source lead to
 * refresh(), which sets the box from the field; a click by the user goes the other way, through
 * clicked(), into the dataset.
 */
#include "CheckBoxLink.h"

#include "core/Errors.h"

#include <QCheckBox>
#include <QSignalBlocker>

CheckBoxLink::CheckBoxLink(QCheckBox *box, DataSource *source, const QString &field)
    : QObject(box), m_box(box), m_source(source), m_field(field)
{
    connect(source, &DataSource::changed, this, &CheckBoxLink::refresh);
    connect(source, &DataSource::stateTextChanged, this, &CheckBoxLink::refresh);
    connect(box, &QCheckBox::clicked, this, &CheckBoxLink::clicked); // the person's clicks only
    refresh();
}

bool CheckBoxLink::usable() const
{
    return m_source && m_source->isEnabled() && m_source->dataset() && m_source->dataset()->isActive()
        && m_source->dataset()->fieldIndex(m_field) >= 0;
}

void CheckBoxLink::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    refresh();
}

void CheckBoxLink::refresh()
{
    if (!m_box)
        return;
    // Setting the box from the data must not look like a change by the user to anything listening
    // to it.
    const QSignalBlocker block(m_box);
    if (!usable()) {
        m_box->setChecked(false);
        m_box->setEnabled(false);
        return;
    }
    Dataset *ds = m_source->dataset();
    // An empty dataset that is not browsing, such as one with a first row being inserted, still
    // has values to show.
    const bool hasRow = !(ds->isEmpty() && ds->state() == Dataset::State::Browse);
    m_box->setChecked(hasRow && ds->text(m_field).compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0);
    m_box->setEnabled(!m_readOnly && !ds->isReadOnly());
}

void CheckBoxLink::clicked(bool checked)
{
    if (!usable() || m_readOnly)
        return;
    try {
        Dataset *ds = m_source->dataset();
        ds->edit();
        ds->setValue(m_field, checked ? QStringLiteral("True") : QStringLiteral("False"));
    } catch (const MostrelError &e) {
        // The box has already flipped by now, so refresh() puts it back to the stored value.
        Q_EMIT editRefused(e.message());
        refresh();
    }
}
