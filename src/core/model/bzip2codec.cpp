#include "bzip2codec.h"

#include "model/cores.h"

#include <bzlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace registers::Bzip2Codec {

static_assert(ok == BZ_OK && paramError == BZ_PARAM_ERROR && memoryError == BZ_MEM_ERROR && dataError == BZ_DATA_ERROR
              && dataErrorMagic == BZ_DATA_ERROR_MAGIC && unexpectedEof == BZ_UNEXPECTED_EOF
              && outbufFull == BZ_OUTBUFF_FULL);

namespace {

constexpr qsizetype firstChunk = qsizetype(64) << 10;

// The output buffer doubles, so that memory follows the bytes produced, never a stated size.
void grow(QByteArray &out, quint64 limit)
{
    const quint64 wanted = std::max<quint64>(firstChunk, quint64(out.size()) * 2);
    out.resize(qsizetype(std::min(wanted, limit)));
}

unsigned room(const QByteArray &out, quint64 produced)
{
    return unsigned(std::min<quint64>(quint64(out.size()) - produced, UINT_MAX));
}

struct CompressStream
{
    bz_stream strm{};
    int init = BZ2_bzCompressInit(&strm, 6, 0, 30);
    ~CompressStream()
    {
        if (init == BZ_OK)
            BZ2_bzCompressEnd(&strm);
    }
};

struct DecompressStream
{
    bz_stream strm{};
    int init = BZ2_bzDecompressInit(&strm, 0, 0);
    ~DecompressStream()
    {
        if (init == BZ_OK)
            BZ2_bzDecompressEnd(&strm);
    }
};

QByteArray failed(int *status, int code)
{
    *status = code;
    return QByteArray();
}

QByteArray compressHere(const QByteArray &source, quint64 capacity, int *status)
{
    // One BZ_FINISH run takes its whole input at once, and libbz2 counts it in 32 bits.
    if (quint64(source.size()) > UINT_MAX)
        return failed(status, BZ_PARAM_ERROR);
    CompressStream s;
    if (s.init != BZ_OK)
        return failed(status, s.init);
    s.strm.next_in = const_cast<char *>(source.constData());
    s.strm.avail_in = unsigned(source.size());

    QByteArray out;
    quint64 produced = 0;
    char none = 0;
    // libbz2 calls a run that can make no progress a sequence error, so the first call gets
    // room unless there is none to give.
    if (capacity > 0)
        grow(out, capacity);
    for (;;) {
        const unsigned space = room(out, produced);
        s.strm.next_out = space ? out.data() + produced : &none;
        s.strm.avail_out = space;
        const int rc = BZ2_bzCompress(&s.strm, BZ_FINISH);
        produced += space - s.strm.avail_out;
        if (rc == BZ_STREAM_END)
            break;
        if (rc != BZ_FINISH_OK)
            return failed(status, rc);
        if (produced >= capacity)
            return failed(status, BZ_OUTBUFF_FULL);
        grow(out, capacity);
    }
    out.resize(qsizetype(produced));
    out.squeeze();
    *status = BZ_OK;
    return out;
}

QByteArray decompressHere(const QByteArray *source, quint64 capacity, int *status, quint64 ceiling)
{
    if (!source)
        return failed(status, BZ_PARAM_ERROR);
    DecompressStream s;
    if (s.init != BZ_OK)
        return failed(status, s.init);

    const quint64 limit = std::min(capacity, ceiling);
    const char *input = source->constData();
    quint64 inputLeft = quint64(source->size());
    QByteArray out;
    quint64 produced = 0;
    char none = 0;
    if (limit > 0)
        grow(out, limit);
    for (;;) {
        // The input goes in whole, in as few pieces as 32-bit lengths allow; running out of it
        // then means the stream is truncated, exactly as in one buffer-to-buffer call.
        if (s.strm.avail_in == 0 && inputLeft > 0) {
            const unsigned piece = unsigned(std::min<quint64>(inputLeft, UINT_MAX));
            s.strm.next_in = const_cast<char *>(input);
            s.strm.avail_in = piece;
            input += piece;
            inputLeft -= piece;
        }
        const unsigned space = room(out, produced);
        s.strm.next_out = space ? out.data() + produced : &none;
        s.strm.avail_out = space;
        const int rc = BZ2_bzDecompress(&s.strm);
        produced += space - s.strm.avail_out;
        if (rc == BZ_STREAM_END)
            break; // whatever follows the stream is ignored
        if (rc != BZ_OK)
            return failed(status, rc);
        if (s.strm.avail_out > 0) {
            // libbz2 wants more input.
            if (inputLeft > 0)
                continue;
            return failed(status, BZ_UNEXPECTED_EOF);
        }
        if (produced >= limit)
            return failed(status, capacity <= ceiling ? BZ_OUTBUFF_FULL : BZ_MEM_ERROR);
        grow(out, limit);
    }
    out.resize(qsizetype(produced));
    *status = BZ_OK;
    return out;
}

// --- Several blocks on threads ------------------------------------------------------------
//
// A stream is a 32-bit header ("BZh" and the block size digit), blocks that each begin with a
// 48-bit magic at any bit offset, then a 48-bit end magic, the 32-bit combined CRC of the
// blocks' CRCs, and zero bits up to a whole byte. Blocks depend on nothing outside themselves,
// so they can be made and read apart and their bits joined.

constexpr quint64 blockMagic = 0x314159265359;
constexpr quint64 endMagic = 0x177245385090;
constexpr int headerBits = 32;
constexpr int magicBits = 48;
constexpr int trailerBits = magicBits + 32;
constexpr int blockSize100k = 6;

quint32 combine(quint32 combined, quint32 blockCrc)
{
    return ((combined << 1) | (combined >> 31)) ^ blockCrc;
}

// `count` (at most 56) bits from bit `bit` on, the first bit read the most significant; bits
// past the end read as zeros.
quint64 bitsAt(const uchar *p, size_t size, quint64 bit, int count)
{
    const size_t byte = size_t(bit / 8);
    quint64 word = 0;
    if (byte + 8 <= size) {
        for (int i = 0; i < 8; ++i)
            word = (word << 8) | p[byte + i];
    } else {
        for (size_t i = 0; i < 8; ++i)
            word = (word << 8) | (byte + i < size ? p[byte + i] : 0);
    }
    return (word << (bit % 8)) >> (64 - count);
}

// Appends bits to a buffer that grows by doubling.
class BitWriter
{
public:
    explicit BitWriter(QByteArray &out)
        : m_out(out)
    {
    }

