// The stock import's file of 50 MB, read and checked as the import window does
// (ReadCsvFile, then CheckStockImport): the time of each step and the memory the
// two take at their peak beside the file's size. Target: the peak under 4 times
// the file's size, and both steps reporting progress throughout (counted here).
// No database is needed. Run with bash scripts/bench.sh.

#include "core/CsvReader.h"
#include "stock/StockImport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr qint64 kFileBytes = 50LL * 1024 * 1024;

std::unique_ptr<QTemporaryDir> g_dir;
QString g_file;

// Rows as a supplier's export writes them: every field quoted, CR LF lines.
void writeFile()
{
    g_dir = std::make_unique<QTemporaryDir>();
    g_file = g_dir->filePath(QStringLiteral("supplier.csv"));
    QFile f(g_file);
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    f.write("\"SuppCode\",\"Description\",\"MatlCat\",\"MatID\",\"CostPrice1\",\"ReorderLevel\"\r\n");
    const QByteArray filler(30, 'x');
    QByteArray chunk;
    for (int rows = 0; f.size() < kFileBytes;) {
        chunk.clear();
        for (int i = 0; i < 1000; ++i, ++rows)
            chunk += "\"S" + QByteArray::number(rows % 97) + "\",\"Item " + QByteArray::number(rows) + filler
                + "\",\"Group\",\"" + QByteArray::number(1000000 + rows) + "\",\"12.50\",\"1\"\r\n";
        f.write(chunk);
    }
}

// Kilobytes of a line of /proc/self/status ("VmHWM:", "VmRSS:").
qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts the peak of resident memory afresh (Linux: 5 to clear_refs).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

void BM_ReadAndCheckStockFile(benchmark::State &state)
{
    const qint64 fileBytes = QFileInfo(g_file).size();
    double readMs = 0;
    double checkMs = 0;
    double peakBytes = 0;
    double readPeakBytes = 0;
    qint64 rows = 0;
    int readReports = 0;
    int checkReports = 0;
    for (auto _ : state) {
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QElapsedTimer clock;
        clock.start();
        const SheetTable table = ReadCsvFile(g_file, [&](qint64, qint64) { ++readReports; });
        readMs += clock.restart();
        readPeakBytes = std::max(readPeakBytes, double(statusKb("VmHWM:") - before) * 1024);
        const Refusable<StockImportRows> checked = CheckStockImport(table, [&](qint64, qint64) { ++checkReports; });
        checkMs += clock.elapsed();
        if (!checked)
            state.SkipWithError(checked.refusal().toStdString().c_str());
        rows += checked ? checked->size() : 0;
        peakBytes = std::max(peakBytes, double(statusKb("VmHWM:") - before) * 1024);
    }
    const double runs = double(state.iterations());
    state.counters["file_MB"] = double(fileBytes) / 1e6;
    state.counters["rows"] = double(rows) / runs;
    state.counters["read_ms"] = readMs / runs;
    state.counters["check_ms"] = checkMs / runs;
    state.counters["read_peak_MB"] = readPeakBytes / 1e6;
    state.counters["peak_MB"] = peakBytes / 1e6;
    state.counters["peak_x_file"] = peakBytes / double(fileBytes);
    state.counters["read_reports"] = readReports / runs;
    state.counters["check_reports"] = checkReports / runs;
}
BENCHMARK(BM_ReadAndCheckStockFile)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    writeFile();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_dir.reset();
    return 0;
}
