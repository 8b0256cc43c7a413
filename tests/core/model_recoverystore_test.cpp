#include "model/recoverystore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace registers;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat st
    {
    };
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A process of its own that writes one copy of the given bytes and then either ends at once,
// without cleaning up (as a killed process would), or waits until it is killed.
pid_t copyInChild(const QString &folder, const QByteArray &bytes, bool stayAlive)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        auto *store = new RecoveryStore(folder); // never destroyed: nothing is cleaned up
        const bool ok = store->open() && store->write(store->newSlot(), bytes, QStringLiteral("/docs/child.register"));
        const char answer = ok ? 'y' : 'n';
        (void)!::write(ready[1], &answer, 1);
        if (stayAlive)
            for (;;)
                ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char answer = 0;
    (void)!::read(ready[0], &answer, 1);
    ::close(ready[0]);
    return answer == 'y' ? pid : -1;
}

} // namespace

TEST(RecoveryStore, KeepsCopiesPrivateAndOffersOnlyThoseOfEndedProcesses)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state/registers/recovery"));
    QDir().mkpath(folder);
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    RecoveryStore mine(folder);
    ASSERT_TRUE(mine.open());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    const QString slot = mine.newSlot();
    ASSERT_TRUE(mine.write(slot, "mine", QStringLiteral("/docs/mine.register")));
    EXPECT_EQ(modeOf(mine.copyPath(slot)), mode_t(0600));
    EXPECT_EQ(readAll(mine.copyPath(slot)), QByteArray("mine"));

    const pid_t alive = copyInChild(folder, "alive", true);
    ASSERT_GT(alive, 0);
    const pid_t ended = copyInChild(folder, "ended", false);
    ASSERT_GT(ended, 0);
    ::waitpid(ended, nullptr, 0);

    // Neither this process's own copy nor that of a live one.
    QList<RecoveryStore::Entry> offered = mine.abandoned();
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(readAll(offered.constFirst().copyPath), QByteArray("ended"));
    EXPECT_EQ(offered.constFirst().originalPath, QStringLiteral("/docs/child.register"));
    EXPECT_TRUE(offered.constFirst().saved.isValid());

    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
    offered = mine.abandoned();
    ASSERT_EQ(offered.size(), 2);

    // Taken over, a copy is this process's; discarded, it is gone.
    const QString adopted = mine.adopt(offered.at(0));
    ASSERT_FALSE(adopted.isEmpty());
    EXPECT_TRUE(QFile::exists(mine.copyPath(adopted)));
    mine.discard(offered.at(1));
    EXPECT_TRUE(mine.abandoned().isEmpty());
    mine.remove(adopted);
    mine.remove(slot);
    // Only this process's lock is left.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
}

TEST(RecoveryStore, ARecordWithoutItsCopyIsNotOffered)
{
    QTemporaryDir dir;
    {
        RecoveryStore ended(dir.path());
        ASSERT_TRUE(ended.open());
        const QString slot = ended.newSlot();
        ASSERT_TRUE(ended.write(slot, "bytes", QString()));
        QFile::remove(ended.copyPath(slot));
    }
    RecoveryStore mine(dir.path());
    ASSERT_TRUE(mine.open());
    EXPECT_TRUE(mine.abandoned().isEmpty());
}