    void put(quint64 value, int count) // count at most 32
    {
        room(8);
        putHere(value & ((quint64(1) << count) - 1), count);
    }

    void copy(const uchar *src, size_t srcSize, quint64 from, quint64 count)
    {
        room(size_t(count / 8) + 8);
        for (; count >= 32; count -= 32, from += 32)
            putHere(bitsAt(src, srcSize, from, 32), 32);
        if (count > 0)
            putHere(bitsAt(src, srcSize, from, int(count)), int(count));
    }

    // The bytes written once the last one is filled up with zero bits.
    quint64 bytes() const { return m_pos + (m_pending > 0 ? 1 : 0); }

    void finish()
    {
        if (m_pending > 0)
            put(0, 8 - m_pending);
        m_out.resize(qsizetype(m_pos));
    }

private:
    void putHere(quint64 value, int count)
    {
        m_acc = (m_acc << count) | value;
        m_pending += count;
        uchar *d = reinterpret_cast<uchar *>(m_out.data());
        while (m_pending >= 8) {
            m_pending -= 8;
            d[m_pos++] = uchar(m_acc >> m_pending);
        }
    }

    void room(size_t more)
    {
        const size_t needed = m_pos + more;
        if (needed > size_t(m_out.size()))
            m_out.resize(qsizetype(std::max<size_t>({needed, size_t(m_out.size()) * 2, 4096})));
    }

    QByteArray &m_out;
    size_t m_pos = 0;
    quint64 m_acc = 0;
    int m_pending = 0;
};

// Follows libbz2's filling of a block: it stops taking input once its initial run-length step
// has made 599 981 bytes of the block (runs of 4 to 255 equal bytes become 5 bytes, shorter
// runs stay). The run just begun then goes to the next block, if any byte follows it.
struct BlockScanner
{
    size_t made = 0;
    int ch = -1;
    int run = 0;
    bool filled = false;

