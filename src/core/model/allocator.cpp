#include "allocator.h"

#include <algorithm>
#include <cstddef>
#include <mutex>

// The library does not link mimalloc: the programs that want it do. Weak references find it
// when it is there and are null otherwise (tests, sanitizer builds), so the library needs no
// header or build option of it. The enumeration of its options is an int in its ABI.
extern "C" {
__attribute__((weak)) void mi_collect(bool force);
__attribute__((weak)) long mi_option_get(int option);
__attribute__((weak)) void mi_option_set(int option, long value);
__attribute__((weak)) void mi_process_info(size_t *elapsedMs, size_t *userMs, size_t *systemMs, size_t *currentRss,
                                           size_t *peakRss, size_t *currentCommit, size_t *peakCommit,
                                           size_t *pageFaults);
}

namespace registers::Allocator {

namespace {
// mi_option_decommit_delay in mimalloc 2.0: milliseconds before an empty page is given back.
constexpr int decommitDelayOption = 15;
} // namespace

bool isMimalloc()
{
    return mi_collect && mi_option_get && mi_option_set && mi_process_info;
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
    const long delay = mi_option_get(decommitDelayOption);
    mi_option_set(decommitDelayOption, 0);
    mi_collect(true);
    mi_option_set(decommitDelayOption, delay);
    return std::max<qint64>(before - committedBytes(), 0);
}

} // namespace registers::Allocator
