#include "allocator.h"

#include <mutex>

// The library does not link mimalloc: the programs that want it do. Weak references find it
// when it is there and are null otherwise (tests, sanitizer builds), so the library needs no
// header or build option of it. The enumeration of its options is an int in its ABI.
extern "C" {
__attribute__((weak)) void mi_collect(bool force);
__attribute__((weak)) long mi_option_get(int option);
__attribute__((weak)) void mi_option_set(int option, long value);
}

namespace registers::Allocator {

namespace {
// mi_option_decommit_delay in mimalloc 2.0: milliseconds before an empty page is given back.
constexpr int decommitDelayOption = 15;
} // namespace

bool isMimalloc()
{
    return mi_collect && mi_option_get && mi_option_set;
}

void releaseFreedMemory()
{
    if (!isMimalloc())
        return;
    // A forced collection frees what other threads handed back, but still keeps empty pages
    // for the delay; without it they go at once. The delay comes back for the work after, so
    // that a page emptied between two keystrokes is kept for the next one.
    // The option is the process's: two threads at once would restore each other's zero.
    static std::mutex mutex;
    const std::lock_guard lock(mutex);
    const long delay = mi_option_get(decommitDelayOption);
    mi_option_set(decommitDelayOption, 0);
    mi_collect(true);
    mi_option_set(decommitDelayOption, delay);
}

} // namespace registers::Allocator
