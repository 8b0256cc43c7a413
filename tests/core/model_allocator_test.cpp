#include "model/allocator.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstring>
#include <thread>
#include <vector>

using namespace registers;

namespace {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * 4096;
}

// Makes the blocks on a thread that then ends, frees them here, and expects the allocator to
// give at least half of their bytes back at once when asked.
void expectFreedBlocksGoBack(size_t blocks, size_t blockSize)
{
    std::vector<char *> made(blocks);
    std::thread maker([&] {
        for (char *&p : made) {
            p = new char[blockSize];
            std::memset(p, 1, blockSize); // written, as a card or a buffer is
        }
    });
    maker.join();
    Allocator::releaseFreedMemory(); // what was free before is not this test's
    for (char *p : made)
        delete[] p;
    const qint64 before = residentBytes();
    const qint64 given = Allocator::releaseFreedMemory();
    const qint64 after = residentBytes();
    EXPECT_GE(given, qint64(blocks * blockSize) / 2);
    EXPECT_LE(after, before - qint64(blocks * blockSize) / 2) << before << " " << after;
}

} // namespace

// What a large read leaves: many small blocks made on threads that have ended, freed later on
// the main thread. The allocator keeps their pages until told to give them back.
TEST(Allocator, PagesFreedAfterTheirThreadEndedGoBackAtOnce)
{
    if (!Allocator::isMimalloc()) {
        EXPECT_EQ(Allocator::releaseFreedMemory(), 0);
        GTEST_SKIP() << "built without mimalloc: nothing to give back";
    }
    expectFreedBlocksGoBack(1 << 20, 80); // 80 MiB in blocks the size of a card
}

// Large blocks, as a read's buffers are, made on a thread that has ended and freed on another.
TEST(Allocator, LargeBlocksFreedAfterTheirThreadEndedGoBackAtOnce)
{
    if (!Allocator::isMimalloc())
        GTEST_SKIP() << "built without mimalloc: nothing to give back";
    for (const size_t blockSize : {size_t(256) << 10, size_t(1) << 20, size_t(8) << 20}) {
        SCOPED_TRACE(blockSize);
        expectFreedBlocksGoBack((size_t(80) << 20) / blockSize, blockSize);
    }
}
