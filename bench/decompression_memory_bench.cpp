// Memory of decompressing card lists whose stated size lies: a stream of a few hundred bytes
// that expands to hundreds of MiB, read with a stated size of gigabytes.
//
//   decompression_memory_bench [--zeros-mib N] [--over-ceiling]
//
// For each case the peak resident memory of the process is reset just before the call
// (/proc/self/clear_refs), so each figure is the peak of that call alone. --over-ceiling adds a
// stream that expands beyond the decompression ceiling, which must stop at the ceiling.

#include "model/bzip2codec.h"
#include "model/plistvalue.h"
#include "model/register.h"

#include <QByteArray>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace registers;

namespace {

using Clock = std::chrono::steady_clock;

// Peak resident set size in KiB since the last reset.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

long currentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return bool(clear.flush());
}

QByteArray zerosStream(quint64 bytes)
{
    int status = 0;
    QByteArray stream;
    {
        const QByteArray zeros(qsizetype(bytes), '\0');
        stream = Bzip2Codec::compress(zeros, quint64(zeros.size()) + 1000, &status);
    }
    if (status != 0) {
        std::fprintf(stderr, "could not make the stream: status %d\n", status);
        std::exit(1);
    }
    return stream;
}

struct Measure
{
    Clock::time_point start;
    long baseKiB;
    Measure()
    {
        if (!resetPeak())
            std::fprintf(stderr, "warning: cannot reset the peak; figures include earlier work\n");
        baseKiB = currentKiB();
        start = Clock::now();
    }
    void print(const char *what, const char *result) const
    {
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::printf("%-58s %9.1f ms  peak +%7.1f MiB  %s\n", what, ms, (peakKiB() - baseKiB) / 1024.0, result);
    }
};

} // namespace

int main(int argc, char **argv)
{
    quint64 zerosMiB = 256;
    bool overCeiling = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--zeros-mib") && i + 1 < argc)
            zerosMiB = std::strtoull(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--over-ceiling"))
            overCeiling = true;
        else {
            std::fprintf(stderr, "usage: %s [--zeros-mib N] [--over-ceiling]\n", argv[0]);
            return 2;
        }
    }

    const QByteArray stream = zerosStream(zerosMiB << 20);
    std::printf("stream of %llu MiB of zeros: %lld bytes; ceiling %llu MiB\n", (unsigned long long)zerosMiB,
                (long long)stream.size(), (unsigned long long)(Bzip2Codec::maximumDecompressedSize >> 20));

    char result[160];
    {
        const quint64 stated = quint64(4) << 30;
        Measure m;
        int status = 0;
        const QByteArray out = Bzip2Codec::decompress(&stream, stated, &status);
        std::snprintf(result, sizeof result, "status %d, %lld bytes, buffer %lld bytes", status, (long long)out.size(),
                      (long long)out.capacity());
        m.print("Bzip2Codec::decompress, stated capacity 4 GiB", result);
    }
    {
        PlistDict d;
        d.insert(QStringLiteral("cardsCompression"), PlistValue::text(QStringLiteral("bzip")));
        d.insert(QStringLiteral("cards"), PlistValue::data(stream));
        d.insert(QStringLiteral("uncompressedSize"), PlistValue::integer(0x7fffffff));
        const PlistValue storage = PlistValue::dict(std::move(d));
        Measure m;
        const RegisterPtr reg = Register::fromPropertyList(storage);
        std::snprintf(result, sizeof result, "%s",
                      reg ? "an empty register (zeros are no property list)" : "no register");
        m.print("Register::fromPropertyList, uncompressedSize 2^31-1", result);
    }
    if (overCeiling) {
        const quint64 bytes = Bzip2Codec::maximumDecompressedSize + (quint64(512) << 20);
        const QByteArray big = zerosStream(bytes);
        Measure m;
        int status = 0;
        const QByteArray out = Bzip2Codec::decompress(&big, quint64(4) << 30, &status);
        std::snprintf(result, sizeof result, "status %d, %lld bytes (stream %lld bytes of %llu MiB)", status,
                      (long long)out.size(), (long long)big.size(), (unsigned long long)(bytes >> 20));
        m.print("Bzip2Codec::decompress beyond the ceiling", result);
    }
    return 0;
}
