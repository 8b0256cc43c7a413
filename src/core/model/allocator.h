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

// Has the pages a thread leaves free when it ends go back to the system then, for a process
// whose work runs on threads that end with it (a read, a search index, a sort): mimalloc
// otherwise keeps them until another thread takes over that thread's memory, which may be
// never. A no-op under any other allocator.
void releasePagesOfEndingThreads();

// Hands the whole pages between `from` and `to` of a buffer of the caller's own back to the
// system at once, so that bytes read and no longer needed stop counting; they read as zeros
// afterwards. Answers where the pages not given back begin (`to` rounded down to its page):
// a caller that gives back a buffer piece by piece goes on from there, so that no page two
// pieces share is kept.
const char *releasePages(const char *from, const char *to);

} // namespace Allocator

} // namespace registers
