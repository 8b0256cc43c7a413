/*
 * Holds Bzip2Codec to libbz2's own behaviour: a source goes through the codec and through the
 * library's one-call function with the same capacity, and status and bytes must agree. The
 * reference helpers turn a library call into a Reference, compressed() builds the input streams
 * with them, and expectSameAsReference() compares decompressions. The tests of a null source, of
 * buffer growth and of the ceiling state their expected results themselves.
 */
#include "model/bzip2codec.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QString>

#include <bzlib.h>

#include <vector>

using namespace registers;

namespace {

// libbz2's own one-call functions are the reference for every status and every byte.
struct Reference
{
    // One of libbz2's BZ_ codes; the bytes stay empty unless it is BZ_OK, so a codec that hands
    // out partial output on failure does not match.
    int status;
    QByteArray bytes;
};

Reference referenceDecompress(const QByteArray &source, unsigned capacity)
{
    // At least one byte, because data() of an empty vector may be null and libbz2 answers a null
    // destination with BZ_PARAM_ERROR. The capacity passed on is still 0.
    std::vector<char> buffer(std::max(capacity, 1u));
    // In and out: the room available before the call, the bytes produced after it.
    unsigned length = capacity;
    const int status = BZ2_bzBuffToBuffDecompress(buffer.data(), &length, const_cast<char *>(source.constData()),
                                                  unsigned(source.size()), 0, 0);
    return {status, status == BZ_OK ? QByteArray(buffer.data(), length) : QByteArray()};
}

// Block size 6 (600 000 bytes) and work factor 30 are part of the expected result: the codec must
// use settings that give the same bytes.
Reference referenceCompress(const QByteArray &source, unsigned capacity)
{
    std::vector<char> buffer(std::max(capacity, 1u));
    unsigned length = capacity;
    const int status = BZ2_bzBuffToBuffCompress(buffer.data(), &length, const_cast<char *>(source.constData()),
                                                unsigned(source.size()), 6, 0, 30);
    return {status, status == BZ_OK ? QByteArray(buffer.data(), length) : QByteArray()};
}

QByteArray compressed(const QByteArray &plain)
{
    // One percent and 600 bytes above the plain size is what libbz2 asks for to fit any input:
    // 3000 bytes get 3630.
    const Reference r = referenceCompress(plain, unsigned(plain.size() * 1.01 + 600));
    EXPECT_EQ(r.status, BZ_OK);
    return r.bytes;
}

// Text that compresses but not to nothing, so that streams have several blocks when long.
QByteArray sampleText(qsizetype n, quint32 seed)
{
    // The fixed seed gives the same text in each run, so a failing capacity can be reproduced.
    QRandomGenerator rng(seed);
    static const char *words[] = {"Name", "Address", "Berlin", "1984", "Date added", "<string>", "&amp;", "\n\t"};
    QByteArray out;
    // The last round starts below n and adds at most 11 bytes (the ten of "Date added" and a
    // letter), so 16 spare bytes avoid a reallocation.
    out.reserve(n + 16);
    while (out.size() < n) {
        out += words[rng.bounded(8)];
        out += char('a' + rng.bounded(26));
    }
    out.truncate(n);
    return out;
}

QByteArray randomBytes(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out(n, Qt::Uninitialized);
    for (char &c : out)
        c = char(rng.bounded(256));
    return out;
}

// Bytes are compared on failure too, where both sides must be empty.
void expectSameAsReference(const QByteArray &source, unsigned capacity, const std::string &what)
{
    const Reference want = referenceDecompress(source, capacity);
    // No libbz2 status has this value, so a codec that leaves the status unwritten is noticed.
    int status = 12345;
    const QByteArray got = Bzip2Codec::decompress(&source, capacity, &status);
    EXPECT_EQ(status, want.status) << what << ", capacity " << capacity;
    EXPECT_EQ(got, want.bytes) << what << ", capacity " << capacity;
}

} // namespace

TEST(Bzip2Codec, DecompressGivesTheStatusesOfTheOneCallFunction)
{
    const QByteArray small = sampleText(3000, 1);
    const QByteArray smallStream = compressed(small);
    // Three blocks of 600 000 bytes, so that the output crosses every growth step.
    const QByteArray large = sampleText(1500000, 2);
    const QByteArray largeStream = compressed(large);
    const QByteArray emptyStream = compressed(QByteArray());

    // Each damage meets another check: the first magic byte, the block size digit (1 to 9 are
    // valid), the data of a block, and the stream checksum, which is read after all the output was
    // produced.
    QByteArray badMagic = smallStream;
    badMagic[0] = 'C';
    QByteArray badLevel = smallStream;
    badLevel[3] = '0';
    QByteArray badData = smallStream;
    badData[smallStream.size() / 2] = char(badData[smallStream.size() / 2] ^ 0x10);
    QByteArray badCrc = largeStream;
    badCrc[largeStream.size() - 3] = char(badCrc[largeStream.size() - 3] ^ 0x01);

    // The plain text serves for its length alone, from which the capacities are chosen.
    const struct
    {
        const char *what;
        QByteArray source;
        QByteArray plain;
    } sources[] = {
        {"small stream", smallStream, small},
        {"large stream", largeStream, large},
        {"empty stream", emptyStream, QByteArray()},
        {"bytes after the stream", QByteArray(smallStream + "trailing garbage"), small},
        {"two streams", QByteArray(smallStream + smallStream), small},
        {"empty source", QByteArray(), QByteArray()},
        {"bad magic", badMagic, small},
        {"bad block size", badLevel, small},
        {"damaged block", badData, small},
        {"damaged stream checksum", badCrc, large},
        {"random bytes", randomBytes(500, 3), QByteArray()},
        {"small stream truncated", smallStream.left(smallStream.size() - 4), small},
        {"large stream truncated in a block", largeStream.left(largeStream.size() / 2), large},
        {"header only", smallStream.left(4), small},
    };
    for (const auto &s : sources) {
        const unsigned n = unsigned(s.plain.size());
        // For 3000 plain bytes these are 0, 1, 3001, 7000, 70000 and 200000, and then 2999 and
        // 3000.
        std::vector<unsigned> capacities = {0, 1, n + 1, n * 2 + 1000, 70000, 200000};
        // With n at 0, n - 1 would wrap to 4294967295 and make the reference allocate 4 GiB.
        if (n > 1)
            capacities.insert(capacities.end(), {n - 1, n});
        for (unsigned capacity : capacities)
            expectSameAsReference(s.source, capacity, s.what);
    }
}

