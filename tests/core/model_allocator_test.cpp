#include "model/allocator.h"

#include <gtest/gtest.h>

#include <QFile>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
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

// What a reading thread leaves as it ends: the pages of its temporaries, beside the values it
// made, which outlive it. They go back as it ends, without being asked for.
TEST(Allocator, PagesAThreadFreedGoBackAsItEnds)
{
    if (!Allocator::isMimalloc())
        GTEST_SKIP() << "built without mimalloc: nothing to give back";
    Allocator::releasePagesOfEndingThreads();
    Allocator::releaseFreedMemory();                                 // what was free before is not this test's
    constexpr size_t temporaries = size_t(1) << 18, blockSize = 160; // 40 MiB
    std::vector<char *> kept;
    const qint64 before = residentBytes();
    std::thread reader([&kept] {
        std::vector<char *> made(temporaries);
        for (char *&p : made) {
            p = new char[blockSize];
            std::memset(p, 1, blockSize);
        }
        for (size_t i = 0; i < made.size(); ++i) {
            if (i % 4096 == 0)
                kept.push_back(made[i]); // a value that outlives the read, on most pages none
            else
                delete[] made[i];
        }
    });
    reader.join();
    const qint64 after = residentBytes();
    for (char *p : kept)
        delete[] p;
    EXPECT_LE(after - before, qint64(temporaries * blockSize) / 4) << before << " " << after;
}

// A buffer given back piece by piece, as a read goes: every whole page up to where the last
// piece ended reads as zeros, and nothing past it is touched, whatever the pieces' sizes.
TEST(Allocator, PagesOfABufferGoBackUpToWhereItWasReadAndNoFurther)
{
    const auto page = size_t(sysconf(_SC_PAGESIZE));
    for (const std::vector<size_t> &pieces :
         {std::vector<size_t>{1, page - 1, page + 1}, {page / 2, 3 * page + 7, 10}, {17 * page + 3}}) {
        SCOPED_TRACE(pieces.size());
        std::vector<char> buffer(32 * page, 'x');
        const char *unreleased = buffer.data() + 5; // not where a page starts
        const char *read = unreleased;
        for (const size_t piece : pieces) {
            read += piece;
            const char *next = Allocator::releasePages(unreleased, read);
            EXPECT_GE(next, unreleased);
            EXPECT_LE(next, read);
            EXPECT_LT(size_t(read - next), page) << "a page wholly read is never kept";
            unreleased = next;
        }
        const size_t end = size_t(read - buffer.data());
        EXPECT_EQ(std::count(buffer.begin() + qsizetype(end), buffer.end(), 'x'), qsizetype(buffer.size() - end))
            << "the bytes not read yet are kept";
        const size_t firstPage = (uintptr_t(buffer.data() + 5) + page - 1) / page * page - uintptr_t(buffer.data());
        const size_t lastPage = uintptr_t(read) / page * page - uintptr_t(buffer.data());
        if (lastPage > firstPage) {
            EXPECT_EQ(std::count(buffer.begin() + qsizetype(firstPage), buffer.begin() + qsizetype(lastPage), '\0'),
                      qsizetype(lastPage - firstPage))
                << "the pages read were given back";
        }
    }
}
