/*
 * Works out how many bytes one read may use and what a read is likely to need, and words the
 * refusal for when the second exceeds the first. The comparison is left to the callers. A test
 * budget, when set, replaces the machine's figure in both the limit and the message.
 */
#include "memorybudget.h"

#include <QFile>

#include <atomic>
#include <limits>

#include <sys/resource.h>
#include <unistd.h>

namespace registers::MemoryBudget {

namespace {

std::atomic<qint64> testingBudget{0};

qint64 machineLimit()
{
    qint64 limit = std::numeric_limits<qint64>::max();
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0)
        limit = qint64(pages) * pageSize;
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit r{};
        // Compared as rlim_t first: that type is unsigned, and a huge limit cast straight to
        // qint64 could turn negative.
        if (getrlimit(resource, &r) == 0 && r.rlim_cur != RLIM_INFINITY)
            limit = std::min<qint64>(limit, qint64(std::min<rlim_t>(r.rlim_cur, rlim_t(limit))));
    }
    QFile group(QStringLiteral("/sys/fs/cgroup/memory.max")); // "max" when there is no limit
    if (group.open(QIODevice::ReadOnly)) {
        bool ok = false;
        const qint64 bytes = group.readLine(64).trimmed().toLongLong(&ok);
        if (ok && bytes > 0)
            limit = std::min(limit, bytes);
    }
    return limit;
}

qint64 mib(qint64 bytes)
{
    // Rounds up, so 1 byte gives 1 MiB and 1048577 bytes give 2.
    return (bytes + (qint64(1) << 20) - 1) >> 20;
}

QString refusal(const char *what, qint64 estimate)
{
    return QStringLiteral(
               "too many %1 for the memory of this machine (about %2 MiB needed, %3 MiB allowed for one read)")
        .arg(QLatin1String(what))
        .arg(mib(estimate))
        .arg(mib(perRead()));
}

} // namespace

qint64 perRead()
{
    if (const qint64 forced = testingBudget.load(std::memory_order_relaxed); forced > 0)
        return forced;
    // Worked out once per process; limits changed later are not noticed.
    static const qint64 budget = machineLimit() / 2;
    return budget;
}

void setPerReadForTesting(qint64 bytes)
{
    testingBudget.store(bytes > 0 ? bytes : 0, std::memory_order_relaxed);
}

qint64 propertyListEstimate(qint64 bytes, qint64 elements, qint64 keys)
{
    // A key costs a node but no value: 1000 bytes, 10 elements and 4 keys give 2000 + 640 + 6 *
    // 176 = 3696.
    return 2 * bytes + elements * xmlElementBytes + (elements - keys) * xmlValueBytes;
}

qint64 tabulatedEstimate(qint64 bytes, qint64 lines, qint64 fields)
{
    return 2 * bytes + lines * cardBytes + fields * fieldBytes;
}

QString tooManyValues(qint64 estimate)
{
    return refusal("values", estimate);
}

QString tooManyCards(qint64 estimate)
{
    return refusal("cards", estimate);
}

} // namespace registers::MemoryBudget