TEST(Bzip2Codec, DecompressAgreesAtEveryTruncation)
{
    const QByteArray plain = sampleText(2000, 4);
    const QByteArray stream = compressed(plain);
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        const QByteArray part = stream.left(cut);
        // No room, half of what the text needs, exactly enough, and more than enough.
        for (unsigned capacity : {0u, 1000u, 2000u, 5000u})
            expectSameAsReference(part, capacity, "cut at " + std::to_string(cut));
    }
}

TEST(Bzip2Codec, NoSourceIsAParameterError)
{
    // Starts as BZ_OK, so the codec must write the error itself.
    int status = 0;
    EXPECT_TRUE(Bzip2Codec::decompress(nullptr, 1000, &status).isEmpty());
    EXPECT_EQ(status, BZ_PARAM_ERROR);
}

TEST(Bzip2Codec, CompressMatchesTheOneCallFunction)
{
    const struct
    {
        const char *what;
        QByteArray source;
    } sources[] = {
        {"empty", QByteArray()},
        {"text", sampleText(100000, 5)},
        {"several blocks", sampleText(1300000, 6)},
        {"incompressible", randomBytes(5000, 7)},
    };
    for (const auto &s : sources) {
        // A roomy first run tells the exact stream length, so that one byte less, the exact size
        // and one byte more can be tried. Even the empty source gives 14 bytes, so exact - 1 does
        // not wrap.
        const unsigned exact = unsigned(referenceCompress(s.source, unsigned(s.source.size() * 2 + 1000)).bytes.size());
        for (unsigned capacity : {0u, 1u, exact - 1, exact, exact + 1, unsigned(s.source.size() * 1.01 + 100)}) {
            const Reference want = referenceCompress(s.source, capacity);
            int status = 12345;
            const QByteArray got = Bzip2Codec::compress(s.source, capacity, &status);
            EXPECT_EQ(status, want.status) << s.what << ", capacity " << capacity;
            EXPECT_EQ(got, want.bytes) << s.what << ", capacity " << capacity;
        }
    }
}

TEST(Bzip2Codec, LyingCapacityAllocatesOnlyWhatIsProduced)
{
    // 64 MiB of zeros are a stream of about a hundred bytes.
    const qsizetype size = qsizetype(64) << 20;
    QByteArray stream = compressed(QByteArray(size, '\0'));
    // Without such a ratio the test would say nothing about output far larger than its source.
    ASSERT_LT(stream.size(), 1000);

    int status = 12345;
    const QByteArray out = Bzip2Codec::decompress(&stream, quint64(3) << 30, &status);
    ASSERT_EQ(status, BZ_OK);
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(out.count('\0'), size);
    // The buffer grew by doubling from what was produced, not to the stated 3 GiB.
    EXPECT_LE(out.capacity(), 2 * size);
}

// Running into the ceiling is BZ_MEM_ERROR, running into the capacity BZ_OUTBUFF_FULL; where both
// are equally tight, the capacity decides.
TEST(Bzip2Codec, CeilingStopsOutputThatTheCapacityWouldAllow)
{
    const QByteArray plain = sampleText(300000, 8);
    const QByteArray stream = compressed(plain);
    const quint64 n = quint64(plain.size());
    const struct
    {
        quint64 capacity, ceiling;
        int status;
    } cases[] = {
        {n * 4, n - 1, BZ_MEM_ERROR}, // the capacity allows it, the ceiling does not
        {n * 4, 1000, BZ_MEM_ERROR},
        {n - 1, n * 4, BZ_OUTBUFF_FULL}, // the capacity is the tighter limit
        {n - 1, n - 1, BZ_OUTBUFF_FULL},
        {n * 4, n, BZ_OK}, // exactly at the ceiling still fits
        {n, n, BZ_OK},
    };
    for (const auto &c : cases) {
        int status = 12345;
        const QByteArray out = Bzip2Codec::decompress(&stream, c.capacity, &status, c.ceiling);
        EXPECT_EQ(status, c.status) << c.capacity << " / " << c.ceiling;
        if (c.status == BZ_OK) {
            EXPECT_EQ(out, plain);
        }
    }
}
