// The compressed card list's codec alone, on one thread and on the process's cores: compress()
// and decompress() of a file's bytes (a serialized card list, or any file), with the time and
// the peak resident memory that each call adds.
//
//   bzip2codec_bench FILE [--mib M] [--threads N]
//
// M: only the first M MiB of the file. N: the threads of the second rows (default: the cores
// this process may run on). Each stream is checked: the threads' one equals one thread's, byte
// for byte, and both read back to the file's bytes.

#include "model/bzip2codec.h"
#include "model/cores.h"

#include <QByteArray>
#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

using namespace registers;

namespace {

using Clock = std::chrono::steady_clock;

long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + std::strlen(field));
    }
    return -1;
}

struct Measure
{
    Clock::time_point start;
    long baseKiB;
    Measure()
    {
        std::ofstream("/proc/self/clear_refs") << "5";
        baseKiB = statusKiB("VmRSS:");
        start = Clock::now();
    }
    void print(const char *what, unsigned threads, int status, qsizetype bytes) const
    {
        const double s = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("%-11s %2u threads %8.3f s  peak +%7.1f MiB  status %d, %lld bytes\n", what, threads, s,
                    (statusKiB("VmHWM:") - baseKiB) / 1024.0, status, (long long)bytes);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [--mib M] [--threads N]\n", argv[0]);
        return 2;
    }
    qint64 mib = -1;
    unsigned threads = usableCores();
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mib"))
            mib = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--threads"))
            threads = unsigned(std::atoi(argv[i + 1]));
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray source = mib >= 0 ? file.read(mib << 20) : file.readAll();
    std::printf("%lld bytes of %s\n", (long long)source.size(), argv[1]);
    const quint64 capacity = quint64(double(source.size()) * 1.01 + 100);

    QByteArray streams[2];
    const unsigned counts[2] = {1, threads};
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        const Measure m;
        streams[i] = Bzip2Codec::compressOnThreads(source, capacity, &status, counts[i]);
        m.print("compress", counts[i], status, streams[i].size());
    }
    bool same = streams[0] == streams[1];
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        const Measure m;
        const QByteArray back = Bzip2Codec::decompressOnThreads(&streams[1], quint64(source.size()), &status,
                                                                Bzip2Codec::maximumDecompressedSize, counts[i]);
        m.print("decompress", counts[i], status, back.size());
        same = same && back == source;
    }
    std::printf("%s\n", same ? "streams equal, read back whole" : "MISMATCH");
    return same ? 0 : 1;
}
