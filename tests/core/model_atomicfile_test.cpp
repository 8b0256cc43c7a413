#include "model/atomicfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace registers;

namespace {

// Fails the n-th call of one operation with a given errno; every other call goes to the system.
struct Fault
{
    enum Step { Open, Write, Fsync, Close, Rename } step = Open;
    int nth = 0; // 0-based index of the call of that step that fails
    int error = EIO;
    int calls[5] = {};
};
Fault *activeFault = nullptr;

bool shouldFail(Fault::Step step)
{
    if (!activeFault)
        return false;
    const int call = activeFault->calls[step]++;
    return activeFault->step == step && call == activeFault->nth;
}

const AtomicFile::FileOperations faultyOperations{
    [](const char *p, int f, mode_t m) {
        if (shouldFail(Fault::Open)) {
            errno = activeFault->error;
            return -1;
        }
        return ::open(p, f, m);
    },
    [](int fd, const void *d, size_t n) -> ssize_t {
        if (shouldFail(Fault::Write)) {
            errno = activeFault->error;
            return -1;
        }
        // Small writes, so that a save takes several write calls and each can fail.
        return ::write(fd, d, std::min<size_t>(n, 4096));
    },
    [](int fd) {
        if (shouldFail(Fault::Fsync)) {
            errno = activeFault->error;
            return -1;
        }
        return ::fsync(fd);
    },
    [](int fd) {
        const int r = ::close(fd);
        if (shouldFail(Fault::Close)) {
            errno = activeFault->error;
            return -1;
        }
        return r;
    },
    [](const char *a, const char *b) {
        if (shouldFail(Fault::Rename)) {
            errno = activeFault->error;
            return -1;
        }
        return ::rename(a, b);
    },
    [](const char *p) { return ::unlink(p); },
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("register.register"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(oldBytes);
    }
    void TearDown() override
    {
        AtomicFile::setFileOperations(nullptr);
        activeFault = nullptr;
    }
    QStringList folderEntries() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir dir;
    QString path;
    const QByteArray oldBytes = QByteArray("old register contents\n").repeated(50);
    const QByteArray newBytes = QByteArray(40000, 'n');
};

TEST_F(AtomicFileTest, ReplacesTheFileAndKeepsItsPermissions)
{
    ::chmod(QFile::encodeName(path).constData(), 0640);
    QString error;
    ASSERT_TRUE(AtomicFile::write(path, newBytes, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), newBytes);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(AtomicFileTest, EveryFailingStepKeepsTheOldFileAndLeavesNoTemporary)
{
    struct Case
    {
        Fault::Step step;
        int nth;
        int error;
        const char *message;
    };
    // 40 000 bytes in 4 KiB writes: ten write calls, the first, a middle and the last fail.
    const Case cases[] = {
        {Fault::Open, 0, EACCES, "cannot create a file in"},
        {Fault::Open, 0, EROFS, "Read-only file system"},
        {Fault::Write, 0, ENOSPC, "No space left on device"},
        {Fault::Write, 4, EIO, "cannot write"},
        {Fault::Write, 9, ENOSPC, "cannot write"},
        {Fault::Fsync, 0, EIO, "Input/output error"},
        {Fault::Close, 0, EIO, "cannot write"},
        {Fault::Rename, 0, EXDEV, "cannot replace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " call " << c.nth);
        Fault fault;
        fault.step = c.step;
        fault.nth = c.nth;
        fault.error = c.error;
        activeFault = &fault;
        AtomicFile::setFileOperations(&faultyOperations);
        QString error;
        EXPECT_FALSE(AtomicFile::write(path, newBytes, &error));
        AtomicFile::setFileOperations(nullptr);
        activeFault = nullptr;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        EXPECT_EQ(readAll(path), oldBytes);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
    }
}

TEST_F(AtomicFileTest, WritesThroughASymbolicLink)
{
    const QString link = dir.filePath(QStringLiteral("link.register"));
    ASSERT_TRUE(QFile::link(path, link));
    QString error;
    ASSERT_TRUE(AtomicFile::write(link, newBytes, &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readAll(path), newBytes);
}

TEST_F(AtomicFileTest, ReadRefusesFilesOverTheLimitBeforeReading)
{
    QByteArray bytes;
    QString error;
    EXPECT_FALSE(AtomicFile::read(path, oldBytes.size() - 1, &bytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("limit")));
    EXPECT_TRUE(AtomicFile::read(path, oldBytes.size(), &bytes, &error));
    EXPECT_EQ(bytes, oldBytes);
    EXPECT_FALSE(AtomicFile::read(dir.filePath(QStringLiteral("missing")), 100, &bytes, &error));
}

} // namespace
