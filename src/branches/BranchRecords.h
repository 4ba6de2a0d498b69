#pragma once
// The head office's branch records (branch_db) and the run that deletes every
// document of a branch.

#include "core/Refusal.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

class Prompt;

enum class BranchField { Name, Number };

// The first branch (by number) whose name or number begins with the text,
// ignoring case; refused with "Can't find Branch".
Refusable<qlonglong> FindBranch(const QSqlDatabase &db, BranchField field, const QString &text);

// A new branch record: created today, never synchronised, documents from 1.
qlonglong InsertBranch(const QSqlDatabase &db, int today);

inline const QString kDeleteBranchDocumentsQuestion = QStringLiteral(
    "Are you sure you want to DELETE all Branch Invoices and Purchase orders! (NOT REVERSABLE)");

inline const QString kBranchNotSaved = QStringLiteral(
    "Save the branch first: documents are deleted only for a saved branch.");

// After the question: every document of the branch with its lines and payments
// goes, each document as one unit; progress "Processing!!" over all documents.
// Documents marked "Delete" by a run that stopped are removed as well. Returns
// how many documents were deleted, or -1 when the question was answered No.
// Refused before the question (kBranchNotSaved) unless branchNr names a saved
// branch record: a new record's number is null, and documents of branch 0 (or
// none) are the head office's own. Raises DatabaseError.
Refusable<int> DeleteBranchDocuments(const QSqlDatabase &db, const QVariant &branchNr, Prompt &prompt);
