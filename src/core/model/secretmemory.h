#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>

namespace registers {

// Passwords and keys are overwritten before their memory goes back to the allocator, with a
// clearing the compiler may not leave out. Qt shares string buffers, so a string's buffer is
// overwritten only when that string is its last owner; a shared one is left to the owner that
// outlives it, which clears it in turn.
namespace SecretMemory {
void wipe(void *data, size_t size);
void wipe(QString &text);
void wipe(QByteArray &bytes);
void wipe(std::optional<QString> &text);
void wipe(std::optional<QByteArray> &bytes);

// While one of these lives the process is not dumpable: a crash writes no core, and other
// processes of the user cannot attach to it or read its memory. When the last one goes,
// the process is as dumpable as it was before the first. Any thread may hold one.
class NoCoreDumps
{
public:
    NoCoreDumps();
    NoCoreDumps(const NoCoreDumps &);
    NoCoreDumps &operator=(const NoCoreDumps &) = default;
    ~NoCoreDumps();
};
} // namespace SecretMemory

} // namespace registers