    // Takes bytes until the block fills; answers how many it took. When it fills, the last
    // byte taken begins the run that goes to the next block.
    size_t scan(const uchar *p, size_t n)
    {
        constexpr size_t full = size_t(blockSize100k) * 100000 - 19;
        for (size_t i = 0; i < n; ++i) {
            const int c = p[i];
            if (c == ch && run < 255) {
                ++run;
                continue;
            }
            made += run < 4 ? size_t(run) : 5;
            ch = c;
            run = 1;
            if (made >= full) {
                filled = true;
                return i + 1;
            }
        }
        return n;
    }
};

// Where libbz2 ends the block that starts at p[0]; n when the rest is one block.
size_t blockEnd(const uchar *p, size_t n)
{
    BlockScanner scanner;
    const size_t taken = scanner.scan(p, n);
    return scanner.filled && taken < n ? taken - 1 : n;
}

// libbz2's tables for one block (some 5 MB to compress, 2.4 MB to decompress) kept by a thread
// from one block to the next: allocated anew for each, they would be mapped and faulted in
// anew for each.
class TableCache
{
public:
    TableCache() = default;
    TableCache(const TableCache &) = delete;
    TableCache &operator=(const TableCache &) = delete;
    ~TableCache()
    {
        for (const Entry &e : m_spare)
            std::free(e.p);
        for (const Entry &e : m_live)
            std::free(e.p);
    }

    template<typename Stream>
    void attach(Stream &strm)
    {
        strm.bzalloc = &TableCache::allocate;
        strm.bzfree = &TableCache::release;
        strm.opaque = this;
    }

private:
    struct Entry
    {
        void *p;
        size_t size;
    };

    static void *allocate(void *opaque, int items, int size)
    {
        auto *self = static_cast<TableCache *>(opaque);
        const size_t bytes = size_t(items) * size_t(size);
        auto same =
            std::find_if(self->m_spare.begin(), self->m_spare.end(), [&](const Entry &e) { return e.size == bytes; });
        void *p = nullptr;
        if (same != self->m_spare.end()) {
            p = same->p;
            self->m_spare.erase(same);
        } else if (!(p = std::malloc(bytes))) {
            return nullptr;
        }
        self->m_live.push_back({p, bytes});
        return p;
    }

    static void release(void *opaque, void *p)
    {
        auto *self = static_cast<TableCache *>(opaque);
        auto it = std::find_if(self->m_live.begin(), self->m_live.end(), [&](const Entry &e) { return e.p == p; });
        if (it == self->m_live.end())
            return;
        self->m_spare.push_back(*it);
        self->m_live.erase(it);
    }

    std::vector<Entry> m_live, m_spare;
};

// A buffer that keeps its allocation when reused for the next block.
struct Buffer
{
    std::unique_ptr<char[]> data;
    size_t size = 0, capacity = 0;

