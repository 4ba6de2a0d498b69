#pragma once
// A comma-separated text file read as a table: fields in double quotes may hold
// commas, line breaks and doubled quotes; lines end in CR LF, LF or CR; a UTF-8
// byte order mark is skipped. The first row that is not blank names the
// columns. Rows keep the number of cells they were written with (the imports
// refuse a row whose count differs from the column names') and are numbered by
// the line they begin on, blank lines counted, as a text editor shows them.
// Blank rows (no cell holding more than blanks) are left out.
//
// A file that is valid UTF-8 is read as UTF-8; any other is read as
// Windows-1252, and the table says so (encoding, firstNonUtf8Line). A file that
// is neither (a byte Windows-1252 does not define, UTF-16 text) is refused.

#include "core/SheetTable.h"

// Raises FileError naming the file when it cannot be read, when it is neither
// UTF-8 nor Windows-1252 text (naming the first line that is not), when a quoted
// field is never closed (naming the line where its row began) and when text
// follows a quoted field's closing quote (naming the line). Reports progress by
// the bytes read, in hundredths of the file.
SheetTable ReadCsvFile(const QString &path, const ReadProgress &progress = {});
// The same for text already in memory (lines are counted from 1).
SheetTable ParseCsv(const QString &text);

// The sentence the import windows show for a file read as Windows-1252, or empty.
QString EncodingNotice(const SheetTable &table);
