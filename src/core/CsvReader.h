#pragma once
// A comma-separated text file read as a table: fields in double quotes may hold
// commas, line breaks and doubled quotes; lines end in CR LF, LF or CR; a UTF-8
// byte order mark is skipped; text that is not UTF-8 is read as Latin-1.
// Blank lines are left out; a short row is filled with empty cells.

#include "core/SheetTable.h"

// Raises FileError (naming the file) when it cannot be read, and when a quoted
// field is never closed (naming the row where it began).
SheetTable ReadCsvFile(const QString &path, const ReadProgress &progress = {});
// The same for text already in memory (rows are counted from 1).
SheetTable ParseCsv(const QString &text);
