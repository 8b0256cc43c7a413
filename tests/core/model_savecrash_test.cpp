// A save killed at any moment leaves either the old file or the new one, whole.
#include "model/atomicfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace registers;

namespace {

QByteArray version(char fill, qsizetype size)
{
    // Distinct first and last bytes, so that a torn file cannot pass for either version.
    QByteArray bytes(size, fill);
    bytes[0] = '<';
    bytes[size - 1] = '>';
    return bytes;
}

TEST(SaveCrash, KilledSavesNeverTearTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("large.register"));
    const QByteArray a = version('a', 1 << 20);
    const QByteArray b = version('b', (1 << 20) + 12345);
    QString error;
    ASSERT_TRUE(AtomicFile::write(path, a, &error));

    // Kill within about three save times, measured now: the machine's load decides how long a
    // save takes, and the kills must land before, during and after renames whatever it is.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(AtomicFile::write(path, i % 2 ? a : b, &error));
    ASSERT_TRUE(AtomicFile::write(path, a, &error));
    const quint32 window = quint32(std::max<qint64>(timer.nsecsElapsed() / 1000 / 4 * 3, 100));

    auto *rng = QRandomGenerator::global();
    int kills = 0, sawOld = 0, sawNew = 0, roundsWithLeftovers = 0;
    qsizetype mostLeftovers = 0;
    qint64 mostLeftoverBytes = 0;
    bool onDiskIsA = true;
    for (int round = 0; round < 1000; ++round) {
        const pid_t parent = ::getpid();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Dies with the test, so that a test stopped from outside leaves no saver behind.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent)
                ::_exit(0);
            // Save the other version, then keep saving the two in turn until killed.
            for (int i = onDiskIsA ? 1 : 0;; ++i)
                AtomicFile::write(path, (i % 2) ? b : a, nullptr);
        }
        ::usleep(rng->bounded(window));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFSIGNALED(status))
            ++kills;

        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "round " << round;
        const QByteArray now = f.readAll();
        const bool isA = now == a, isB = now == b;
        ASSERT_TRUE(isA || isB) << "round " << round << ": torn file of " << now.size() << " bytes";
        (isA == onDiskIsA ? sawOld : sawNew) += 1;
        onDiskIsA = isA;
        // Whatever a killed save leaves stays there for the next save to clear away.
        const QFileInfoList left = QDir(dir.path()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        qint64 leftBytes = 0;
        for (const QFileInfo &info : left)
            leftBytes += info.fileName() == QStringLiteral("large.register") ? 0 : info.size();
        const qsizetype leftovers = left.size() - 1;
        roundsWithLeftovers += leftovers > 0;
        mostLeftovers = std::max(mostLeftovers, leftovers);
        mostLeftoverBytes = std::max(mostLeftoverBytes, leftBytes);
    }
    EXPECT_EQ(kills, 1000);
    // Both outcomes were seen, so the kills landed before, during and after renames.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
    // A killed save leaves at most the one file it was renaming, and the next save removes it.
    EXPECT_LE(mostLeftovers, 1);
    ASSERT_TRUE(AtomicFile::write(path, a, &error)) << error.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("large.register")});
    std::printf("kills survived: %d (old version kept %d times, new version whole %d times); "
                "%d kills left a temporary file (at most %lld bytes), removed by the next save\n",
                kills, sawOld, sawNew, roundsWithLeftovers, static_cast<long long>(mostLeftoverBytes));
}

} // namespace
