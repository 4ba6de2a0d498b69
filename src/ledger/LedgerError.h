#pragma once
// Errors of the ledger's table engine: a missing or damaged table, a field the
// program needs and the table lacks, a value its field cannot hold, a table or
// record held by another program. The text names the table (and the field).

#include "core/Errors.h"

class LedgerError : public MostrelError {
public:
    using MostrelError::MostrelError;
};
