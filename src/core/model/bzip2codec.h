#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <memory>
#include <optional>

namespace registers {

// bzip2 in one standard stream, with the statuses of libbz2's buffer-to-buffer calls.
namespace Bzip2Codec {

// The most bytes that decompress() ever produces, whatever capacity it is given: a card list
// larger than this is refused (status memoryError) before the output buffer grows past it.
// The writer refuses to compress a card list larger than this, so that every compressed file
// written here can be read back.
constexpr quint64 maximumDecompressedSize = quint64(1) << 30;

// libbz2's statuses, for callers that do not include bzlib.h.
enum Status : int {
    ok = 0,
    paramError = -2,
    memoryError = -3,
    dataError = -4,
    dataErrorMagic = -5,
    unexpectedEof = -7,
    outbufFull = -8,
};

// Compresses into at most `capacity` bytes (block size 6, work factor 30). On success answers
// status 0 and the stream; outbufFull (-8) when it does not fit, paramError for a source of
// 4 GiB or more. A source of several blocks is compressed on the process's cores; the stream
// is the same, byte for byte, as one thread makes.
QByteArray compress(const QByteArray &source, quint64 capacity, int *status);

// How many bytes of `source`, from `from` on, one-thread libbz2 puts in the block that starts
// there (all the rest when it fits in one): where compress() cuts the pieces it shares out.
qsizetype blockLength(const QByteArray &source, qsizetype from);

// compress() on at most `threads` threads (1: on this one only).
QByteArray compressOnThreads(const QByteArray &source, quint64 capacity, int *status, unsigned threads);

// Decompresses one stream that must produce at most `capacity` bytes. Memory grows with the
// bytes actually produced, never with the stated capacity. Status 0 on success, -8 when the
// output would exceed the capacity (also for capacity 0 and a stream that produces bytes),
// -5/-4/-7 for data that is not a whole bzip2 stream, -2 for no source (nullptr), and
// memoryError (-3) when the output would exceed `ceiling` although the capacity allows it.
// Bytes after the end of the stream are ignored. On failure the answer is empty. A stream of
// several blocks (three for each thread) is decompressed on the process's cores, with the same
// answers.
QByteArray decompress(const QByteArray *source, quint64 capacity, int *status,
                      quint64 ceiling = maximumDecompressedSize);

// Compresses a source handed over in parts, as a writer makes it, into the very stream that
// compress() makes of the whole: blocks are compressed on threads as they fill, and only the
// blocks in flight are held, never the whole source (which stays whole when it is one block,
// or with fewer than two threads).
class StreamCompressor
{
public:
    explicit StreamCompressor(unsigned threads = 0); // 0: the process's cores
    ~StreamCompressor();
    StreamCompressor(const StreamCompressor &) = delete;
    StreamCompressor &operator=(const StreamCompressor &) = delete;

    void append(QByteArrayView bytes);
    quint64 size() const; // the bytes appended
    // compress() of every byte appended, with its statuses; nullopt when it could not be made
    // in parts, for the caller to compress the whole source with compress().
    std::optional<QByteArray> finish(quint64 capacity, int *status);

private:
    struct State;
    std::unique_ptr<State> d;
};

// decompress() on at most `threads` threads (1: on this one only), one block each at least.
QByteArray decompressOnThreads(const QByteArray *source, quint64 capacity, int *status, quint64 ceiling,
                               unsigned threads);

} // namespace Bzip2Codec

} // namespace registers
