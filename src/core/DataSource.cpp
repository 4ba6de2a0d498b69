/*
 * Passes a dataset's signals on to bound controls as changed(), and announces its state text only
 * when that text differs from the last one.
 */
#include "DataSource.h"

DataSource::DataSource(Dataset *dataset, QObject *parent) : QObject(parent)
{
    setDataset(dataset);
}

void DataSource::setDataset(Dataset *dataset)
{
    // The old dataset's signals must be cut first, or it would go on triggering redraws; a
    // destroyed one has already cleared m_dataset.
    if (m_dataset)
        disconnect(m_dataset, nullptr, this, nullptr);
    m_dataset = dataset;
    if (dataset) {
        connect(dataset, &Dataset::stateChanged, this, &DataSource::updateState);
        connect(dataset, &Dataset::rowsReset, this, &DataSource::changed);
        connect(dataset, &Dataset::currentChanged, this, &DataSource::changed);
        connect(dataset, &Dataset::rowChanged, this, &DataSource::changed);
    }
    updateState();
}

void DataSource::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    Q_EMIT enabledChanged(enabled);
    Q_EMIT changed();
}

void DataSource::updateState()
{
    const QString text = m_dataset ? m_dataset->stateText() : QStringLiteral("Other state");
    if (text == m_stateText)
        return;
    m_stateText = text;
    Q_EMIT stateTextChanged(text);
}
