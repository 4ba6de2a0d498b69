#pragma once
// Ledger books in a fresh folder, a plain pxlib reader that shares no code
// with the table layer, and the helper process of the lock and kill tests.

#include "core/Errors.h"
#include "ledger/AccountDetails.h"

#include <QByteArray>
#include <QMap>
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
    QString error;    // pxlib's first complaint, empty when it read everything
    QString warnings; // what pxlib printed while reading ("Number of records counted in blocks ...")
    int numRecords = -1;
    int recordSize = 0;
    std::vector<PxField> fields;
    std::vector<QByteArray> raw;       // each record's bytes
    std::vector<QVariantList> values;  // decoded with pxlib's own conversions
    int field(const QString &name) const;
    QVariant value(int row, const QString &name) const { return values.at(size_t(row)).at(field(name)); }
};
PxTable ReadWithPxlib(const QString &path);
// The rows of a plain read as text, one per record, for comparing whole tables.
QStringList RowTexts(const PxTable &t, const QStringList &fields);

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
// Two helpers that each said "ready" are told "go" at once.
void GoTogether(Helper &a, Helper &b);

// The document row as a plain map, recording what the pickers do to it.
class MemoryDocument : public DocumentFields {
public:
    QMap<QString, QString> fields;
    QString state = QStringLiteral("Browse");
    QStringList changed;
    int edits = 0;
    int posts = 0;
    bool refuseSave = false;

    QString text(const QString &field) const override { return fields.value(field); }
    void setText(const QString &field, const QString &value) override
    {
        if (state != QLatin1String("Edit") && state != QLatin1String("Insert"))
            throw std::logic_error("a field set outside editing");
        fields[field] = value;
        changed << field;
    }
    QString stateText() const override { return state; }
    void edit() override
    {
        ++edits;
        state = QStringLiteral("Edit");
    }
    void post() override
    {
        if (refuseSave)
            throw DatabaseError(QStringLiteral("Lock wait timeout exceeded; try restarting transaction"));
        ++posts;
        state = QStringLiteral("Browse");
    }
};

