#pragma once

#include <QtGlobal>

namespace registers {

// What the process's allocator keeps after frees. The application links mimalloc, which
// returns freed pages to the system only some time after they empty, and only when the thread
// that owns them allocates again: after a large read has freed its document tree and its file
// bytes, most of those pages would stay resident for the life of the window.
namespace Allocator {

// Gives the pages that are free now back to the system, at once: the calling thread's, and, on
// the main thread, those that threads which have ended left behind. Answers how many bytes it
// gave back. Cheap when there is little to give back; a no-op under any other allocator. Safe
// on any thread.
qint64 releaseFreedMemory();

// Whether the process allocates with mimalloc (the application and the tool do).
bool isMimalloc();

} // namespace Allocator

} // namespace registers
