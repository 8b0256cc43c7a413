/*
 * Holds Bzip2Codec to libbz2's own results, comparing status codes and output bytes. Seeded
 * generators build sources that are compressible, incompressible, free of runs or made of runs,
 * and the libbz2 wrappers turn them into reference streams. The decompression tests damage, cut or
 * extend those streams and pass them to a shared comparison, which runs the codec both with its
 * own choice of threads and with four. The compression tests ask for the same bytes as libbz2 at
 * the same block size, whether the source comes whole or in parts. Separate tests cover block
 * splitting, a null source, buffer growth and the output ceiling.
 */
#include "model/bzip2codec.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QString>

#include <bzlib.h>

#include <vector>

using namespace registers;

namespace {

// libbz2's own one-call functions are the reference for every status and every byte.
struct Reference
{
    int status;
    // Filled only when the status is BZ_OK, so comparing against it also demands that the codec
    // return nothing after a failure.
    QByteArray bytes;
};

Reference referenceDecompress(const QByteArray &source, unsigned capacity)
{
    // At least one byte is allocated because an empty vector may give a null pointer, which libbz2
    // rejects with BZ_PARAM_ERROR. With capacity 0 the status should come from the stream instead;
    // `length` still passes on the true capacity.
    std::vector<char> buffer(std::max(capacity, 1u));
    unsigned length = capacity;
    const int status = BZ2_bzBuffToBuffDecompress(buffer.data(), &length, const_cast<char *>(source.constData()),
                                                  unsigned(source.size()), 0, 0);
    return {status, status == BZ_OK ? QByteArray(buffer.data(), length) : QByteArray()};
}

// Block size 6 means blocks of 600 000 bytes. The codec's compressed output is compared byte for
// byte with streams made at this default, so changing it, or the work factor of 30, affects those
// comparisons.
Reference referenceCompress(const QByteArray &source, unsigned capacity, int blockSize = 6)
{
    std::vector<char> buffer(std::max(capacity, 1u));
    unsigned length = capacity;
    const int status = BZ2_bzBuffToBuffCompress(buffer.data(), &length, const_cast<char *>(source.constData()),
                                                unsigned(source.size()), blockSize, 0, 30);
    return {status, status == BZ_OK ? QByteArray(buffer.data(), length) : QByteArray()};
}

QByteArray compressed(const QByteArray &plain, int blockSize = 6)
{
    // One percent plus 600 bytes is the room libbz2 asks for in the worst case, so a full output
    // buffer cannot be the reason for a failure here.
    const Reference r = referenceCompress(plain, unsigned(plain.size() * 1.01 + 600), blockSize);
    EXPECT_EQ(r.status, BZ_OK);
    return r.bytes;
}

// Text that compresses but not to nothing, so that streams have several blocks when long.
QByteArray sampleText(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    static const char *words[] = {"Name", "Address", "Berlin", "1984", "Date added", "<string>", "&amp;", "\n\t"};
    QByteArray out;
    out.reserve(n + 16);
    // The last word may overshoot: the longest has 10 characters and a letter follows it, so the
    // size ends at most at n + 10, within the reserve, before the cut to exactly n.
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

// Bytes with no two equal neighbours: libbz2's run-length step keeps each of them as it is.
QByteArray withoutRuns(qsizetype n, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out(n, Qt::Uninitialized);
    char last = 0;
    // Adds 1 to 255 modulo 256 to the previous byte, which can never give that byte again. After
    // 10, a draw of 254 gives 10 + 1 + 254 = 265, stored as 9.
    for (char &c : out)
        last = c = char(uchar(last) + 1 + rng.bounded(255));
    return out;
}

// Runs of `length` equal bytes, each byte unlike its neighbours' runs; length 0: random lengths,
// mostly 1 to 6 and one in twenty from 250 to 260, across the step's limit of 255.
QByteArray runs(qsizetype n, int length, quint32 seed)
{
    QRandomGenerator rng(seed);
    QByteArray out;
    out.reserve(n + 300);
    char c = 'a';
    while (out.size() < n) {
        // Stepping to the next letter before each append is what keeps two runs from merging;
        // after 'z' it goes back to 'a', so the first run is of 'b'.
        c = c == 'z' ? 'a' : char(c + 1);
        const int random = rng.bounded(20) == 0 ? 250 + int(rng.bounded(11)) : 1 + int(rng.bounded(6));
        out.append(length > 0 ? length : random, c);
    }
    // The final run may be cut short here. A random run overshoots n by at most 259 bytes, which
    // the reserve of n + 300 covers.
    out.truncate(n);
    return out;
}

// Bits are counted from the most significant of a stream's first byte.
void writeBits(QByteArray &b, quint64 bit, quint64 value, int count)
{
    // Goes from the highest of the `count` bits to the lowest and overwrites in place, so the
    // length stays the same. Bit 11, for example, is in byte 1 under mask 0x10. The caller must
    // keep bit + count within the array.
    for (int i = count - 1; i >= 0; --i, ++bit) {
        const uchar mask = uchar(0x80 >> (bit % 8));
        // The non-const access detaches a shared array first, so a copy can be altered while the
        // stream it was copied from keeps its bytes.
        char &byte = b[qsizetype(bit / 8)];
        byte = char(((value >> i) & 1) ? uchar(byte) | mask : uchar(byte) & ~mask);
    }
}

// In the bzip2 format the first of these 48-bit marks opens a block and the second comes after the
// last block, ahead of the stream checksum. Blocks end at any bit, so neither mark need start on a
// byte boundary.
constexpr quint64 blockMagic = 0x314159265359;
constexpr quint64 endMagic = 0x177245385090;

// Counts blocks by sliding a 48-bit window over the stream one bit at a time, since a mark may
// start at any bit. It decodes nothing, so the same pattern inside a block's data would count as
// well.
int blockMagics(const QByteArray &stream)
{
    int found = 0;
    quint64 window = 0;
    for (qsizetype bit = 0; bit < stream.size() * 8; ++bit) {
        window = ((window << 1) | ((uchar(stream[bit / 8]) >> (7 - bit % 8)) & 1)) & ((quint64(1) << 48) - 1);
        // A full window exists only from bit 47 on. The magic's top two bits are zero, so without
        // this check 46 matching bits at the very start could already count.
        found += bit >= 47 && window == blockMagic;
    }
    return found;
}

// Decompresses with the separate bzip2 program, a second opinion beside the library. Failures are
// recorded with EXPECT because a function that returns a value cannot use ASSERT.
QByteArray bzip2Program(const QByteArray &stream)
{
    QProcess p;
    p.start(QStringLiteral("bzip2"), {QStringLiteral("-dc")});
    EXPECT_TRUE(p.waitForStarted()) << "the bzip2 program is missing (scripts/setup.sh installs it)";
    p.write(stream);
    // Closing the channel gives the program its end of input; without it the program would go on
    // waiting for more and the wait below would run out.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    return p.readAllStandardOutput();
}

// Compares one stream at one capacity. A thread count of 0 stands for the plain decompress() call,
// the other value for decompressOnThreads() with the codec's usual ceiling.
void expectSameAsReference(const QByteArray &source, unsigned capacity, const std::string &what)
{
    const Reference want = referenceDecompress(source, capacity);
    // The machine's cores, and four threads whatever the machine has.
    for (unsigned threads : {0u, 4u}) {
        // Starts at a value that is no libbz2 status, so a call that forgets to set it fails the
        // comparison.
        int status = 12345;
        const QByteArray got = threads == 0
            ? Bzip2Codec::decompress(&source, capacity, &status)
            : Bzip2Codec::decompressOnThreads(&source, capacity, &status, Bzip2Codec::maximumDecompressedSize, threads);
        EXPECT_EQ(status, want.status) << what << ", capacity " << capacity << ", threads " << threads;
        // Compared inside EXPECT_TRUE so that a mismatch does not print arrays of several
        // megabytes.
        EXPECT_TRUE(got == want.bytes) << what << ", capacity " << capacity << ", threads " << threads;
    }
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

    // The header is four bytes, "BZh" and a digit from 1 to 9 for the block size, so byte 0 breaks
    // the signature and byte 3 the level.
    QByteArray badMagic = smallStream;
    badMagic[0] = 'C';
    QByteArray badLevel = smallStream;
    badLevel[3] = '0';
    QByteArray badData = smallStream;
    badData[smallStream.size() / 2] = char(badData[smallStream.size() / 2] ^ 0x10);
    QByteArray badCrc = largeStream;
    // The stream ends with a 32-bit checksum and up to 7 padding bits. The third byte from the end
    // therefore lies wholly in the checksum, whatever the padding, and all blocks before it stay
    // intact.
    badCrc[largeStream.size() - 3] = char(badCrc[largeStream.size() - 3] ^ 0x01);
    QByteArray badMiddleBlock = largeStream;
    badMiddleBlock[largeStream.size() / 2] = char(badMiddleBlock[largeStream.size() / 2] ^ 0x04);
    QByteArray badLastBlock = largeStream;
    badLastBlock[largeStream.size() - 40] = char(badLastBlock[largeStream.size() - 40] ^ 0x80);
    QByteArray badLargeLevel = largeStream;
    badLargeLevel[3] = '1'; // blocks larger than the header allows
    // Magics where a block's data should be: aligned, and at an odd bit offset.
    QByteArray plantedBlockMagic = largeStream;
    plantedBlockMagic.replace(largeStream.size() / 3, 6, QByteArray::fromHex("314159265359"));
    QByteArray plantedOddMagic = largeStream;
    // Four times the size is the middle of the stream in bits, and is 0 or 4 modulo 8. Adding 3
    // makes that 3 or 7, so the mark never falls on a byte boundary.
    writeBits(plantedOddMagic, quint64(largeStream.size()) * 4 + 3, blockMagic, 48);
    QByteArray plantedEndMagic = largeStream;
    writeBits(plantedEndMagic, quint64(largeStream.size()) * 2 + 5, endMagic, 48);
    const QByteArray level1 = sampleText(450000, 9);
    // A first block of 30 MB from one run, more than a reading thread holds, then text.
    const QByteArray runThenText = QByteArray(32 << 20, 'q') + sampleText(700000, 25);
    // The run-length step turns 255 equal bytes into 5, so a block of about 600 000 bytes takes in
    // some 30.6 million bytes of the run. The other 3 MB of the run and the text go into later
    // blocks.
    const QByteArray runThenTextStream = compressed(runThenText);
    QByteArray runThenTextDamaged = runThenTextStream;
    runThenTextDamaged[runThenTextStream.size() / 2] = char(runThenTextDamaged[runThenTextStream.size() / 2] ^ 0x08);
    QByteArray runThenDamagedRun = runThenTextStream;
    // Byte 30 is early enough to fall in the block made from the run, whereas the middle of the
    // stream, damaged above, belongs to the text.
    runThenDamagedRun[30] = char(runThenDamagedRun[30] ^ 0x02);
    QByteArray runThenTextBadCrc = runThenTextStream;
    runThenTextBadCrc[runThenTextStream.size() - 2] = char(runThenTextBadCrc[runThenTextStream.size() - 2] ^ 0x40);

    const struct
    {
        const char *what;
        QByteArray source;
        // Only its size is used, to pick capacities around the undamaged length; the expected
        // result comes from libbz2. For two joined streams it is the size of one, since the
        // one-call function stops at the end of the first.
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
        {"damaged middle block", badMiddleBlock, large},
        {"damaged last block", badLastBlock, large},
        {"large stream, small block size in the header", badLargeLevel, large},
        {"block magic planted in a block", plantedBlockMagic, large},
        {"block magic planted at an odd bit", plantedOddMagic, large},
        {"end magic planted in a block", plantedEndMagic, large},
        {"large stream then junk", QByteArray(largeStream + randomBytes(3000, 10)), large},
        {"two large streams", QByteArray(largeStream + largeStream), large},
        {"large stream without its last byte", largeStream.chopped(1), large},
        {"large stream cut in its end magic", largeStream.chopped(7), large},
        {"blocks of 100 000 bytes", compressed(level1, 1), level1},
        {"a block of 30 MB, then text", runThenTextStream, runThenText},
        {"a block of 30 MB, then damaged text", runThenTextDamaged, runThenText},
        {"a block of 30 MB, then a bad stream checksum", runThenTextBadCrc, runThenText},
        {"a damaged block of 30 MB, then text", runThenDamagedRun, runThenText},
        {"blocks of 900 000 bytes", compressed(large, 9), large},
        {"random bytes", randomBytes(500, 3), QByteArray()},
        {"small stream truncated", smallStream.left(smallStream.size() - 4), small},
        {"large stream truncated in a block", largeStream.left(largeStream.size() / 2), large},
        {"header only", smallStream.left(4), small},
    };
    for (const auto &s : sources) {
        const unsigned n = unsigned(s.plain.size());
        // Covers no room, far too little, one byte to spare and plenty. One byte short and an
        // exact fit are added only for n above 1, because n - 1 would wrap to 4294967295 for an
        // empty plain text.
        std::vector<unsigned> capacities = {0, 1, n + 1, n * 2 + 1000, 70000, 200000};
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
    // Tries each proper prefix, from nothing to one byte short. Capacity matters too: when input
    // runs out, libbz2 reports BZ_UNEXPECTED_EOF if output room is left and BZ_OUTBUFF_FULL if
    // not.
    for (qsizetype cut = 0; cut < stream.size(); ++cut) {
        const QByteArray part = stream.left(cut);
        for (unsigned capacity : {0u, 1000u, 2000u, 5000u})
            expectSameAsReference(part, capacity, "cut at " + std::to_string(cut));
    }
}

TEST(Bzip2Codec, DecompressAgreesAtTruncationsAndFlipsOfSeveralBlocks)
{
    // Blocks of 100 000 bytes, so that the cuts and flipped bits fall in each of five.
    const QByteArray plain = sampleText(450000, 11);
    const QByteArray stream = compressed(plain, 1);
    std::vector<qsizetype> cuts;
    for (qsizetype cut = 5; cut < stream.size(); cut += 409)
        cuts.push_back(cut);
    // The end magic and checksum take 80 bits plus padding, at most 11 bytes, so cutting at each
    // of the last 12 positions goes through the whole trailer.
    for (qsizetype cut = stream.size() - 12; cut < stream.size(); ++cut)
        cuts.push_back(cut);
    for (qsizetype cut : cuts) {
        for (unsigned capacity : {unsigned(plain.size()), 300000u})
            expectSameAsReference(stream.left(cut), capacity, "cut at " + std::to_string(cut));
    }
    // Starts after the four header bytes. The step of 587 is 3 modulo 8, so the flipped bit
    // changes each time: 4, 7, 2, 5, 0, 3, 6, 1, then again.
    for (qsizetype at = 4; at < stream.size(); at += 587) {
        QByteArray flipped = stream;
        flipped[at] = char(flipped[at] ^ (1 << (at % 8)));
        expectSameAsReference(flipped, unsigned(plain.size()), "bit flipped in byte " + std::to_string(at));
    }
}

TEST(Bzip2Codec, ThreadsMakeTheOneThreadStreamAndReadItBack)
{
    // This is 6 * 100 000 less the 19 bytes libbz2 keeps back. libbz2 also holds the newest byte
    // until it knows whether a run continues, so full + 1 bytes without runs still make one block
    // and full + 2 make two.
    const qsizetype full = 599981; // bytes after the run-length step that fill a block
    const struct
    {
        const char *what;
        QByteArray source;
    } sources[] = {
        {"empty", QByteArray()},
        {"one byte", QByteArray("x")},
        {"one block less a byte", withoutRuns(full, 12)},
        {"exactly one block", withoutRuns(full + 1, 13)},
        {"one block and a byte", withoutRuns(full + 2, 14)},
        {"two blocks and a byte", withoutRuns(2 * full + 1, 15)},
        {"runs of 4 that grow by a byte", runs(1500000, 4, 0)},
        {"runs across the step's limit of 255", runs(4000000, 0, 16)},
        {"long runs of one byte that shrink", QByteArray(40 << 20, 'z')},
        {"random bytes", randomBytes(2000000, 17)},
        {"5 MB of text", sampleText(5500000, 18)},
    };
    for (const auto &s : sources) {
        const unsigned bound = unsigned(s.source.size() * 1.01 + 600);
        const Reference want = referenceCompress(s.source, bound);
        ASSERT_EQ(want.status, BZ_OK);
        for (unsigned threads : {2u, 5u}) {
            int status = 12345;
            const QByteArray got = Bzip2Codec::compressOnThreads(s.source, bound, &status, threads);
            EXPECT_EQ(status, BZ_OK) << s.what;
            EXPECT_TRUE(got == want.bytes)
                << s.what << " on " << threads << " threads: " << got.size() << " bytes, not " << want.bytes.size();
        }
        int status = 12345;
        // Lets the codec choose its threads. The result is checked by reading it back, with libbz2
        // and with the bzip2 program, rather than by comparing its bytes.
        const QByteArray ours = Bzip2Codec::compress(s.source, bound, &status);
        EXPECT_EQ(status, BZ_OK) << s.what;
        EXPECT_TRUE(referenceDecompress(ours, unsigned(s.source.size())).bytes == s.source) << s.what;
        EXPECT_TRUE(bzip2Program(ours) == s.source) << s.what;
        // Reads libbz2's stream, not the codec's, so a mistake shared by both directions of the
        // codec cannot cancel out. The capacity is exactly the plain size.
        const QByteArray back = Bzip2Codec::decompressOnThreads(&want.bytes, quint64(s.source.size()), &status,
                                                                Bzip2Codec::maximumDecompressedSize, 4);
        EXPECT_EQ(status, BZ_OK) << s.what;
        EXPECT_TRUE(back == s.source) << s.what;
    }
}

TEST(Bzip2Codec, PartsOfAnySizeMakeTheStreamOfTheWhole)
{
    const qsizetype full = 599981;
    const QByteArray sources[] = {QByteArray(), withoutRuns(2 * full + 5, 23), runs(1300000, 4, 0),
                                  sampleText(2500000, 24)};
    // First parts that end just before, at and just after the byte that fills the first block,
    // then parts of one size.
    const struct
    {
        // Sizes in bytes of the first append and of those after it; the last is clamped to what is
        // left. For the source of 1 199 967 bytes, {full + 1, 1 << 20} gives parts of 599 982 and
        // 599 985.
        qsizetype first, rest;
    } splits[] = {{1, 1}, {7, 7}, {full, 4096}, {full + 1, 1 << 20}, {full + 2, 65536}, {1 << 20, 1 << 20}};
    for (const QByteArray &source : sources) {
        const unsigned bound = unsigned(source.size() * 1.01 + 600);
        const Reference want = referenceCompress(source, bound);
        for (const auto &split : splits) {
            Bzip2Codec::StreamCompressor stream(4);
            // An empty source never enters this loop, so finish() must produce the empty stream
            // without any append before it.
            for (qsizetype at = 0; at < source.size();) {
                const qsizetype n = std::min(at == 0 ? split.first : split.rest, source.size() - at);
                stream.append(QByteArrayView(source).sliced(at, n));
                at += n;
            }
            EXPECT_EQ(stream.size(), quint64(source.size()));
            int status = 12345;
            const std::optional<QByteArray> got = stream.finish(bound, &status);
            // Has to be an ASSERT, as the checks below dereference the optional.
            ASSERT_TRUE(got) << source.size() << " bytes, parts of " << split.first << " then " << split.rest;
            EXPECT_EQ(status, BZ_OK);
            EXPECT_TRUE(*got == want.bytes)
                << source.size() << " bytes, parts of " << split.first << " then " << split.rest;
        }
    }
}

TEST(Bzip2Codec, PiecesAreOneBlockEach)
{
    // A piece that ran past the block's end would be two blocks, and compress() would quietly
    // do it all on one thread; pieces that ended early would be more than one thread's blocks.
    const struct
    {
        const char *what;
        QByteArray source;
    } sources[] = {
        {"bytes without runs", withoutRuns(1300000, 19)}, {"runs of 4", runs(1300000, 4, 0)},
        {"runs of any length", runs(3000000, 0, 20)},     {"text", sampleText(2000000, 21)},
        {"one byte", QByteArray(70 << 20, '\0')},
    };
    for (const auto &s : sources) {
        int pieces = 0;
        // Walks the source as a splitter would, each piece starting where the one before ended.
        // The 70 MiB of one byte need three pieces, as one block takes in about 30.6 million of
        // them.
        for (qsizetype from = 0; from < s.source.size(); ++pieces) {
            const qsizetype length = Bzip2Codec::blockLength(s.source, from);
            // Stops the test on a length of zero, with which `from` would never advance and the
            // loop would not end.
            ASSERT_GT(length, 0) << s.what;
            EXPECT_EQ(blockMagics(compressed(s.source.mid(from, length))), 1) << s.what << " from " << from;
            from += length;
        }
        // As many pieces as one thread makes blocks: none ended early.
        EXPECT_GT(pieces, 1) << s.what;
        EXPECT_EQ(pieces, blockMagics(compressed(s.source))) << s.what;
    }
}

TEST(Bzip2Codec, NoSourceIsAParameterError)
{
    // Zero is BZ_OK, so the check below also fails if the status is left untouched.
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
        {"blocks on threads", sampleText(2600000, 22)},
        {"incompressible", randomBytes(5000, 7)},
    };
    for (const auto &s : sources) {
        // The stream's true length, found with ample room, so that the capacities below sit right
        // at the edge between BZ_OUTBUFF_FULL and success. Even an empty source gives 14 bytes, so
        // exact - 1 cannot wrap.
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
    // Makes sure the premise holds: the input is tiny, so its size gives no hint of the 64 MiB to
    // come.
    ASSERT_LT(stream.size(), 1000);

    int status = 12345;
    // The cast comes before the shift because 3 << 30 does not fit in an int.
    const QByteArray out = Bzip2Codec::decompress(&stream, quint64(3) << 30, &status);
    ASSERT_EQ(status, BZ_OK);
    ASSERT_EQ(out.size(), size);
    EXPECT_EQ(out.count('\0'), size);
    // The buffer grew by doubling from what was produced, not to the stated 3 GiB.
    EXPECT_LE(out.capacity(), 2 * size);
}

TEST(Bzip2Codec, CeilingStopsOutputThatTheCapacityWouldAllow)
{
    // Three blocks, read on one thread and on four.
    const QByteArray plain = sampleText(1500000, 8);
    const QByteArray stream = compressed(plain);
    const quint64 n = quint64(plain.size());
    const struct
    {
        // Whichever limit is lower decides the status: BZ_MEM_ERROR for the ceiling,
        // BZ_OUTBUFF_FULL for the capacity, which also wins when the two are equal and too small.
        // Output of exactly the limit is accepted.
        quint64 capacity, ceiling;
        int status;
    } cases[] = {
        {n * 4, n - 1, BZ_MEM_ERROR}, // the capacity allows it, the ceiling does not
        {n * 4, 1000, BZ_MEM_ERROR},
        {n * 4, 700000, BZ_MEM_ERROR},   // within the second block
        {n - 1, n * 4, BZ_OUTBUFF_FULL}, // the capacity is the tighter limit
        {n - 1, n - 1, BZ_OUTBUFF_FULL},
        {n * 4, n, BZ_OK}, // exactly at the ceiling still fits
        {n, n, BZ_OK},
    };
    for (const auto &c : cases) {
        for (unsigned threads : {1u, 4u}) {
            int status = 12345;
            const QByteArray out = Bzip2Codec::decompressOnThreads(&stream, c.capacity, &status, c.ceiling, threads);
            EXPECT_EQ(status, c.status) << c.capacity << " / " << c.ceiling << " on " << threads;
            // On failure the output must be empty, even where whole blocks fitted under the limit,
            // as with the ceiling of 700 000.
            EXPECT_TRUE(c.status == BZ_OK ? out == plain : out.isEmpty()) << c.capacity << " / " << c.ceiling;
        }
    }
}
