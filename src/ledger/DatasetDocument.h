#pragma once
// A document row of a shared dataset as the account pickers see it.

#include "AccountDetails.h"

#include "core/Dataset.h"

class DatasetDocument : public DocumentFields {
public:
    explicit DatasetDocument(Dataset &dataset) : m_ds(dataset) {}

    QString text(const QString &field) const override { return m_ds.text(field); }
    void setText(const QString &field, const QString &value) override { m_ds.setValue(field, value); }
    QString stateText() const override { return m_ds.stateText(); }
    void edit() override { m_ds.edit(); }
    void post() override { m_ds.post(); }

private:
    Dataset &m_ds;
};
