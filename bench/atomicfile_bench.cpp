// Times of saving and reading whole files: saves of 1 MiB and 32 MiB into an empty folder and
// into one that holds 20 000 other files (every save looks through its folder for temporary
// files of killed saves), and reads of 64 MiB from a regular file and from a pipe.
//
//     atomicfile_bench [--runs N]
#include "benchsupport.h"

#include "model/atomicfile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace registers;
using namespace registers::bench;

namespace {

// Each run saves to the same path, so from the second run on the target already exists. The first
// save that fails ends the measurement with -1, which no median of real times can be.
double medianSave(const QString &path, const QByteArray &bytes, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point start = Clock::now();
        QString error;
        if (!AtomicFile::write(path, bytes, &error)) {
            std::fprintf(stderr, "atomicfile_bench: %s\n", qPrintable(error));
            return -1;
        }
        times.push_back(millisecondsSince(start));
    }
    return median(times);
}

// The two ways of reading differ only in the path given to AtomicFile::read(): the file itself, or
// the /dev/fd name of a pipe that a second thread fills from that file. A failed or incomplete
// read gives -1 for the whole series.
double medianRead(const QString &path, qint64 size, int runs, bool throughPipe)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QByteArray bytes;
        QString error;
        Clock::time_point start;
        if (throughPipe) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return -1;
            const QByteArray name = QFile::encodeName(path);
            // The pipe needs a thread of its own to fill it: it holds far less than 64 MiB, so a
            // writer on this thread would block before the read could begin.
            std::thread writer([&] {
                const int in = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
                char buffer[1 << 16];
                ssize_t n;
                // Leaves the loop at the end of the file, on an error, or on a short write.
                // Closing fds[1] afterwards is what lets the reader see the end of the data.
                while (in >= 0 && (n = ::read(in, buffer, sizeof buffer)) > 0)
                    if (::write(fds[1], buffer, size_t(n)) != n)
                        break;
                if (in >= 0)
                    ::close(in);
                ::close(fds[1]);
            });
            start = Clock::now();
            const bool ok = AtomicFile::read(QStringLiteral("/dev/fd/%1").arg(fds[0]), size, &bytes, &error);
            times.push_back(millisecondsSince(start));
            // Closed first, so that a writer the read left behind stops.
            ::close(fds[0]);
            writer.join();
            if (!ok)
                return -1;
        } else {
            start = Clock::now();
            if (!AtomicFile::read(path, size, &bytes, &error))
                return -1;
            times.push_back(millisecondsSince(start));
        }
        if (bytes.size() != size)
            return -1;
    }
    return median(times);
}

} // namespace

int main(int argc, char **argv)
{
    // With SIGPIPE ignored, writing to a pipe whose read end is closed returns an error, which
    // ends the writer's loop instead of the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 15;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));

    QTemporaryDir empty, crowded;
    if (!empty.isValid() || !crowded.isValid())
        return 1;
    for (int i = 0; i < 20000; ++i) {
        QFile f(crowded.filePath(QStringLiteral("card-%1.register").arg(i)));
        if (!f.open(QIODevice::WriteOnly))
            return 1;
    }
    std::printf("save (median of %d, ms)        empty folder   20 000 files\n", runs);
    for (const qsizetype size : {qsizetype(1) << 20, qsizetype(32) << 20}) {
        const QByteArray bytes(size, 'x');
        const double a = medianSave(empty.filePath(QStringLiteral("register.register")), bytes, runs);
        const double b = medianSave(crowded.filePath(QStringLiteral("register.register")), bytes, runs);
        std::printf("  %3lld MiB                       %8.2f       %8.2f\n", static_cast<long long>(size >> 20), a, b);
    }

    const qint64 readSize = qint64(64) << 20;
    const QString source = empty.filePath(QStringLiteral("read.bin"));
    // Written only after the saves have been timed, so the big file is not in the "empty" folder
    // during them.
    if (!AtomicFile::write(source, QByteArray(readSize, 'r'), nullptr))
        return 1;
    const double file = medianRead(source, readSize, runs, false);
    const double pipe = medianRead(source, readSize, runs, true);
    auto figure = [](double ms) {
        // 64 MiB in ms milliseconds is 64000 / ms MiB/s: 32 ms gives "32.000 ms (2000 MiB/s)". A
        // negative time is the failure mark of medianRead() and is never divided by.
        return ms < 0 ? std::string("failed")
                      : std::to_string(ms).substr(0, 6) + " ms (" + std::to_string(int(64000 / ms)) + " MiB/s)";
    };
    std::printf("read 64 MiB (median of %d)  file %s   pipe %s\n", runs, figure(file).c_str(), figure(pipe).c_str());
    return 0;
}
