/*
 * Stores typed values in an ini file: a key path becomes a section, a value name an entry, and the
 * kind a prefix of the text, as in "dword:12". RegReadValue and RegWriteValue both ask
 * RegistryFile for the file on each call and pass the key path through section(), so they meet at
 * the same entry. The override paths set by SetRegistryFile are the one state held here between
 * calls.
 */
#include "Registry.h"

#include "Errors.h"
#include "IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

const QString kNotFound = QStringLiteral("The system cannot find the file specified.");
const QString kCannotRead = QStringLiteral("The configuration registry key could not be read."); // 1012
const QString kCannotWrite = QStringLiteral("The configuration registry key could not be written."); // 1013

// Hands out a reference to the stored path, so SetRegistryFile can assign through it; an empty
// path means no override.
QString &overrideFor(RegRoot root)
{
    static QString machine, user;
    return root == RegRoot::LocalMachine ? machine : user;
}

QString userFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/mostrel/registry.ini");
}

// Has a side effect: when the file is missing, its folder is created, and write access to that
// folder then decides.
bool writableOrCreatable(const QString &file)
{
    const QFileInfo fi(file);
    if (fi.exists())
        return ::access(QFile::encodeName(file).constData(), W_OK) == 0;
    QDir dir = fi.dir();
    if (!dir.exists() && !QDir().mkpath(dir.path()))
        return false;
    return ::access(QFile::encodeName(dir.path()).constData(), W_OK) == 0;
}

// "\Software\VorpellPOS\" becomes "Software\VorpellPOS"; separators inside the path stay.
QString section(const QString &keyPath)
{
    QString k = keyPath;
    while (k.startsWith(QLatin1Char('\\')))
        k.remove(0, 1);
    while (k.endsWith(QLatin1Char('\\')))
        k.chop(1);
    return k;
}

struct Stored {
    QString kind;
    QString data;
};

Stored split(const QString &raw)
{
    // Only the first colon divides, so data may hold colons: "sz:a:b" gives kind "sz" and data
    // "a:b". Text without a colon gets an empty kind, which RegReadValue refuses.
    const qsizetype colon = raw.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {QString(), raw};
    return {raw.left(colon), raw.mid(colon + 1)};
}

} // namespace

QString RegistryFile(RegRoot root)
{
    // An override wins without a test of whether it can be written.
    if (!overrideFor(root).isEmpty())
        return overrideFor(root);
    if (root == RegRoot::LocalMachine) {
        const QString machine = QStringLiteral("/var/lib/mostrel/registry.ini");
        if (writableOrCreatable(machine))
            return machine;
    }
    return userFile();
}

void SetRegistryFile(RegRoot root, const QString &path)
{
    overrideFor(root) = path;
}

QVariant RegReadValue(RegRoot root, const QString &keyPath, const QString &valueName)
{
    const IniFile store(RegistryFile(root));
    const QString sec = section(keyPath);
    if (!store.hasSection(sec))
        throw MostrelError(kNotFound);
    if (!store.hasKey(sec, valueName))
        throw MostrelError(kCannotRead);
    const Stored v = split(store.readString(sec, valueName, QString()));
    if (v.kind == QLatin1String("sz") || v.kind == QLatin1String("expand"))
        return v.data;
    // A number that does not parse matches no later kind and ends at the throw below.
    if (v.kind == QLatin1String("dword")) {
        bool ok = false;
        const int n = v.data.toInt(&ok);
        if (ok)
            return n;
    }
    if (v.kind == QLatin1String("binary")) {
        const QByteArray bytes = QByteArray::fromHex(v.data.toLatin1());
        return QString::fromLatin1(bytes);
    }
    throw MostrelError(kCannotRead);
}

void RegWriteValue(RegRoot root, const QString &keyPath, const QString &valueName,
                   const QVariant &value, int kind)
{
    const QString file = RegistryFile(root);
    IniFile store(file);
    const QString sec = section(keyPath);
    // With nothing stored under the name, the kind becomes -1 and the switch raises before the
    // file is touched.
    if (kind == RegKeep) {
        const QString stored = split(store.readString(sec, valueName, QString())).kind;
        kind = stored == QLatin1String("sz") ? RegString
            : stored == QLatin1String("expand") ? RegExpandString
            : stored == QLatin1String("dword") ? RegInteger
            : stored == QLatin1String("binary") ? RegBinary : -1;
    }
    QString raw;
    switch (kind) {
    case RegString: raw = QStringLiteral("sz:") + value.toString(); break;
    case RegExpandString: raw = QStringLiteral("expand:") + value.toString(); break;
    case RegInteger: raw = QStringLiteral("dword:") + QString::number(value.toInt()); break;
    case RegBinary: raw = QStringLiteral("binary:") + QString::fromLatin1(value.toString().toLatin1().toHex()); break;
    default: throw MostrelError(kCannotWrite);
    }
    // userFile() only builds a path, so its folder may not exist yet.
    QDir().mkpath(QFileInfo(file).absolutePath());
    try {
        store.writeString(sec, valueName, raw);
    } catch (const FileError &e) {
        throw MostrelError(QStringLiteral("Access is denied. (%1)").arg(e.message()));
    }
}
