#pragma once
// Errors of the ledger's table engine: a missing or damaged table, a field the
// program needs and the table lacks, a value its field cannot hold, a table or
// record held by another program. The text names the table (and the field).

#include "core/Errors.h"

class LedgerError : public MostrelError {
public:
    using MostrelError::MostrelError;
};

// Another program, workstation or Ledmoor itself holds the table or the record:
// an exclusive opener, a writer that kept the table locked beyond the wait, a
// record in edit elsewhere, or Ledmoor's own lock files in the ledger folder.
// Nothing was written; the same step may succeed later. Runs turn it into their
// own message; for Ledmoor's lock files the message is that text itself and the
// detail says which file was found.
class LedgerInUse : public LedgerError {
public:
    explicit LedgerInUse(const QString &message, const QString &detail = QString())
        : LedgerError(message), m_detail(detail) {}
    const QString &detail() const noexcept { return m_detail; }

    static QString LedmoorText() { return QStringLiteral("Table were in use go out of Ledmoor"); }

private:
    QString m_detail;
};

// The row a dataset read was changed, moved or removed by another program since:
// nothing was written. Reading the table again (refresh) and retrying finds the
// row where it now lies, or shows that it is gone.
class LedgerRowChanged : public LedgerError {
public:
    using LedgerError::LedgerError;
};
