#pragma once
// What stands between a dataset and the controls that show it: it can be switched
// off (controls show nothing and cannot change anything) and keeps the dataset's
// editing state as text ("Browse", "Edit", "Insert", "Other state").

#include "core/Dataset.h"

#include <QObject>
#include <QPointer>

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(Dataset *dataset = nullptr, QObject *parent = nullptr);

    Dataset *dataset() const { return m_dataset; }
    void setDataset(Dataset *dataset);

    // The data link: while off, bound grids and edits are empty and read-only.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // The dataset's state as the screens test it, updated on every change.
    const QString &stateText() const { return m_stateText; }

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void stateTextChanged(const QString &text);
    // Any change the controls must redraw for (rows, current row, values).
    void changed();

private:
    void updateState();

    QPointer<Dataset> m_dataset;
    bool m_enabled = true;
    QString m_stateText = QStringLiteral("Other state");
};
