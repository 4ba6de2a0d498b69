#pragma once
// The head office's branch records (branch_db) and the run that deletes every
// document of a branch.

#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>

class Prompt;

enum class BranchField { Name, Number };

// The first branch (by number) whose name or number begins with the text,
// ignoring case; refused with "Can't find Branch".
Refusable<qlonglong> FindBranch(const QSqlDatabase &db, BranchField field, const QString &text);

// A new branch record: created today, never synchronised, documents from 1.
qlonglong InsertBranch(const QSqlDatabase &db, int today);

inline const QString kDeleteBranchDocumentsQuestion = QStringLiteral(
    "Are you sure you want to DELETE all Branch Invoices and Purchase orders! (NOT REVERSABLE)");

// After the question: every document of the branch with its lines and payments
// goes, each document as one unit; progress "Processing!!" over all documents.
// Documents marked "Delete" by a run that stopped are removed as well. Returns
// how many documents were deleted, or -1 when the question was answered No.
// Raises DatabaseError.
int DeleteBranchDocuments(const QSqlDatabase &db, qlonglong branchNr, Prompt &prompt);
