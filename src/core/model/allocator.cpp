#include "allocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include <sys/mman.h>
#include <unistd.h>

// The library does not link mimalloc: the programs that want it do. Weak references find it
// when it is there and are null otherwise (tests, sanitizer builds). The option that delays
// giving back empty pages is named from the installed header, which also tells its version;
// without the header the pages are only collected.
#if __has_include(<mimalloc.h>)
#include <mimalloc.h>
#pragma weak mi_collect
#pragma weak mi_option_get
#pragma weak mi_option_set
#pragma weak mi_process_info
#if MI_MALLOC_VERSION >= 210
#define REGISTERS_MI_DELAY_OPTION mi_option_purge_delay
#define REGISTERS_MI_ABANDONED_OPTION mi_option_abandoned_page_purge
#else
#define REGISTERS_MI_DELAY_OPTION mi_option_decommit_delay
#define REGISTERS_MI_ABANDONED_OPTION mi_option_abandoned_page_decommit
#endif
#else
extern "C" {
__attribute__((weak)) void mi_collect(bool force);
__attribute__((weak)) void mi_process_info(size_t *elapsedMs, size_t *userMs, size_t *systemMs, size_t *currentRss,
                                           size_t *peakRss, size_t *currentCommit, size_t *peakCommit,
                                           size_t *pageFaults);
}
#endif

namespace registers::Allocator {

bool isMimalloc()
{
    return mi_collect && mi_process_info;
}

namespace {
// The bytes the allocator holds from the system, as it counts them.
qint64 committedBytes()
{
    size_t elapsed = 0, user = 0, system = 0, rss = 0, peakRss = 0, commit = 0, peakCommit = 0, faults = 0;
    mi_process_info(&elapsed, &user, &system, &rss, &peakRss, &commit, &peakCommit, &faults);
    return qint64(commit);
}
} // namespace

qint64 releaseFreedMemory()
{
    if (!isMimalloc())
        return 0;
    // A forced collection frees what other threads handed back, but still keeps empty pages
    // for the delay; without it they go at once. The delay comes back for the work after, so
    // that a page emptied between two keystrokes is kept for the next one.
    // The option is the process's: two threads at once would restore each other's zero.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const qint64 before = committedBytes();
#ifdef REGISTERS_MI_DELAY_OPTION
    if (mi_option_get && mi_option_set) {
        const long delay = mi_option_get(REGISTERS_MI_DELAY_OPTION);
        mi_option_set(REGISTERS_MI_DELAY_OPTION, 0);
        mi_collect(true);
        mi_option_set(REGISTERS_MI_DELAY_OPTION, delay);
        return std::max<qint64>(before - committedBytes(), 0);
    }
#endif
    mi_collect(true);
    return std::max<qint64>(before - committedBytes(), 0);
}

void releasePagesOfEndingThreads()
{
#ifdef REGISTERS_MI_ABANDONED_OPTION
    if (isMimalloc() && mi_option_set)
        mi_option_set(REGISTERS_MI_ABANDONED_OPTION, 1);
#endif
}

const char *releasePages(const char *from, const char *to)
{
    static const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (uintptr_t(from) + page - 1) / page * page;
    const uintptr_t last = uintptr_t(to) / page * page;
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED);
    return std::max(from, reinterpret_cast<const char *>(last));
}

} // namespace registers::Allocator
