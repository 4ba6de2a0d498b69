#pragma once
#include <QString>

// The version compiled into the program ("1.0.0").
QString ProgramVersion();

// A version text of a file: for the running program's own file the compiled
// version under "FileVersion" and "ProductVersion"; empty text otherwise.
QString FileVersionText(const QString &filePath, const QString &key);
