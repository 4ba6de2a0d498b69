#pragma once
// A small key-value store in place of the machine-wide registry. Keys are paths
// such as "\Software\VorpellPOS\" (the trailing separator does not matter), values
// are named and typed. Machine-wide values live in /var/lib/mostrel/registry.ini;
// where that place is not writable, in the user's data folder
// (~/.local/share/mostrel/registry.ini). Per-user values always live there.

#include <QString>
#include <QVariant>

enum class RegRoot { LocalMachine, CurrentUser };

// Data kinds of RegWriteValue: 0 keeps the kind already stored under that name.
enum RegKind { RegKeep = 0, RegString = 1, RegExpandString = 2, RegInteger = 3, RegBinary = 4 };

// Raises MostrelError with the system's text when the key or value cannot be read.
QVariant RegReadValue(RegRoot root, const QString &keyPath, const QString &valueName);
// Creates the key when missing; raises MostrelError when it cannot be written.
void RegWriteValue(RegRoot root, const QString &keyPath, const QString &valueName,
                   const QVariant &value, int kind);

// The file that holds a root's values.
QString RegistryFile(RegRoot root);
// Tests point the store at a file of their own (empty restores the default).
void SetRegistryFile(RegRoot root, const QString &path);
