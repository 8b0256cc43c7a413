/*
 * Drives the saves and reads of AtomicFile against real files in a temporary folder and checks the
 * bytes, modes, links and leftover names they leave behind. To reach the failing paths, a table of
 * file operations is put in place of the system calls; it counts calls per step and answers chosen
 * ones with an errno. That table, its counters and its hook are state of the whole process, so
 * faults are installed right before the save under test and removed right after it, and the
 * fixture's teardown removes them again. Further tests switch the user in a child process, feed
 * pipes from a second thread, or repeat for both places a backup can have.
 */
#include "model/atomicfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace registers;

namespace {

// Fails chosen calls of the operations with a given errno; every other call goes to the system.
struct Fault
{
    // Steps is no step but their number; it sizes the array of counters, so a new step goes before
    // it.
    enum Step { Open, Write, Fsync, Link, Rename, Steps };
    Step step = Open;
    int nth = 0; // 0-based index of the call of that step that fails
    int error = EIO;
};
// The lambdas of the table below capture nothing, so what they consult has to live at file scope.
std::vector<Fault> activeFaults;
// Calls of each step since installFaults() was last called, the failed ones included.
int calls[Fault::Steps] = {};
// Runs ahead of the first write call after the counters were reset, at a point where the folder is
// already open and the new bytes are not yet in the file.
void (*beforeFirstWrite)() = nullptr;

// Counts the call whether or not it fails, so a retry of a failed call has the next index. Faults
// {Link, 0} and {Link, 1} therefore fail an attempt and its retry, while {Link, 0} alone lets the
// retry through. errno is set here, as the caller gets nothing but -1.
bool shouldFail(Fault::Step step)
{
    // The old count is the index of this call: 0 for the first one.
    const int call = calls[step]++;
    for (const Fault &f : activeFaults) {
        if (f.step == step && f.nth == call) {
            errno = f.error;
            return true;
        }
    }
    return false;
}

// The entries are matched by position: open, write, fsync, close, link, rename, unlink. Close and
// unlink have no fault, so the cleanup after a failed step does its real work. The table is a
// global because AtomicFile is handed its address.
const AtomicFile::FileOperations faultyOperations{
    [](int d, const char *p, int f, mode_t m) { return shouldFail(Fault::Open) ? -1 : ::openat(d, p, f, m); },
    [](int fd, const void *d, size_t n) -> ssize_t {
        // Asked before shouldFail(), which raises the counter: after it the count would already be
        // 1 and the hook would not run.
        if (calls[Fault::Write] == 0 && beforeFirstWrite)
            beforeFirstWrite();
        if (shouldFail(Fault::Write))
            return -1;
        // Small writes, so that a save takes several write calls and each can fail.
        return ::write(fd, d, std::min<size_t>(n, 4096));
    },
    [](int fd) { return shouldFail(Fault::Fsync) ? -1 : ::fsync(fd); },
    [](int fd) { return ::close(fd); },
    [](int fd, const char *a, int td, const char *b, int f) {
        return shouldFail(Fault::Link) ? -1 : ::linkat(fd, a, td, b, f);
    },
    [](int fd, const char *a, int td, const char *b) {
        return shouldFail(Fault::Rename) ? -1 : ::renameat(fd, a, td, b);
    },
    [](int d, const char *p, int f) { return ::unlinkat(d, p, f); },
};

// Resets the counters, so the indices of the faults count from here and saves made earlier in the
// test do not shift them. It leaves beforeFirstWrite alone; a test sets that hook before calling
// this.
void installFaults(std::vector<Fault> faults)
{
    activeFaults = std::move(faults);
    std::fill(std::begin(calls), std::end(calls), 0);
    AtomicFile::setFileOperations(&faultyOperations);
}

// Takes the table out and drops the hook too. Calling it twice does no harm, which matters because
// the teardown calls it after tests that have already done so.
void removeFaults()
{
    AtomicFile::setFileOperations(nullptr);
    activeFaults.clear();
    beforeFirstWrite = nullptr;
}

// A file that cannot be opened reads as empty. The contents compared in these tests are not empty,
// so a missing file still fails the comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The bytes the system calls take for a path. Where constData() is called on the result directly,
// the pointer holds only until the end of that statement.
QByteArray nativePath(const QString &path)
{
    return QFile::encodeName(path);
}

// Does not follow a link at the end of the path, so a test can tell a link from a file that took
// its place. On failure the test is marked failed but goes on with a zeroed structure.
struct stat lstatOf(const QString &path)
{
    struct stat st
    {
    };
    EXPECT_EQ(::lstat(nativePath(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// Hidden is needed to see temporaries, whose names start with a dot, and System to see FIFOs,
// sockets and dangling links. Sorting by name lets the result be compared with a fixed list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Gives each test a folder of its own holding one file with the old bytes, so a listing of that
// folder shows exactly what a save added or left.
class AtomicFileTest : public ::testing::Test
{
protected:
    // The file object closes at the end of this function, which flushes the old bytes before the
    // test body starts.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("register.register"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(oldBytes);
    }
    // Also runs when an ASSERT left the test early, so that no fault reaches the next test.
    void TearDown() override { removeFaults(); }
    QStringList folderEntries() const { return entriesOf(dir.path()); }

    // Deletes the folder and what is in it when the fixture is destroyed.
    QTemporaryDir dir;
    QString path;
    const QByteArray oldBytes = QByteArray("old register contents\n").repeated(50);
    // At most 4096 bytes go out per faulty write, so this takes ten calls: nine full ones make
    // 36864 bytes and the tenth carries the remaining 3136.
    const QByteArray newBytes = QByteArray(40000, 'n');
};

TEST_F(AtomicFileTest, ReplacesTheFileAndKeepsItsPermissions)
{
    ::chmod(nativePath(path).constData(), 0640);
    QString error;
    ASSERT_TRUE(AtomicFile::write(path, newBytes, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), newBytes);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(lstatOf(path).st_mode & 07777, 0640u);

    // A new file gets what the umask leaves of 0666.
    const mode_t previous = ::umask(027);
    const QString fresh = dir.filePath(QStringLiteral("fresh.register"));
    // The result is kept and asserted later: the umask belongs to the whole process, and an ASSERT
    // here could return before it is put back. 0666 without the bits of 027 gives 0640.
    const bool saved = AtomicFile::write(fresh, newBytes, &error);
    ::umask(previous);
    ASSERT_TRUE(saved) << error.toStdString();
    EXPECT_EQ(readAll(fresh), newBytes);
    EXPECT_EQ(lstatOf(fresh).st_mode & 07777, 0640u);

    // A name at the system's limit still leaves room for the temporary name.
    const QString longest = dir.filePath(QString(255, QLatin1Char('r')));
    // This save creates the file and the next one replaces it, so both ways are tried with a name
    // of 255 bytes.
    EXPECT_TRUE(AtomicFile::write(longest, newBytes, &error)) << error.toStdString();
    EXPECT_TRUE(AtomicFile::write(longest, oldBytes, &error)) << error.toStdString();
    EXPECT_EQ(readAll(longest), oldBytes);
    EXPECT_EQ(folderEntries().size(), 3);
}

TEST_F(AtomicFileTest, EveryFailingStepKeepsTheOldFileAndLeavesNoTemporary)
{
    struct Case
    {
        // Each fault list ends with the failure that is meant to stop the save; an EOPNOTSUPP
        // before it merely steers the save to a named file.
        std::vector<Fault> faults;
        const char *message;
    };
    // Open call 0 is the folder, call 1 the new file (call 2 the named file once unnamed files
    // are unsupported). 40 000 bytes in 4 KiB writes: ten write calls; the first, a middle and
    // the last fail.
    const Case cases[] = {
        {{{Fault::Open, 0, ENOENT}}, "cannot open the folder"},
        {{{Fault::Open, 1, EACCES}}, "cannot create a file in"},
        {{{Fault::Open, 1, EROFS}}, "Read-only file system"},
        {{{Fault::Write, 0, ENOSPC}}, "No space left on device"},
        {{{Fault::Write, 4, EIO}}, "cannot write"},
        {{{Fault::Write, 9, ENOSPC}}, "cannot write"},
        {{{Fault::Fsync, 0, EIO}}, "Input/output error"},
        {{{Fault::Link, 0, EIO}}, "cannot create a file in"},
        {{{Fault::Rename, 0, EXDEV}}, "cannot replace"},
        // The same failures on a file system without unnamed files, where a named one is used.
        {{{Fault::Open, 1, EOPNOTSUPP}, {Fault::Open, 2, EACCES}}, "cannot create a file in"},
        {{{Fault::Open, 1, EOPNOTSUPP}, {Fault::Write, 5, EIO}}, "cannot write"},
        {{{Fault::Open, 1, EOPNOTSUPP}, {Fault::Fsync, 0, EIO}}, "Input/output error"},
        {{{Fault::Open, 1, EOPNOTSUPP}, {Fault::Rename, 0, EXDEV}}, "cannot replace"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fault at step " << c.faults.back().step << " call " << c.faults.back().nth);
        installFaults(c.faults);
        QString error;
        // The save must report the failure, give a text that names it, and leave the folder as it
        // was, with the old bytes under the old name and no second entry.
        EXPECT_FALSE(AtomicFile::write(path, newBytes, &error));
        removeFaults();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        EXPECT_EQ(readAll(path), oldBytes);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
    }
}

// Failures the save has to get round: each of these fault lists must end in a successful save with
// nothing left beside the file.
TEST_F(AtomicFileTest, SavesWhereUnnamedFilesCannotBeMadeOrNamed)
{
    const std::vector<Fault> cases[] = {
        {{Fault::Open, 1, EOPNOTSUPP}},                       // file system without unnamed files
        {{Fault::Open, 1, EISDIR}},                           // kernel without them
        {{Fault::Link, 0, ENOENT}, {Fault::Link, 1, ENOENT}}, // no /proc, and no privilege to link by descriptor
        {{Fault::Link, 0, EEXIST}},                           // the first temporary name is taken
    };
    for (const std::vector<Fault> &faults : cases) {
        SCOPED_TRACE(testing::Message() << "errno " << faults.front().error);
        // Puts the old bytes back, or a save that did nothing would pass on the new bytes of the
        // case before. It runs before the faults are installed, so its calls use up no index.
        ASSERT_TRUE(AtomicFile::write(path, oldBytes, nullptr));
        installFaults(faults);
        QString error;
        EXPECT_TRUE(AtomicFile::write(path, newBytes, &error)) << error.toStdString();
        removeFaults();
        EXPECT_EQ(readAll(path), newBytes);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
    }
}

TEST_F(AtomicFileTest, BytesMadeWhileWrittenAreSavedOrLeaveTheOldFile)
{
    // The new bytes in ten pieces; the producer fails after a given piece, or never (-1).
    struct Case
    {
        std::vector<Fault> faults;
        // Index of the piece after which the producer gives up; that piece has already been put by
        // then. With 9 all 40000 bytes were handed over and the old file must still stay.
        int failAfter;
        const char *message; // nullptr: saved
        int runs;            // how often the producer starts
    };
    const Case cases[] = {
        {{}, -1, nullptr, 1},
        {{}, 0, "no piece", 1},
        {{}, 9, "the last piece", 1},
        {{{Fault::Write, 3, ENOSPC}}, -1, "No space left on device", 1},
        {{{Fault::Open, 1, EOPNOTSUPP}}, 4, "a middle piece", 1},
        // Named only after the bytes are written, and then not at all: it starts again in a
        // named file, which holds the bytes once.
        {{{Fault::Link, 0, EPERM}}, -1, nullptr, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fail after " << c.failAfter << " faults " << c.faults.size());
        int runs = 0;
        bool refused = false;
        // Counts its own starts, and begins at piece 0 on each of them, as a save that starts over
        // needs the whole contents again.
        const auto produce = [&](AtomicFile::Sink &sink, QString *error) {
            ++runs;
            for (int piece = 0; piece < 10; ++piece) {
                if (!sink.put(QByteArrayView(newBytes).sliced(piece * 4000, 4000))) {
                    // The error text is left alone here, because the write failed inside the sink:
                    // the message checked below has to come from the save itself.
                    refused = true;
                    return false;
                }
                if (piece == c.failAfter) {
                    *error = QString::fromUtf8(c.message);
                    return false;
                }
            }
            // For a producer that is to fail, this line is not reached unless failAfter lies
            // beyond the last piece; with -1 it reports success.
            return c.failAfter < 0;
        };
        installFaults(c.faults);
        QString error;
        const bool saved = AtomicFile::writeProduced(path, produce, &error);
        removeFaults();
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
        if (!c.message) {
            EXPECT_TRUE(saved) << error.toStdString();
            // In the case with two runs this also shows that the first run's bytes are gone; kept,
            // they would make 80000 bytes instead of 40000.
            EXPECT_EQ(readAll(path), newBytes);
            ASSERT_TRUE(AtomicFile::write(path, oldBytes, nullptr));
            continue;
        }
        EXPECT_FALSE(saved);
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
        if (refused) {
            // A refusal by put() is accepted solely in the case whose one fault is a write; a
            // producer that gives up by itself must have had its pieces taken.
            EXPECT_TRUE(c.faults.size() == 1 && c.faults[0].step == Fault::Write) << "put refuses only what failed";
        }
        EXPECT_EQ(readAll(path), oldBytes);
    }
}

TEST_F(AtomicFileTest, LargeProducedBytesArriveWholeInOrderOrNotAtAll)
{
    // Several whole blocks and a tail, in pieces of an odd size, each byte telling its place.
    QByteArray large(20 * 1024 * 1024 + 12345, Qt::Uninitialized);
    // The values repeat every 251 bytes with a shift at every 4093, so blocks in the wrong order
    // show. Two bytes 4 MiB apart differ by 173 or 174 modulo 251, never by 0, and so two swapped
    // blocks of that size could not compare equal.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 31 + i / 4093) % 251);
    const auto produce = [&large](AtomicFile::Sink &sink, QString *) {
        // 100003 divides neither the 4 KiB writes nor the blocks, so pieces straddle their
        // borders. The last piece is cut to the 83238 bytes that remain.
        for (qsizetype at = 0; at < large.size(); at += 100003)
            if (!sink.put(QByteArrayView(large).sliced(at, std::min<qsizetype>(100003, large.size() - at))))
                return false;
        return true;
    };
    // Writes go 4 KiB at a time here: five blocks of 1024 calls, then the tail of four; call 3000
    // lies in a middle block, 5122 in the tail.
    const std::pair<std::vector<Fault>, const char *> cases[] = {
        {{}, nullptr},
        {{{Fault::Write, 0, EINVAL}}, nullptr}, // a file system that refuses direct writes
        {{{Fault::Write, 3000, ENOSPC}}, "No space left on device"},
        {{{Fault::Write, 5122, EIO}}, "cannot write"},
    };
    // The total is 20983865 bytes. 5120 calls cover the 20 MiB, and the 12345 bytes left take
    // calls 5120 to 5123, so fault 5122 hits when nearly all of the file is written.
    for (const auto &[faults, message] : cases) {
        SCOPED_TRACE(message ? message : "saved");
        installFaults(faults);
        QString error;
        const bool saved = AtomicFile::writeProduced(path, produce, &error);
        removeFaults();
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
        if (!message) {
            EXPECT_TRUE(saved) << error.toStdString();
            // Compared with == inside EXPECT_TRUE, so that a failure does not print two arrays of
            // 20 MiB.
            EXPECT_TRUE(readAll(path) == large);
            ASSERT_TRUE(AtomicFile::write(path, oldBytes, nullptr));
        } else {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(error.contains(QString::fromUtf8(message))) << error.toStdString();
            EXPECT_EQ(readAll(path), oldBytes);
        }
    }
}

// Bytes made while they are written: what stands in the file is what was put since the last
// restart; a producer that gives up, or a write that fails, leaves the old file and no temporary;
// where the save must begin again under a name, the producer is asked again from the start.
TEST_F(AtomicFileTest, AStreamedWriteReplacesTheFileWithWhatWasPut)
{
    // Makes a producer that counts its starts in the given variable and returns the given answer
    // once all puts have succeeded. The parameter hides the counter array of the same name.
    auto producer = [](int *calls, bool answer) {
        return [calls, answer](AtomicFile::Sink &sink, QString *) {
            ++*calls;
            // The chain stops at the first refused call. The draft is put and then dropped by
            // restart(), and the empty put must neither add anything nor end the stream. The
            // producer sets no error text, so with answer false the message tested below comes
            // from the save.
            return sink.put("draft that is dropped") && sink.restart() && sink.put(QByteArray(30000, 'a'))
                && sink.put("") && sink.put(QByteArray(30000, 'b')) && answer;
        };
    };
    const QByteArray expected = QByteArray(30000, 'a') + QByteArray(30000, 'b');
    struct Case
    {
        std::vector<Fault> faults;
        bool answer;
        const char *message; // nullptr: saved
        int calls;
    };
    const Case cases[] = {
        {{}, true, nullptr, 1},
        {{{Fault::Link, 0, ENOENT}, {Fault::Link, 1, ENOENT}}, true, nullptr, 2}, // named after all
        {{}, false, "could not be made", 1},
        {{{Fault::Write, 3, ENOSPC}}, true, "No space left on device", 1},
        {{{Fault::Fsync, 0, EIO}}, true, "Input/output error", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.message ? c.message : "saved"));
        // Each case starts from the old bytes, restored before the faults so that these calls are
        // not counted.
        ASSERT_TRUE(AtomicFile::write(path, oldBytes, nullptr));
        installFaults(c.faults);
        int calls = 0;
        QString error;
        const bool saved = AtomicFile::writeProduced(path, producer(&calls, c.answer), &error);
        removeFaults();
        // Two starts are expected where both link attempts fail: the bytes were already made by
        // then and have to be made again for the named file.
        EXPECT_EQ(calls, c.calls);
        if (!c.message) {
            EXPECT_TRUE(saved) << error.toStdString();
            EXPECT_EQ(readAll(path), expected);
        } else {
            EXPECT_FALSE(saved);
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << error.toStdString();
            EXPECT_EQ(readAll(path), oldBytes);
        }
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
    }
}

// A large file is read in parts side by side; every byte must land in its place.
TEST_F(AtomicFileTest, ReadsALargeFileWhole)
{
    QByteArray large(qsizetype(70) << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); i += 8) {
        // Multiplying by an odd number modulo 2^64 maps different offsets to different values, so
        // no two words of the file are equal and a part that lands in the wrong place is noticed.
        const quint64 at = quint64(i) * 0x9E3779B97F4A7C15ull;
        std::memcpy(large.data() + i, &at, std::min<size_t>(8, size_t(large.size() - i)));
    }
    large.chop(3); // not a multiple of the parts
    ASSERT_TRUE(AtomicFile::write(path, large, nullptr));
    QByteArray bytes;
    QString error;
    // A limit equal to the size is enough; the last check asks for one byte less and must be
    // refused.
    ASSERT_TRUE(AtomicFile::read(path, large.size(), &bytes, &error)) << error.toStdString();
    EXPECT_TRUE(bytes == large);
    EXPECT_FALSE(AtomicFile::read(path, large.size() - 1, &bytes, &error));
}

TEST_F(AtomicFileTest, AFolderMovedDuringTheSaveGetsTheFileAndNoTemporary)
{
    const QString docs = dir.filePath(QStringLiteral("docs"));
    const QString moved = dir.filePath(QStringLiteral("moved"));
    ASSERT_TRUE(QDir().mkdir(docs));
    const QString inside = docs + QStringLiteral("/register.register");
    ASSERT_TRUE(AtomicFile::write(inside, oldBytes, nullptr));

    // Static because the hook is a plain function pointer and its lambda can capture nothing.
    static QByteArray from, to;
    from = nativePath(docs);
    to = nativePath(moved);
    // Renames the folder after the save has opened it but before any byte is written. An ASSERT in
    // here leaves the lambda, not the test.
    beforeFirstWrite = [] { ASSERT_EQ(::rename(from.constData(), to.constData()), 0); };
    // No fault is wanted, but the hook is called from the table's write, so the table must be in
    // place.
    installFaults({});
    QString error;
    // Works only if naming and replacing go through the open folder, since the path used to start
    // the save no longer leads anywhere.
    EXPECT_TRUE(AtomicFile::write(inside, newBytes, &error)) << error.toStdString();
    removeFaults();
    EXPECT_FALSE(QFileInfo::exists(docs));
    EXPECT_EQ(entriesOf(moved), QStringList{QStringLiteral("register.register")});
    EXPECT_EQ(readAll(moved + QStringLiteral("/register.register")), newBytes);
}

TEST_F(AtomicFileTest, WritesThroughAChainOfLinksToTheFinalFile)
{
    // near → ../far/middle → real, both links relative to their own folders.
    const QString near = dir.filePath(QStringLiteral("near"));
    const QString far = dir.filePath(QStringLiteral("far"));
    ASSERT_TRUE(QDir().mkdir(near) && QDir().mkdir(far));
    // The fixture's file becomes the end of the chain, so the save has old bytes to replace there.
    ASSERT_TRUE(QFile::rename(path, far + QStringLiteral("/real")));
    ASSERT_EQ(::symlink("real", nativePath(far + QStringLiteral("/middle")).constData()), 0);
    ASSERT_EQ(::symlink("../far/middle", nativePath(near + QStringLiteral("/link")).constData()), 0);

    QString error;
    ASSERT_TRUE(AtomicFile::write(near + QStringLiteral("/link"), newBytes, &error)) << error.toStdString();
    EXPECT_EQ(readAll(far + QStringLiteral("/real")), newBytes);
    // Both links must still point where they did: replacing the name that was given, instead of
    // the file at the end, would turn a link into a regular file.
    EXPECT_EQ(QFile::symLinkTarget(near + QStringLiteral("/link")), far + QStringLiteral("/middle"));
    EXPECT_EQ(QFile::symLinkTarget(far + QStringLiteral("/middle")), far + QStringLiteral("/real"));
    EXPECT_TRUE(S_ISLNK(lstatOf(far + QStringLiteral("/middle")).st_mode));
    // Neither folder has an extra entry, which also shows that no temporary stays beside a link or
    // beside the target.
    EXPECT_EQ(entriesOf(far), (QStringList{QStringLiteral("middle"), QStringLiteral("real")}));
    EXPECT_EQ(entriesOf(near), QStringList{QStringLiteral("link")});

    // A dangling link creates the file it names; a loop is an error that creates nothing.
    const QString dangling = near + QStringLiteral("/dangling");
    ASSERT_EQ(::symlink("../far/fresh", nativePath(dangling).constData()), 0);
    ASSERT_TRUE(AtomicFile::write(dangling, newBytes, &error)) << error.toStdString();
    EXPECT_TRUE(S_ISLNK(lstatOf(dangling).st_mode));
    EXPECT_EQ(readAll(far + QStringLiteral("/fresh")), newBytes);

    // Each link names the other, so following them has no end and the save has to stop by itself
    // with an error.
    ASSERT_EQ(::symlink("loop2", nativePath(near + QStringLiteral("/loop1")).constData()), 0);
    ASSERT_EQ(::symlink("loop1", nativePath(near + QStringLiteral("/loop2")).constData()), 0);
    EXPECT_FALSE(AtomicFile::write(near + QStringLiteral("/loop1"), newBytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("symbolic links"))) << error.toStdString();
    EXPECT_FALSE(AtomicFile::write(QString(), newBytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
    EXPECT_EQ(entriesOf(near),
              (QStringList{QStringLiteral("dangling"), QStringLiteral("link"), QStringLiteral("loop1"),
                           QStringLiteral("loop2")}));
}

TEST_F(AtomicFileTest, RefusesToReplaceWhatIsNotARegularFile)
{
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(nativePath(fifo).constData(), 0644), 0);
    const QString socketPath = dir.filePath(QStringLiteral("socket"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray socketName = nativePath(socketPath);
    // Strictly less, so that at least one zero byte of the cleared address stays behind the name.
    ASSERT_LT(size_t(socketName.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, socketName.constData(), size_t(socketName.size()));
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof(address)), 0);
    // A null device of its own (the system's is never a target here, so that a fault cannot
    // replace it), reached through a link as a user's path to a device would be.
    const QString device = dir.filePath(QStringLiteral("device"));
    // Making a device node needs a privilege the test may not have; without it the device case is
    // left out and the others still run.
    const bool haveDevice = ::mknod(nativePath(device).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const QString deviceLink = dir.filePath(QStringLiteral("device-link"));
    ASSERT_EQ(::symlink("device", nativePath(deviceLink).constData()), 0);

    QList<std::pair<QString, const char *>> paths{
        {folder, "a folder"},
        {folder + QLatin1Char('/'), "a folder"},
        {fifo, "a FIFO"},
        {socketPath, "a socket"},
    };
    if (haveDevice)
        paths.append({deviceLink, "a character device"});
    else
        std::printf("no device node could be made here; devices are not checked\n");
    // Taken after all the special files exist, so any later difference comes from a refused save.
    const QStringList before = folderEntries();
    for (const auto &[target, kind] : paths) {
        SCOPED_TRACE(target.toStdString());
        // For the device this describes the link, not what it points to; the device itself is
        // looked at after the loop.
        const struct stat was = lstatOf(target);
        QString error;
        EXPECT_FALSE(AtomicFile::write(target, newBytes, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("not a regular file"))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(kind))) << error.toStdString();
        const struct stat now = lstatOf(target);
        EXPECT_EQ(now.st_mode, was.st_mode);
        // Replacing by rename would put another inode under the name even where type and
        // permissions came out the same.
        EXPECT_EQ(now.st_ino, was.st_ino);
        EXPECT_EQ(folderEntries(), before);
    }
    if (haveDevice) {
        EXPECT_TRUE(S_ISCHR(lstatOf(device).st_mode));
    }
    EXPECT_TRUE(entriesOf(folder).isEmpty());
    ::close(sock);
}

TEST_F(AtomicFileTest, RefusesReadOnlyFiles)
{
    // 0466 is the telling one: group and others may write, yet the owner may not, and the owner's
    // bit is what counts for the user running the test, root included.
    for (const mode_t mode : {0444u, 0400u, 0555u, 0466u}) {
        SCOPED_TRACE(testing::Message() << std::oct << mode);
        ASSERT_EQ(::chmod(nativePath(path).constData(), mode), 0);
        EXPECT_TRUE(AtomicFile::isReadOnly(path));
        QString error;
        EXPECT_FALSE(AtomicFile::write(path, newBytes, &error));
        EXPECT_TRUE(error.contains(QStringLiteral("read-only"))) << error.toStdString();
        EXPECT_EQ(readAll(path), oldBytes);
        EXPECT_EQ(lstatOf(path).st_mode & 07777, mode);
        EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
    }
    // Through a link, the file at its end decides.
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_EQ(::symlink("register.register", nativePath(link).constData()), 0);
    EXPECT_TRUE(AtomicFile::isReadOnly(link));
    // The error pointer may be null, also when the save is refused.
    EXPECT_FALSE(AtomicFile::write(link, newBytes, nullptr));
    ASSERT_EQ(::chmod(nativePath(path).constData(), 0644), 0);
    EXPECT_FALSE(AtomicFile::isReadOnly(link));
    EXPECT_TRUE(AtomicFile::write(link, newBytes, nullptr));
    EXPECT_EQ(readAll(path), newBytes);
    // A file that does not exist is not read-only.
    EXPECT_FALSE(AtomicFile::isReadOnly(dir.filePath(QStringLiteral("missing"))));
}

// Passes mode, owner and user as plain numbers, so that other users and root can be tried without
// files and without privileges.
TEST(AtomicFileReadOnly, TheClassOfTheUserDecides)
{
    const uid_t owner = 1000;
    const gid_t group = 100;
    // Only one class is consulted. For a file of user 1000 and group 100 with mode 0646, user 1001
    // in group 100 gets the group digit 4 and is read-only, while the same user outside that group
    // gets the digit 6 and is not. Root is judged by the owner's digit, so 0066 is read-only to
    // root even as a member of the group.
    const struct
    {
        mode_t mode;
        uid_t user;
        QList<gid_t> groups;
        bool readOnly;
    } cases[] = {
        {0644, 1000, {1000}, false},                              // owner with write bit
        {0444, 1000, {100}, true},                                // owner without, whatever the group may do
        {0464, 1000, {100}, true},    {0664, 1001, {100}, false}, // member of the file's group
        {0644, 1001, {5, 100}, true},                             // ... among other groups, group bit clear
        {0646, 1001, {100}, true},                                // the group class decides even if others may write
        {0646, 1001, {5}, false},                                 // other
        {0664, 1001, {5}, true},      {0644, 0, {0}, false},      // root: the owner's bit
        {0444, 0, {0}, true},         {0066, 0, {100}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << std::dec << " user " << c.user);
        EXPECT_EQ(AtomicFile::modeIsReadOnly(c.mode, owner, group, c.user, c.groups), c.readOnly);
    }
}

// Runs a save as another user (uid and gid 4242) in a child process, which answers 0 when it
// saved, 1 when it was refused as read-only, 2 for any other failure.
int saveAsOtherUser(const QString &path, const QByteArray &bytes)
{
    // The switch of user cannot be undone, so it happens in a child and the test goes on as root.
    const pid_t child = ::fork();
    if (child == 0) {
        // Groups are dropped before the user, because after setuid() the process may no longer
        // change them. A failure here answers 3, a value none of the tests expects.
        if (::setgroups(0, nullptr) != 0 || ::setgid(4242) != 0 || ::setuid(4242) != 0)
            ::_exit(3);
        QString error;
        // The child leaves through _exit(), which runs no destructors: its copy of the fixture
        // would otherwise delete the temporary folder the parent still uses.
        const bool saved = AtomicFile::write(path, bytes, &error);
        ::_exit(saved ? 0 : error.contains(QStringLiteral("read-only")) ? 1 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, so a crash is not mistaken for a
    // refusal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AtomicFileTest, OwnerGroupAndModeOfTheReplacedFileAreKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving files away needs root";
    const QByteArray name = nativePath(path);
    ASSERT_EQ(::chown(name.constData(), 4321, 8765), 0);
    // Set-id bits too: changing the owner clears them, so the mode must come after.
    ASSERT_EQ(::chmod(name.constData(), 02660), 0);
    QString error;
    ASSERT_TRUE(AtomicFile::write(path, newBytes, &error)) << error.toStdString();
    const struct stat st = lstatOf(path);
    // The save runs as root, so a new file would belong to root unless owner and group were
    // carried over.
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 02660u);
    EXPECT_EQ(readAll(path), newBytes);
}

TEST_F(AtomicFileTest, AnotherUsersFileInAWritableFolderIsReadOnlyToThem)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "switching users needs root";
    // The user may write the folder, so only the file's own mode stands in the way.
    ASSERT_EQ(::chmod(nativePath(dir.path()).constData(), 0777), 0);
    const QByteArray name = nativePath(path);

    ASSERT_EQ(::chmod(name.constData(), 0644), 0); // root's file: other may not write
    EXPECT_EQ(saveAsOtherUser(path, newBytes), 1);
    EXPECT_EQ(readAll(path), oldBytes);
    EXPECT_EQ(lstatOf(path).st_uid, 0u);

    // The child belongs to group 4242 and no longer to any other, so it is the group digit 6 of
    // mode 0664 that lets it save.
    ASSERT_EQ(::chown(name.constData(), 0, 4242), 0); // the user's group may write: saved, group kept
    ASSERT_EQ(::chmod(name.constData(), 0664), 0);
    EXPECT_EQ(saveAsOtherUser(path, newBytes), 0);
    EXPECT_EQ(readAll(path), newBytes);
    EXPECT_EQ(lstatOf(path).st_gid, 4242u);
    EXPECT_EQ(lstatOf(path).st_mode & 07777, 0664u);

    // Now the child owns the file and could change its mode, yet the missing owner bit still makes
    // the save refuse.
    ASSERT_EQ(::chown(name.constData(), 4242, 0), 0); // the user's own file, mode 0444
    ASSERT_EQ(::chmod(name.constData(), 0444), 0);
    EXPECT_EQ(saveAsOtherUser(path, oldBytes), 1);
    EXPECT_EQ(readAll(path), newBytes);
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
}

TEST_F(AtomicFileTest, RemovesTemporariesOfKilledSavesButNotOfLiveOnes)
{
    // The pattern is a dot, the file's name, eight hexadecimal digits and .tmp.
    const QString stale = QStringLiteral(".register.register.0123abcd.tmp");
    const QString live = QStringLiteral(".register.register.89abcdef.tmp");
    // Near misses that must stay: a temporary of another file, a name without the digits, and one
    // whose last digit is g, which is not hexadecimal.
    const QStringList unrelated{QStringLiteral(".other.register.01234567.tmp"),
                                QStringLiteral(".register.register.backup"),
                                QStringLiteral(".register.register.0123abcg.tmp")};
    for (const QString &name : QStringList{stale, live} + unrelated) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("left over");
    }
    const int liveFd = ::open(nativePath(dir.filePath(live)).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    // The lock is what marks a temporary as in use. It belongs to this open descriptor, so it also
    // stands in the way of another open of the same file by this very process.
    ASSERT_EQ(::flock(liveFd, LOCK_EX), 0);

    ASSERT_TRUE(AtomicFile::write(path, newBytes, nullptr));
    QStringList expected = QStringList{live, QStringLiteral("register.register")} + unrelated;
    expected.sort();
    EXPECT_EQ(folderEntries(), expected);

    ::close(liveFd);
    // Closing the descriptor gave up the lock, so the same file now counts as left over and this
    // save removes it.
    ASSERT_TRUE(AtomicFile::write(path, newBytes, nullptr));
    expected.removeOne(live);
    EXPECT_EQ(folderEntries(), expected);
}

// Writes bytes to a stream in small pieces after a pause, as a slow program in a pipe does.
void writeSlowly(int fd, QByteArray bytes)
{
    // Lets the reader find the pipe empty at first, so it must wait instead of taking no data for
    // the end.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(std::min<qsizetype>(1000, bytes.size() - at)));
        // A write to a pipe without readers returns -1 here, provided the caller ignores SIGPIPE;
        // otherwise the signal would end the process.
        if (n <= 0)
            break; // the reader is gone
        at += n;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(fd);
}

// Opens a FIFO for writing once a reader has opened it, giving up after ten seconds.
int openFifoForWriting(const QByteArray &fifo)
{
    for (int i = 0; i < 10000; ++i) {
        // Without O_NONBLOCK the open would wait for a reader, and if none came the join in the
        // test would hang. With it the open fails until a reader is there and is tried again each
        // millisecond.
        const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        // The flag is cleared once the FIFO is open, so that later writes wait for room instead of
        // failing when it is full.
        if (fd >= 0) {
            ::fcntl(fd, F_SETFL, 0);
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return -1;
}

QByteArray tsvLines(int count)
{
    QByteArray bytes("Name\tNumber\n");
    for (int i = 0; i < count; ++i)
        bytes += "Card " + QByteArray::number(i) + '\t' + QByteArray::number(i * 7) + '\n';
    return bytes;
}

TEST_F(AtomicFileTest, ReadsPipesAndFifosToTheirEnd)
{
    struct sigaction ignore
    {
    }, previous{};
    // In the cases over the limit the reader stops early while the writer is still sending; the
    // default action of SIGPIPE would then end the whole test program.
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &previous);
    const QByteArray lines = tsvLines(2000);
    const QByteArray fifo = nativePath(dir.filePath(QStringLiteral("fifo")));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

    // The lines come to about 32000 bytes at most, so 1 MiB is ample and 1000 far too little; the
    // size itself is the largest limit still refused by nothing, and one less is refused. A pipe
    // does not tell its size beforehand, so the limit has to be noticed while reading.
    const struct
    {
        bool useFifo;
        qint64 limit;
        bool fits;
    } cases[] = {
        {true, 1 << 20, true}, {false, 1 << 20, true}, {true, lines.size(), true}, {false, lines.size() - 1, false},
        {true, 1000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.useFifo ? "fifo" : "pipe") << " limit " << c.limit);
        QString source;
        std::thread writer;
        // Stays at -1 in the FIFO cases, which tells the code below that there is no read end to
        // close.
        int pipeEnds[2] = {-1, -1};
        if (c.useFifo) {
            source = QFile::decodeName(fifo);
            writer = std::thread([&] {
                const int fd = openFifoForWriting(fifo);
                if (fd >= 0)
                    writeSlowly(fd, lines);
            });
        } else {
            ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
            // The pipe has no name in a folder; this path leads to the descriptor held here.
            source = QStringLiteral("/dev/fd/%1").arg(pipeEnds[0]);
            writer = std::thread(writeSlowly, pipeEnds[1], lines);
        }
        QByteArray bytes;
        QString error;
        const bool read = AtomicFile::read(source, c.limit, &bytes, &error);
        // Must come before the join: while this read end is open the writer is not told that the
        // reader has stopped, and could wait for room in a full pipe without end.
        if (pipeEnds[0] >= 0)
            ::close(pipeEnds[0]);
        // Joined before the checks, as a thread object destroyed while still joinable ends the
        // program.
        writer.join();
        EXPECT_EQ(read, c.fits) << error.toStdString();
        if (c.fits) {
            EXPECT_EQ(bytes, lines);
        } else {
            EXPECT_TRUE(error.contains(QStringLiteral("limit"))) << error.toStdString();
        }
    }
    ::sigaction(SIGPIPE, &previous, nullptr);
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
    EXPECT_TRUE(error.contains(QStringLiteral("No such file"))) << error.toStdString();
    EXPECT_FALSE(AtomicFile::read(dir.path(), 100, &bytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("directory"))) << error.toStdString();
    // Devices are streams: an endless one stops at the limit, an empty one reads as empty.
    EXPECT_FALSE(AtomicFile::read(QStringLiteral("/dev/zero"), 5 << 20, &bytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("limit"))) << error.toStdString();
    // Filled first, so that the empty result below shows the read replaced what was there.
    bytes = "stale";
    EXPECT_TRUE(AtomicFile::read(QStringLiteral("/dev/null"), 100, &bytes, &error));
    EXPECT_TRUE(bytes.isEmpty());
}

} // namespace

// The backup of the replaced version, beside the file or in a folder of backups.
class AtomicFileBackupTest : public AtomicFileTest, public ::testing::WithParamInterface<AtomicFile::Backup::Place>
{
protected:
    // Called from within a running test, where GetParam() has a value. The folder is set for both
    // places, and neither it nor its parent exists at first, so a save that keeps its backup there
    // has to create them.
    AtomicFile::WriteOptions options() const
    {
        AtomicFile::WriteOptions o;
        o.backup.place = GetParam();
        o.backup.folder = dir.filePath(QStringLiteral("backups/nested"));
        return o;
    }
    // The location comes from the code under test; its file name is checked separately in the
    // first test.
    QString backup() const { return AtomicFile::backupPath(path, options().backup); }
};

TEST_P(AtomicFileBackupTest, TheReplacedVersionSurvivesAndTheNextSaveReplacesIt)
{
    QString error;
    ASSERT_TRUE(AtomicFile::write(path, newBytes, &error, options())) << error.toStdString();
    EXPECT_EQ(readAll(path), newBytes);
    EXPECT_EQ(readAll(backup()), oldBytes);
    EXPECT_EQ(QFileInfo(backup()).fileName(), QStringLiteral("register.register~"));

    const QByteArray third("third version");
    ASSERT_TRUE(AtomicFile::write(path, third, &error, options())) << error.toStdString();
    EXPECT_EQ(readAll(path), third);
    // One earlier version is kept: the backup with the oldest bytes has given way to the version
    // just replaced.
    EXPECT_EQ(readAll(backup()), newBytes);
    // The backup is a file of its own, not the new version under a second name.
    EXPECT_NE(lstatOf(path).st_ino, lstatOf(backup()).st_ino);
    // Looks in the backup's folder, and the next loop in the file's; with the backup beside the
    // file the two are the same.
    for (const QString &entry : entriesOf(QFileInfo(backup()).path()))
        EXPECT_FALSE(entry.endsWith(QStringLiteral(".tmp"))) << entry.toStdString();
    for (const QString &entry : folderEntries())
        EXPECT_FALSE(entry.endsWith(QStringLiteral(".tmp"))) << entry.toStdString();
}

TEST_P(AtomicFileBackupTest, AFailedSaveLeavesTheFileAndTheBackup)
{
    QString error;
    // Sets up a file and a backup with different contents, so a failed save that touched either
    // one shows.
    ASSERT_TRUE(AtomicFile::write(path, newBytes, &error, options()));
    // Each step before the backup, and the backup's own link and rename.
    const std::vector<Fault> faults{
        {Fault::Write, 2, EIO}, {Fault::Fsync, 0, EIO}, {Fault::Link, 1, EIO}, {Fault::Rename, 0, EIO}};
    for (const Fault &fault : faults) {
        installFaults({fault});
        // 9000 bytes take three writes of 4096, 4096 and 808, so write fault 2 hits the last of
        // them.
        EXPECT_FALSE(AtomicFile::write(path, QByteArray(9000, 'x'), &error, options())) << int(fault.step);
        removeFaults();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(readAll(path), newBytes) << int(fault.step);
        EXPECT_EQ(readAll(backup()), oldBytes) << int(fault.step);
    }
    for (const QString &entry : folderEntries())
        EXPECT_FALSE(entry.endsWith(QStringLiteral(".tmp"))) << entry.toStdString();
}

TEST_P(AtomicFileBackupTest, CopiesWhereNoLinkCanBeMadeAndSkipsNewFiles)
{
    // EXDEV on the backup's link means that no link is possible there, and the save must fall back
    // to copying; the EIO on the same call in the test above makes it fail.
    installFaults({{Fault::Link, 1, EXDEV}});
    QString error;
    ASSERT_TRUE(AtomicFile::write(path, newBytes, &error, options())) << error.toStdString();
    removeFaults();
    EXPECT_EQ(readAll(path), newBytes);
    EXPECT_EQ(readAll(backup()), oldBytes);

    const QString fresh = dir.filePath(QStringLiteral("fresh.register"));
    ASSERT_TRUE(AtomicFile::write(fresh, newBytes, &error, options()));
    // There was no earlier version to keep, so no backup, not even an empty one, may appear.
    EXPECT_FALSE(QFileInfo::exists(AtomicFile::backupPath(fresh, options().backup)));
}

INSTANTIATE_TEST_SUITE_P(Places, AtomicFileBackupTest,
                         ::testing::Values(AtomicFile::Backup::Place::BesideFile, AtomicFile::Backup::Place::InFolder),
                         [](const ::testing::TestParamInfo<AtomicFile::Backup::Place> &info) {
                             // The text becomes part of the test's name, which is why it consists
                             // of letters only.
                             return info.param == AtomicFile::Backup::Place::BesideFile ? "BesideFile" : "InFolder";
                         });

TEST_F(AtomicFileTest, WithoutABackupNoSecondNameIsMade)
{
    QString error;
    // Options left at their defaults ask for no backup, so after replacing an existing file the
    // folder must hold that one name.
    ASSERT_TRUE(AtomicFile::write(path, newBytes, &error, AtomicFile::WriteOptions()));
    EXPECT_EQ(folderEntries(), QStringList{QStringLiteral("register.register")});
}