    void reserve(size_t n)
    {
        if (n <= capacity)
            return;
        std::unique_ptr<char[]> bigger(new char[n]);
        if (size > 0)
            std::memcpy(bigger.get(), data.get(), size);
        data = std::move(bigger);
        capacity = n;
    }
};

// One piece compressed alone: the bits of its only block.
struct CompressedPiece
{
    QByteArray stream;
    quint64 blockBits = 0; // from bit 32 of the stream on
    quint32 crc = 0;
    bool ok = false;
};

CompressedPiece compressPiece(const char *p, size_t n, TableCache &tables, Buffer &buffer)
{
    CompressedPiece piece;
    buffer.reserve(size_t(double(n) * 1.01) + 600); // what libbz2 promises one call fits in
    bz_stream strm{};
    tables.attach(strm);
    if (BZ2_bzCompressInit(&strm, blockSize100k, 0, 30) != BZ_OK)
        return piece;
    strm.next_in = const_cast<char *>(p);
    strm.avail_in = unsigned(n);
    strm.next_out = buffer.data.get();
    strm.avail_out = unsigned(std::min<size_t>(buffer.capacity, UINT_MAX));
    const int rc = BZ2_bzCompress(&strm, BZ_FINISH);
    const unsigned length = strm.total_out_lo32;
    BZ2_bzCompressEnd(&strm);
    if (rc != BZ_STREAM_END)
        return piece;
    piece.stream = QByteArray(buffer.data.get(), qsizetype(length));
    const auto *s = reinterpret_cast<const uchar *>(piece.stream.constData());
    const quint64 total = quint64(length) * 8;
    if (length < 4 + 10 + 10 || bitsAt(s, length, headerBits, magicBits) != blockMagic)
        return piece;
    piece.crc = quint32(bitsAt(s, length, headerBits + magicBits, 32));
    // The end magic sits 80 bits before the zero bits that fill the last byte. A stream of
    // one block carries that block's CRC as its combined CRC; anything else falls back.
    for (int pad = 0; pad < 8; ++pad) {
        const quint64 end = total - quint64(pad) - trailerBits;
        if (bitsAt(s, length, end, magicBits) == endMagic && bitsAt(s, length, end + magicBits, 32) == piece.crc
            && (pad == 0 || bitsAt(s, length, total - quint64(pad), pad) == 0)) {
            piece.blockBits = end - headerBits;
            piece.ok = true;
            break;
        }
    }
    return piece;
}

struct Magic
{
    quint64 bit;
    bool end;
};

// For each byte value, the bit offsets s (block magic: bits 0-7, end magic: bits 8-15) at which
// a magic starting at bit s of the byte before has that byte as its second byte.
std::array<quint16, 256> magicKeys()
{
    std::array<quint16, 256> keys{};
    for (int s = 0; s < 8; ++s) {
        keys[(blockMagic >> (32 + s)) & 0xff] |= quint16(1u << s);
        keys[(endMagic >> (32 + s)) & 0xff] |= quint16(1u << (8 + s));
    }
    return keys;
}

// The first block or end magic that starts at bit `from` or later.
std::optional<Magic> findMagic(const uchar *p, size_t size, quint64 from)
{
    static const std::array<quint16, 256> keys = magicKeys();
    const quint64 bits = quint64(size) * 8;
    for (size_t j = size_t(from / 8) + 1; j < size; ++j) {
        const unsigned k = keys[p[j]];
        if (k == 0)
            continue;
        for (int s = 0; s < 8; ++s) {
            const quint64 bit = quint64(j - 1) * 8 + quint64(s);
            if (bit < from || bit + magicBits > bits)
                continue;
            if ((k & (1u << s)) && bitsAt(p, size, bit, magicBits) == blockMagic)
                return Magic{bit, false};
            if ((k & (1u << (8 + s))) && bitsAt(p, size, bit, magicBits) == endMagic)
                return Magic{bit, true};
        }
    }
    return std::nullopt;
}

// A block's bytes that a reading thread holds until they are copied into place: a block that
// makes more (long runs make up to 51 times its 600 000 bytes) is read again in place, by the
// thread that appends, so that the blocks in flight never hold more than a few MiB each.
constexpr quint64 heldBlockBytes = quint64(4) << 20;

// One block read alone, wrapped as a stream of its own.
struct DecompressedBlock
{
    Buffer bytes;
    quint32 crc = 0;
    bool ok = false;
    bool overLimit = false;     // it alone makes more than the limit
    bool tooLarge = false;      // it makes more than a thread holds: to be read again in place
    quint64 begin = 0, end = 0; // its bits
};

enum class Decoded { whole, damaged, full };

// Reads a block wrapped as a stream into the room that `out` gives: out.room() bytes at
// out.at(), out.grow() for more (false when no more may come), out.took(n) after each call.
template<typename Out>
Decoded decodeWrapped(const QByteArray &wrapped, TableCache &tables, Out &out)
{
    bz_stream strm{};
    tables.attach(strm);
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
        return Decoded::damaged;
    strm.next_in = const_cast<char *>(wrapped.constData());
    strm.avail_in = unsigned(wrapped.size());
    Decoded result = Decoded::damaged;
    for (;;) {
        const unsigned space = unsigned(std::min<quint64>(out.room(), UINT_MAX));
        char none = 0;
        strm.next_out = space ? out.at() : &none;
        strm.avail_out = space;
        const int rc = BZ2_bzDecompress(&strm);
        out.took(space - strm.avail_out);
        if (rc == BZ_STREAM_END) {
            result = Decoded::whole;
            break;
        }
        if (rc != BZ_OK || strm.avail_out > 0)
            break; // damaged, or it wants more than the block
        if (!out.grow()) {
            result = Decoded::full;
            break;
        }
    }
    BZ2_bzDecompressEnd(&strm);
    return result;
}

void wrapBlock(const uchar *p, size_t size, quint64 begin, quint64 end, quint32 crc, QByteArray &wrapped)
{
    BitWriter w(wrapped);
    w.copy(p, size, 0, headerBits);
    w.copy(p, size, begin, end - begin);
    w.put(endMagic >> 24, 24);
    w.put(endMagic & 0xffffff, 24);
    w.put(crc, 32);
    w.finish();
}

// Reads the block in bits [begin, end) into block.bytes (whose allocation it reuses).
void decompressBlock(const uchar *p, size_t size, quint64 limit, TableCache &tables, QByteArray &wrapped,
                     DecompressedBlock &block)
{
    block.crc = quint32(bitsAt(p, size, block.begin + magicBits, 32));
    wrapBlock(p, size, block.begin, block.end, block.crc, wrapped);
    struct Held
    {
        Buffer &b;
        size_t cap;
        quint64 room() const { return std::min(b.capacity, cap) - b.size; }
        char *at() { return b.data.get() + b.size; }
        void took(size_t n) { b.size += n; }
        bool grow()
        {
            if (b.size >= cap)
                return false;
            b.reserve(std::min(cap, b.capacity * 2));
            return true;
        }
    } out{block.bytes, size_t(std::min(limit, heldBlockBytes) + 1)};
    block.bytes.size = 0;
    block.bytes.reserve(std::min<size_t>(out.cap, size_t(wrapped.size()) * 12 + 4096));
    switch (decodeWrapped(wrapped, tables, out)) {
    case Decoded::whole:
        block.ok = true;
        break;
    case Decoded::full:
        // More than the limit, or more than a thread holds while the limit allows it.
        (limit <= heldBlockBytes ? block.overLimit : block.tooLarge) = true;
        block.bytes = Buffer(); // not kept while it waits for its turn
        break;
    case Decoded::damaged:
        break;
    }
}

// Pieces in flight per thread: enough that none waits for a slow neighbour, few enough that
// memory stays a small multiple of a block per thread.
constexpr size_t piecesPerThread = 2;

} // namespace

