#pragma once

#include <QString>
#include <QtGlobal>

namespace registers {

// How much memory one read (a register file, an import, a paste) may take. Size limits alone
// do not bound memory: a few bytes of markup or one character per line become a value or a
// card each. Readers count what they will make before they make it, estimate its memory with
// the figures below, and refuse the read when the estimate passes the budget.
namespace MemoryBudget {

// Half of the machine's physical memory, or half of a smaller limit that the process runs
// under (address space, data segment, control group).
qint64 perRead();
// For tests: a budget of `bytes` from now on; 0 or less restores the machine's own.
void setPerReadForTesting(qint64 bytes);

// A test budget for the life of the object.
struct ScopedForTesting
{
    explicit ScopedForTesting(qint64 bytes) { setPerReadForTesting(bytes); }
    ~ScopedForTesting() { setPerReadForTesting(0); }
    ScopedForTesting(const ScopedForTesting &) = delete;
    ScopedForTesting &operator=(const ScopedForTesting &) = delete;
};

// What the readers make, measured on this code base (resident bytes, rounded up). A property
// list element costs a node of the document tree; each value also costs itself, and the card
// it may become. A tab-separated line is a card in a document, each field a value on it.
constexpr qint64 xmlElementBytes = 64;
constexpr qint64 xmlValueBytes = 176;
constexpr qint64 cardBytes = 320;
constexpr qint64 fieldBytes = 128;

// Estimated memory of reading a property list of `bytes` with that many start tags, of which
// `keys` are dictionary keys; and of tab-separated text of `bytes` with that many lines and
// fields. Texts are counted twice: the bytes read, and the texts made of them.
qint64 propertyListEstimate(qint64 bytes, qint64 elements, qint64 keys);
qint64 tabulatedEstimate(qint64 bytes, qint64 lines, qint64 fields);

// The refusals, with the estimate and the budget in MiB.
QString tooManyValues(qint64 estimate);
QString tooManyCards(qint64 estimate);

} // namespace MemoryBudget

} // namespace registers
