#include "bzip2codec.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>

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

} // namespace

QByteArray compress(const QByteArray &source, quint64 capacity, int *status)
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

QByteArray decompress(const QByteArray *source, quint64 capacity, int *status, quint64 ceiling)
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

} // namespace registers::Bzip2Codec