qsizetype blockLength(const QByteArray &source, qsizetype from)
{
    from = std::clamp<qsizetype>(from, 0, source.size());
    return qsizetype(
        blockEnd(reinterpret_cast<const uchar *>(source.constData()) + from, size_t(source.size() - from)));
}

struct StreamCompressor::State
{
    unsigned threads = 1;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<size_t, QByteArray>> queue; // pieces waiting for a thread
    std::map<size_t, CompressedPiece> finished;      // compressed, waiting for their turn
    size_t dispatched = 0, joined = 0;
    bool failed = false, closing = false;
    std::vector<std::jthread> pool;
    QByteArray out;
    BitWriter writer{out};
    quint32 combined = 0;
    // The piece being filled, and where libbz2 would be in its block.
    QByteArray pending;
    BlockScanner scanner;
    quint64 total = 0;

    ~State() { stop(true); }

    void work()
    {
        TableCache tables;
        Buffer buffer;
        for (;;) {
            std::pair<size_t, QByteArray> job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return closing || !queue.empty(); });
                if (queue.empty())
                    return;
                job = std::move(queue.front());
                queue.pop_front();
                if (failed)
                    continue;
            }
            CompressedPiece piece = compressPiece(job.second.constData(), size_t(job.second.size()), tables, buffer);
            job.second = QByteArray();
            std::lock_guard lock(mutex);
            finished.emplace(job.first, std::move(piece));
            // The pieces join in order, by whichever thread finishes the one next in line.
            for (auto it = finished.find(joined); it != finished.end() && !failed; it = finished.find(joined)) {
                const CompressedPiece &p = it->second;
                if (!p.ok) {
                    failed = true;
                    break;
                }
                writer.copy(reinterpret_cast<const uchar *>(p.stream.constData()), size_t(p.stream.size()), headerBits,
                            p.blockBits);
                combined = combine(combined, p.crc);
                finished.erase(it);
                ++joined;
            }
            changed.notify_all();
        }
    }

    // Hands a piece to the threads once fewer than a few per thread are in flight.
    void dispatch(QByteArray piece)
    {
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return failed || dispatched - joined < piecesPerThread * threads; });
            if (failed)
                return;
            if (dispatched == 0)
                writer.copy(reinterpret_cast<const uchar *>("BZh6"), 4, 0, headerBits);
            queue.emplace_back(dispatched++, std::move(piece));
        }
        changed.notify_all();
        if (pool.size() < threads) {
            try {
                pool.emplace_back([this] { work(); });
            } catch (const std::system_error &) {
                if (pool.empty()) {
                    std::lock_guard lock(mutex);
                    failed = true; // no thread to compress it: the caller does it all
                }
            }
        }
    }

    void stop(bool abandon)
    {
        {
            std::lock_guard lock(mutex);
            closing = true;
            failed = failed || abandon;
        }
        changed.notify_all();
        pool.clear(); // joins them
    }
};

