#include "ledger/LedmoorLockFiles.h"

#include <QFileInfo>
#include <QSet>

#include <chrono>
#include <dirent.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace {

struct Listing {
    struct timespec changed {};
    std::chrono::steady_clock::time_point readAt;    // the listing
    std::chrono::steady_clock::time_point checkedAt; // the folder's change time
    QSet<QString> lockFiles; // upper case
};

// A run writes thousands of records a second: within Recheck the last answer
// stands; after it the folder's change time is looked at, and the listing read
// again when it changed or is older than MaxAge.
constexpr auto Recheck = std::chrono::milliseconds(LedmoorLockRecheckMs);
constexpr auto MaxAge = std::chrono::seconds(1);

QSet<QString> ReadLockFiles(const QByteArray &folder)
{
    QSet<QString> out;
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return out;
    while (const dirent *e = ::readdir(dir)) {
        const QString name = QString::fromLocal8Bit(e->d_name).toUpper();
        if (name.endsWith(QLatin1String(".LCK")))
            out.insert(name);
    }
    ::closedir(dir);
    return out;
}

} // namespace

QString LedmoorLockFile(const QString &folder, const QString &tableFile)
{
    static std::mutex mutex;
    static std::map<QString, Listing> listings;
    std::lock_guard<std::mutex> guard(mutex);
    Listing &l = listings[folder];
    const auto now = std::chrono::steady_clock::now();
    const bool never = l.readAt == std::chrono::steady_clock::time_point();
    if (never || now - l.checkedAt >= Recheck) {
        const QByteArray native = folder.toLocal8Bit();
        struct stat st {};
        if (::stat(native.constData(), &st) != 0)
            return QString(); // the table's own open or write reports a folder that has gone
        l.checkedAt = now;
        if (never || now - l.readAt >= MaxAge || st.st_mtim.tv_sec != l.changed.tv_sec || st.st_mtim.tv_nsec != l.changed.tv_nsec) {
            l.lockFiles = ReadLockFiles(native);
            l.changed = st.st_mtim;
            l.readAt = now;
        }
    }
    if (l.lockFiles.isEmpty())
        return QString();
    const QString tableLock = QFileInfo(tableFile).completeBaseName().toUpper() + QStringLiteral(".LCK");
    for (const QString &name : {QStringLiteral("PDOXUSRS.LCK"), QStringLiteral("PARADOX.LCK"), tableLock})
        if (l.lockFiles.contains(name))
            return name;
    return QString();
}
