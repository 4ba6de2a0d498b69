#pragma once
// The lock files of Ledmoor's table engine (the Paradox engine, BDE).
//
// While a program of that engine has tables of a folder open, the engine keeps
// two files in the folder: PDOXUSRS.LCK (the users of the folder and their
// locks) and PARADOX.LCK (held exclusively, to keep programs of the older
// locking protocol out). That older protocol marks a table in use with a lock
// file named after the table (ACCOUNT.LCK). The engine deletes them when its
// last user of the folder closes.
//
// Their contents are the engine's own and undocumented: the program can tell
// neither which table they lock nor a file a crashed Ledmoor left behind from a
// live one. So while any of them lies in the folder the program writes nothing
// there; opening and closing Ledmoor again clears what a crash left.

#include <QString>

// The first of those files found for the table in the folder (names compare
// without regard to case), or an empty text. An answer stands for a tenth of a
// second; the folder's listing is read again when the folder changes and at
// least once a second.
QString LedmoorLockFile(const QString &folder, const QString &tableFile);
constexpr int LedmoorLockRecheckMs = 100;