StreamCompressor::StreamCompressor(unsigned threads)
    : d(std::make_unique<State>())
{
    d->threads = threads ? threads : usableCores();
}

StreamCompressor::~StreamCompressor() = default;

quint64 StreamCompressor::size() const
{
    return d->total;
}

void StreamCompressor::append(QByteArrayView bytes)
{
    d->total += quint64(bytes.size());
    if (d->threads < 2) {
        d->pending.append(bytes);
        return;
    }
    const auto *p = reinterpret_cast<const uchar *>(bytes.data());
    const size_t n = size_t(bytes.size());
    for (size_t i = 0; i < n;) {
        if (d->scanner.filled) {
            // A byte follows the run that filled the block: the block ends before that run.
            const char last = d->pending.back();
            d->pending.chop(1);
            d->dispatch(std::exchange(d->pending, QByteArray()));
            d->pending.reserve(qsizetype(blockSize100k) * 100000 + (64 << 10));
            d->pending.append(last);
            d->scanner = BlockScanner();
            d->scanner.scan(reinterpret_cast<const uchar *>(&last), 1);
        }
        const size_t taken = d->scanner.scan(p + i, n - i);
        d->pending.append(bytes.data() + i, qsizetype(taken));
        i += taken;
    }
}

std::optional<QByteArray> StreamCompressor::finish(quint64 capacity, int *status)
{
    if (d->total > UINT_MAX) {
        d->stop(true);
        return failed(status, BZ_PARAM_ERROR);
    }
    if (d->dispatched == 0) {
        // One block, or no threads: nothing was shared out.
        d->stop(true);
        const QByteArray source = std::exchange(d->pending, QByteArray());
        return compressHere(source, capacity, status);
    }
    d->dispatch(std::exchange(d->pending, QByteArray()));
    {
        std::unique_lock lock(d->mutex);
        d->changed.wait(lock, [&] { return d->failed || d->joined == d->dispatched; });
    }
    d->stop(false);
    if (d->failed) {
        d->out = QByteArray(); // not held while the caller compresses it all again
        return std::nullopt;
    }
    BitWriter &writer = d->writer;
    writer.put(endMagic >> 24, 24);
    writer.put(endMagic & 0xffffff, 24);
    writer.put(d->combined, 32);
    writer.finish();
    QByteArray out = std::exchange(d->out, QByteArray());
    if (quint64(out.size()) > capacity)
        return failed(status, BZ_OUTBUFF_FULL);
    out.squeeze();
    *status = BZ_OK;
    return out;
}

