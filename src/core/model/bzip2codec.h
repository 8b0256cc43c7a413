#pragma once

#include <QByteArray>

namespace registers {

// bzip2 in one standard stream, with the statuses of libbz2's buffer-to-buffer calls.
namespace Bzip2Codec {

// Compresses into at most `capacity` bytes (block size 6, work factor 30). On success answers
// status 0 and the stream; BZ_OUTBUF_FULL (-8) when it does not fit.
QByteArray compress(const QByteArray &source, quint64 capacity, int *status);

// Decompresses one stream that must produce at most `capacity` bytes. Memory grows with the
// bytes actually produced, never with the stated capacity. Status 0 on success, -8 when the
// output would exceed the capacity, -5/-4/-7 for data that is not a whole bzip2 stream, -2
// for no source.
QByteArray decompress(const QByteArray *source, quint64 capacity, int *status);

} // namespace Bzip2Codec

} // namespace registers
