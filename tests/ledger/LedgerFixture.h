#pragma once
// Ledger books in a fresh folder, a plain pxlib reader that shares no code
// with the table layer, and the helper process of the lock and kill tests.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <vector>

struct TestBooks {
    TestBooks();
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    QString file(const QString &name) const { return dir.filePath(name); }
};

QByteArray FileBytes(const QString &path);
void WriteFileBytes(const QString &path, const QByteArray &bytes);

// A table as pxlib alone reads it.
struct PxField {
    QString name;
    int type;
    int length;
};
struct PxTable {
    QString error; // pxlib's first complaint, empty when it read everything
    int numRecords = -1;
    int recordSize = 0;
    std::vector<PxField> fields;
    std::vector<QByteArray> raw;       // each record's bytes
    std::vector<QVariantList> values;  // decoded with pxlib's own conversions
    int field(const QString &name) const;
    QVariant value(int row, const QString &name) const { return values.at(size_t(row)).at(field(name)); }
};
PxTable ReadWithPxlib(const QString &path);

// A table made with pxlib: fields as (name, pxlib type, length).
void CreatePxTable(const QString &path, const std::vector<PxField> &fields);

// The helper process (tests/ledger/LedgerHelper.cpp). Started with its
// arguments; waitReady() reads its first line.
class Helper {
public:
    explicit Helper(const QStringList &args);
    ~Helper();
    QString readLine(int timeoutMs = 10000);
    void kill();
    void finish(); // closes its input so that it ends, and waits
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
};
QString HelperPath();