QByteArray compressOnThreads(const QByteArray &source, quint64 capacity, int *status, unsigned threads)
{
    if (threads < 2 || quint64(source.size()) > UINT_MAX
        || blockEnd(reinterpret_cast<const uchar *>(source.constData()), size_t(source.size()))
            == size_t(source.size()))
        return compressHere(source, capacity, status); // one block: nothing to share
    StreamCompressor stream(unsigned(std::min<qsizetype>(threads, source.size() / 500000 + 1)));
    stream.append(source);
    std::optional<QByteArray> out = stream.finish(capacity, status);
    return out ? *std::move(out) : compressHere(source, capacity, status);
}

QByteArray compress(const QByteArray &source, quint64 capacity, int *status)
{
    return compressOnThreads(source, capacity, status, usableCores());
}

namespace {

QByteArray decompressOnThreads(const QByteArray *source, quint64 capacity, int *status, quint64 ceiling,
                               unsigned threads, unsigned blocksPerThread)
{
    if (!source || threads < 2)
        return decompressHere(source, capacity, status, ceiling);
    const auto *data = reinterpret_cast<const uchar *>(source->constData());
    const size_t size = size_t(source->size());
    const quint64 limit = std::min(capacity, ceiling);
    // Anything but a header and two blocks at least is read here, as is any doubt below.
    if (size < 4 || std::memcmp(data, "BZh", 3) != 0 || data[3] < '1' || data[3] > '9' || limit == 0
        || bitsAt(data, size, headerBits, magicBits) != blockMagic)
        return decompressHere(source, capacity, status, ceiling);
    const std::optional<Magic> second = findMagic(data, size, headerBits + magicBits);
    unsigned blocks = 1;
    for (std::optional<Magic> m = second; m && !m->end && blocks < blocksPerThread * threads;
         m = findMagic(data, size, m->bit + magicBits))
        ++blocks;
    threads = std::min(threads, blocks / blocksPerThread);
    if (threads < 2)
        return decompressHere(source, capacity, status, ceiling);

    std::mutex mutex;
    std::condition_variable joinedOne;
    quint64 cursor = headerBits;
    std::optional<Magic> next = second;
    std::optional<quint64> endBit;
    size_t taken = 0, joined = 0;
    bool fallBack = false, overLimit = false, appending = false;
    std::map<size_t, DecompressedBlock> finished;
    std::vector<Buffer> spare; // block buffers given back once their bytes are in `out`
    QByteArray out;
    quint64 produced = 0;
    quint32 combined = 0;

    quint64 inPlace = 0; // bytes the appending thread has read in place for the block in hand
    TableCache inPlaceTables;
    QByteArray inPlaceWrapped;
    // Reads a block that makes more than a thread holds straight into `out` after the bytes
    // produced so far, growing it as one thread does; called by the appending thread alone.
    const auto decompressInPlace = [&](const DecompressedBlock &b) {
        wrapBlock(data, size, b.begin, b.end, b.crc, inPlaceWrapped);
        struct InPlace
        {
            QByteArray &out;
            quint64 base, limit, written = 0;
            quint64 room() const { return quint64(out.size()) - base - written; }
            char *at() { return out.data() + base + written; }
            void took(size_t n) { written += n; }
            bool grow()
            {
                if (base + written >= limit)
                    return false;
                Bzip2Codec::grow(out, limit);
                return true;
            }
        } place{out, produced, limit};
        if (quint64(out.size()) <= produced)
            grow(out, limit);
        const Decoded d = decodeWrapped(inPlaceWrapped, inPlaceTables, place);
        inPlace = d == Decoded::whole ? place.written : 0;
        return d;
    };

    runInParallel(std::min(threads, 64u), [&](size_t) {
        TableCache tables;
        QByteArray wrapped;
        for (;;) {
            size_t index;
            quint64 begin, end;
            DecompressedBlock block;
            {
                std::unique_lock lock(mutex);
                joinedOne.wait(lock, [&] {
                    return fallBack || overLimit || endBit || taken - joined < piecesPerThread * threads;
                });
                if (fallBack || overLimit || endBit)
                    return;
                if (!next) {
                    fallBack = true; // no end magic: truncated, or not what it seems
                    joinedOne.notify_all();
                    return;
                }
                index = taken++;
                begin = cursor;
                end = next->bit;
                cursor = end;
                if (next->end)
                    endBit = end;
                else
                    next = findMagic(data, size, end + magicBits);
                if (!spare.empty()) {
                    block.bytes = std::move(spare.back());
                    spare.pop_back();
                }
            }
            block.begin = begin;
            block.end = end;
            decompressBlock(data, size, limit, tables, wrapped, block);
            {
                std::lock_guard lock(mutex);
                finished.emplace(index, std::move(block));
                if (appending)
                    continue; // the thread appending now takes it in its turn
                appending = true;
            }
            // One thread at a time appends the blocks in order, copying outside the lock while
            // the others go on reading.
            for (;;) {
                DecompressedBlock b;
                quint64 at = 0;
                {
                    std::unique_lock lock(mutex);
                    auto it = finished.find(joined);
                    if (it == finished.end() || fallBack || overLimit) {
                        appending = false;
                        joinedOne.notify_all();
                        break;
                    }
                    b = std::move(it->second);
                    finished.erase(it);
                    if (b.tooLarge) {
                        // Read again here, straight into place; only this thread touches `out`.
                        lock.unlock();
                        const Decoded d = decompressInPlace(b);
                        lock.lock();
                        b.ok = d == Decoded::whole;
                        b.overLimit = d == Decoded::full;
                        b.bytes.size = 0;
                    }
                    if (b.overLimit || (b.ok && quint64(b.bytes.size) > limit - produced)) {
                        // Every block before it is whole, so one thread would fail here too.
                        overLimit = true;
                    } else if (!b.ok) {
                        fallBack = true;
                    }
                    if (overLimit || fallBack) {
                        appending = false;
                        joinedOne.notify_all();
                        break;
                    }
                    at = produced;
                    produced += b.bytes.size + inPlace;
                    inPlace = 0;
                    combined = combine(combined, b.crc);
                }
                if (quint64(out.size()) < produced) {
                    // Grown to what the bits read so far foretell for the whole stream, the
                    // output is not copied at each doubling; its pages are touched only as the
                    // bytes come.
                    const quint64 foretold =
                        produced + produced * (quint64(size) * 8 - b.end) / (b.end - headerBits) + produced / 16;
                    const quint64 wanted =
                        foretold > produced ? foretold : std::max<quint64>(produced, quint64(out.size()) * 2);
                    out.resize(qsizetype(std::min(wanted, limit)));
                }
                if (b.bytes.size > 0)
                    std::memcpy(out.data() + at, b.bytes.data.get(), b.bytes.size);
                std::lock_guard lock(mutex);
                spare.push_back(std::move(b.bytes));
                ++joined;
                joinedOne.notify_all();
            }
        }
    });
    if (overLimit)
        return failed(status, capacity <= ceiling ? BZ_OUTBUFF_FULL : BZ_MEM_ERROR);
    if (fallBack || !endBit || joined != taken || *endBit + trailerBits > quint64(size) * 8
        || quint32(bitsAt(data, size, *endBit + magicBits, 32)) != combined) {
        // What the threads made goes before one thread starts again: never two outputs at once.
        out = QByteArray();
        finished.clear();
        spare.clear();
        return decompressHere(source, capacity, status, ceiling);
    }
    out.resize(qsizetype(produced));
    *status = BZ_OK;
    return out;
}

} // namespace

QByteArray decompressOnThreads(const QByteArray *source, quint64 capacity, int *status, quint64 ceiling,
                               unsigned threads)
{
    return decompressOnThreads(source, capacity, status, ceiling, threads, 1);
}

QByteArray decompress(const QByteArray *source, quint64 capacity, int *status, quint64 ceiling)
{
    // A thread pays for itself from about three blocks of its own: on two cores, four blocks
    // (3000 cards) read no faster on two threads than on one.
    return decompressOnThreads(source, capacity, status, ceiling, usableCores(), 3);
}
} // namespace registers::Bzip2Codec
