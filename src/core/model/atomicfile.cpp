#include "atomicfile.h"

#include "cores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace registers {

namespace AtomicFile {

namespace {

const FileOperations &systemOperations()
{
    static const FileOperations ops{
        [](int dirfd, const char *path, int flags, mode_t mode) { return ::openat(dirfd, path, flags, mode); },
        [](int fd, const void *data, size_t n) { return ::write(fd, data, n); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](int fromdirfd, const char *from, int todirfd, const char *to, int flags) {
            return ::linkat(fromdirfd, from, todirfd, to, flags);
        },
        [](int fromdirfd, const char *from, int todirfd, const char *to) {
            return ::renameat(fromdirfd, from, todirfd, to);
        },
        [](int dirfd, const char *path, int flags) { return ::unlinkat(dirfd, path, flags); },
    };
    return ops;
}

const FileOperations *&currentOperations()
{
    static const FileOperations *ops = &systemOperations();
    return ops;
}

QString systemMessage(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool failWith(QString *errorString, const QString &what, const QString &path, int error)
{
    if (errorString)
        *errorString = QStringLiteral("%1 %2: %3").arg(what, path, systemMessage(error));
    return false;
}

bool refuse(QString *errorString, const QString &path, const QString &why)
{
    if (errorString)
        *errorString = QStringLiteral("cannot replace %1: %2").arg(path, why);
    return false;
}

// Linux refuses more than 40 links on one lookup; a longer chain is as good as a loop.
constexpr int kMaximumLinks = 40;

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

// Follows every link of a chain to the path it ends at, which need not exist yet (a save through
// a dangling link creates its file). Answers 0 or the errno that stopped the walk.
int resolveLinks(QByteArray path, QByteArray *resolved)
{
    for (int links = 0;; ++links) {
        struct stat st;
        if (::lstat(path.constData(), &st) != 0) {
            if (errno != ENOENT)
                return errno;
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (links == kMaximumLinks)
            return ELOOP;
        // st_size of a link may be 0 (some file systems), so grow until the target fits.
        QByteArray target(std::max<qsizetype>(qsizetype(st.st_size) + 1, 256), Qt::Uninitialized);
        for (;;) {
            const ssize_t n = ::readlink(path.constData(), target.data(), size_t(target.size()));
            if (n < 0)
                return errno;
            if (n < target.size()) {
                target.truncate(n);
                break;
            }
            target.resize(target.size() * 2);
        }
        if (target.isEmpty())
            return ENOENT;
        if (target.startsWith('/')) {
            path = target;
        } else {
            const qsizetype slash = path.lastIndexOf('/');
            path = slash < 0 ? target : path.left(slash + 1) + target;
        }
    }
    *resolved = path;
    return 0;
}

QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode))
        return QStringLiteral("a character device");
    if (S_ISBLK(mode))
        return QStringLiteral("a block device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISLNK(mode))
        return QStringLiteral("a symbolic link");
    return QStringLiteral("not a file");
}

QList<gid_t> currentGroups()
{
    QList<gid_t> groups{::getegid()};
    const int n = ::getgroups(0, nullptr);
    if (n > 0) {
        QList<gid_t> more(n);
        const int got = ::getgroups(n, more.data());
        if (got > 0)
            groups += more.first(got);
    }
    return groups;
}

bool statIsReadOnly(const struct stat &st)
{
    return modeIsReadOnly(st.st_mode, st.st_uid, st.st_gid, ::geteuid(), currentGroups());
}

// Temporary names: ".NAME.XXXXXXXX.tmp" beside the file they replace, NAME cut short so that
// a file whose own name is near the system's limit of 255 bytes still gets one.
constexpr qsizetype kMaximumStem = 255 - 14;

QByteArray temporaryName(const QByteArray &name)
{
    return '.' + name.left(kMaximumStem) + '.'
        + QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0') + ".tmp";
}

bool isTemporaryNameOf(const char *entry, const QByteArray &name)
{
    const QByteArray stem = name.left(kMaximumStem);
    const qsizetype length = qsizetype(std::strlen(entry));
    const qsizetype expected = 1 + stem.size() + 1 + 8 + 4;
    if (length != expected || entry[0] != '.' || std::memcmp(entry + 1, stem.constData(), size_t(stem.size())) != 0)
        return false;
    const char *tail = entry + 1 + stem.size();
    if (tail[0] != '.' || std::memcmp(tail + 9, ".tmp", 4) != 0)
        return false;
    return std::all_of(tail + 1, tail + 9, [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// A save holds an exclusive lock on its file from creation until its temporary name is gone, so
// a temporary name nobody holds locked was left by a save that was killed between naming its
// file and renaming it (or by an interrupted save without unnamed files). Those are removed.
void removeAbandonedTemporaries(int dirfd, const QByteArray &name)
{
    const int listfd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listfd < 0)
        return;
    DIR *dir = ::fdopendir(listfd);
    if (!dir) {
        ::close(listfd);
        return;
    }
    QList<QByteArray> abandoned;
    while (const dirent *entry = ::readdir(dir)) {
        if (isTemporaryNameOf(entry->d_name, name))
            abandoned.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    for (const QByteArray &entry : abandoned) {
        const int fd = ::openat(dirfd, entry.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::fstatat(dirfd, entry.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino
            && named.st_dev == held.st_dev) {
            ::unlinkat(dirfd, entry.constData(), 0);
        }
        ::close(fd);
    }
}

enum class Outcome { Saved, Failed, RetryNamed };

// Bytes made while they are written gather here in whole blocks, which go to the disk past
// the page cache: the file is synced at once anyway, and for a large file copying it into
// fresh cache pages first costs several times what the disk takes. Where the file system takes
// no direct writes the bytes go through the cache as they come.
class DirectStage
{
public:
    DirectStage(int fd, bool wanted)
        : m_fd(fd)
    {
        if (!wanted)
            return;
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
            return;
        m_buffer = static_cast<char *>(std::aligned_alloc(kAlignment, kBytes));
        if (!m_buffer)
            stopDirect();
    }
    ~DirectStage() { std::free(m_buffer); }
    DirectStage(const DirectStage &) = delete;
    DirectStage &operator=(const DirectStage &) = delete;

    bool active() const { return m_buffer != nullptr; }
    // Takes as many of the bytes as fit; answers how many.
    qsizetype add(QByteArrayView bytes)
    {
        const qsizetype n = std::min(bytes.size(), qsizetype(kBytes - m_used));
        std::memcpy(m_buffer + m_used, bytes.data(), size_t(n));
        m_used += size_t(n);
        return n;
    }
    bool full() const { return m_used == kBytes; }
    const char *data() const { return m_buffer; }
    size_t size() const { return m_used; }
    void clear() { m_used = 0; }
    // Writes through the cache from now on; false when that was so already.
    bool stopDirect()
    {
        const int flags = ::fcntl(m_fd, F_GETFL);
        if (flags < 0 || !(flags & O_DIRECT))
            return false;
        return ::fcntl(m_fd, F_SETFL, flags & ~O_DIRECT) == 0;
    }

private:
    // Blocks of disks and file systems are at most a page; the stage holds many.
    static constexpr size_t kAlignment = 4096;
    static constexpr size_t kBytes = size_t(4) << 20;
    int m_fd;
    char *m_buffer = nullptr;
    size_t m_used = 0;
};

// One attempt at a save into the open folder dirfd: the bytes go to an unnamed file (or, with
// named set, to a named temporary file) that is synced, named and renamed over name.
// Gives the file about to be replaced a second name: a hard link made under a temporary name
// and renamed over the previous backup, or a copy where the file system allows no link there.
bool keepBackup(int dirfd, const QByteArray &name, const QString &oldPath, const struct stat &existing,
                const QString &backupPath, QString *errorString)
{
    const FileOperations &ops = *currentOperations();
    const QByteArray target = QFile::encodeName(backupPath);
    const QByteArray folder = folderOf(target);
    const QByteArray backupName = nameOf(target);
    const int backupDirfd = ops.openat(AT_FDCWD, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (backupDirfd < 0)
        return failWith(errorString, QStringLiteral("cannot keep a backup in"), QFile::decodeName(folder), errno);
    struct stat there;
    if (::fstatat(backupDirfd, backupName.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(there.st_mode)) {
        ::close(backupDirfd);
        return refuse(errorString, backupPath,
                      QStringLiteral("it is %1, not a regular file").arg(kindOf(there.st_mode)));
    }
    int linked = -1;
    QByteArray tempName;
    for (int attempt = 0; attempt < 16 && linked != 0; ++attempt) {
        tempName = temporaryName(backupName);
        linked = ops.linkat(dirfd, name.constData(), backupDirfd, tempName.constData(), 0);
        if (linked != 0 && errno != EEXIST)
            break;
    }
    if (linked == 0) {
        if (ops.renameat(backupDirfd, tempName.constData(), backupDirfd, backupName.constData()) != 0) {
            const int error = errno;
            ops.unlinkat(backupDirfd, tempName.constData(), 0);
            ::close(backupDirfd);
            return failWith(errorString, QStringLiteral("cannot keep a backup as"), backupPath, error);
        }
        ops.fsync(backupDirfd);
        ::close(backupDirfd);
        return true;
    }
    const int error = errno;
    ::close(backupDirfd);
    // Another file system, or one without hard links: the old bytes are copied instead.
    if (error != EXDEV && error != EPERM && error != EMLINK && error != EOPNOTSUPP)
        return failWith(errorString, QStringLiteral("cannot keep a backup as"), backupPath, error);
    QByteArray old;
    if (!read(oldPath, std::numeric_limits<qsizetype>::max() / 2, &old, errorString))
        return false;
    WriteOptions copy;
    copy.newFileMode = existing.st_mode & 0777;
    return write(backupPath, old, errorString, copy);
}

// The file being saved, written through the operations in force. With direct writes the bytes
// gather in whole blocks of the stage, which go past the page cache.
class FileSink : public Sink
{
public:
    FileSink(int fd, bool direct)
        : m_fd(fd)
        , m_stage(fd, direct)
    {
    }
    bool put(QByteArrayView bytes) override
    {
        if (!m_stage.active())
            return writeAll(bytes.data(), size_t(bytes.size()));
        for (qsizetype at = 0; at < bytes.size() && m_error == 0;) {
            at += m_stage.add(bytes.sliced(at));
            if (m_stage.full() && writeAll(m_stage.data(), m_stage.size()))
                m_stage.clear();
        }
        return m_error == 0;
    }
    bool restart() override
    {
        m_stage.clear();
        if (m_error == 0 && (::ftruncate(m_fd, 0) != 0 || ::lseek(m_fd, 0, SEEK_SET) != 0))
            m_error = errno;
        return m_error == 0;
    }
    // The last bytes fill no whole block: they go through the cache.
    bool finish()
    {
        if (m_error == 0 && m_stage.size() > 0) {
            m_stage.stopDirect();
            if (writeAll(m_stage.data(), m_stage.size()))
                m_stage.clear();
        }
        return m_error == 0;
    }
    int error() const { return m_error; }

private:
    bool writeAll(const char *data, size_t left)
    {
        const FileOperations &ops = *currentOperations();
        while (left > 0 && m_error == 0) {
            const ssize_t n = ops.write(m_fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            // A file system may refuse direct writes only once they come: the same bytes then
            // go through the cache.
            if (n < 0 && errno == EINVAL && m_stage.stopDirect())
                continue;
            if (n <= 0) {
                m_error = n < 0 ? errno : ENOSPC;
                break;
            }
            data += n;
            left -= size_t(n);
        }
        return m_error == 0;
    }

    int m_fd;
    DirectStage m_stage;
    int m_error = 0;
};

Outcome saveInto(int dirfd, const QByteArray &name, const QString &shown, const QString &folderShown,
                 const struct stat *existing, const Producer &produce, bool named, bool direct, QString *errorString,
                 const WriteOptions &options, const QString &resolvedPath)
{
    const FileOperations &ops = *currentOperations();
    // A new file gets the permissions a new file would get (the umask applies); a replaced one
    // gets its own once its owner is set, since changing the owner clears set-id bits.
    const mode_t createMode = existing ? 0600 : options.newFileMode;
    QByteArray tempName;
    int fd = -1;
    if (!named) {
        fd = ops.openat(dirfd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            return Outcome::RetryNamed;
    } else {
        for (int attempt = 0; attempt < 16; ++attempt) {
            tempName = temporaryName(name);
            fd = ops.openat(dirfd, tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            createMode);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        failWith(errorString, QStringLiteral("cannot create a file in"), folderShown, errno);
        return Outcome::Failed;
    }
    ::flock(fd, LOCK_EX | LOCK_NB);

    auto discard = [&] {
        if (!tempName.isEmpty())
            ops.unlinkat(dirfd, tempName.constData(), 0);
        ops.close(fd);
        return Outcome::Failed;
    };
    auto abandon = [&](const QString &what, int error) {
        failWith(errorString, what, shown, error);
        return discard();
    };

    FileSink sink(fd, direct);
    QString produceError;
    const bool produced = produce(sink, &produceError) && sink.finish();
    if (sink.error() != 0)
        return abandon(QStringLiteral("cannot write"), sink.error());
    if (!produced) {
        if (errorString)
            *errorString =
                produceError.isEmpty() ? QStringLiteral("the bytes of %1 could not be made").arg(shown) : produceError;
        return discard();
    }
    if (existing) {
        // Only root may give a file away; a member of the file's group may still keep the group.
        if (::fchown(fd, existing->st_uid, existing->st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), existing->st_gid);
        ::fchmod(fd, existing->st_mode & 07777);
    }
    if (ops.fsync(fd) != 0)
        return abandon(QStringLiteral("cannot write"), errno);

    if (!named) {
        // The file gets a name only now that it is complete. Through /proc any user may link an
        // unnamed file; without /proc only privileged users may, by descriptor.
        const QByteArray procPath = "/proc/self/fd/" + QByteArray::number(fd);
        int linked = -1;
        for (int attempt = 0; attempt < 16 && linked != 0; ++attempt) {
            tempName = temporaryName(name);
            linked = ops.linkat(AT_FDCWD, procPath.constData(), dirfd, tempName.constData(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT)
                linked = ops.linkat(fd, "", dirfd, tempName.constData(), AT_EMPTY_PATH);
            if (linked != 0 && errno != EEXIST)
                break;
        }
        if (linked != 0) {
            const int error = errno;
            tempName.clear();
            ops.close(fd);
            if (error == ENOENT || error == EPERM)
                return Outcome::RetryNamed;
            failWith(errorString, QStringLiteral("cannot create a file in"), folderShown, error);
            return Outcome::Failed;
        }
    }

    // The backup is made last, so that a save failing before this point leaves the old one.
    if (existing && options.backup.place != Backup::Place::None
        && !keepBackup(dirfd, name, resolvedPath, *existing, backupPath(resolvedPath, options.backup), errorString))
        return discard();

    // Whatever took the file's place during the save is not replaced either.
    struct stat now;
    if (::fstatat(dirfd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(now.st_mode)) {
        refuse(errorString, shown, kindOf(now.st_mode) + QStringLiteral(" took its place while saving"));
        return discard();
    }
    if (ops.renameat(dirfd, tempName.constData(), dirfd, name.constData()) != 0)
        return abandon(QStringLiteral("cannot replace"), errno);
    // The rename is only durable once the folder itself is on disk. The lock ends with the
    // descriptor, after the temporary name is gone.
    ops.fsync(dirfd);
    ops.close(fd);
    return Outcome::Saved;
}

// The first `size` bytes of a large regular file, read in parts side by side: copying from
// the page cache and the faults of the fresh buffer's pages are what the time goes into, and
// both take as many cores as they are given. *used says how many bytes came before a part
// ended early (the file shrank); the caller reads on from there until the end of the file.
bool readInParallel(int fd, char *data, qint64 size, qint64 *used)
{
    constexpr qint64 kBytesPerReader = qint64(8) * 1024 * 1024;
    const size_t parts = size_t(std::clamp<qint64>(size / kBytesPerReader, 1, std::min(usableCores(), 16u)));
    if (parts < 2)
        return true;
    std::vector<qint64> got(parts, 0);
    std::atomic<int> failure = 0;
    runInParallel(parts, [&](size_t i) {
        const qint64 from = size * qint64(i) / qint64(parts), to = size * qint64(i + 1) / qint64(parts);
        while (from + got[i] < to) {
            const ssize_t n = ::pread(fd, data + from + got[i], size_t(to - from - got[i]), off_t(from + got[i]));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                failure.store(errno, std::memory_order_relaxed);
            if (n <= 0)
                break;
            got[i] += n;
        }
    });
    if (const int error = failure.load()) {
        errno = error;
        return false;
    }
    // Up to the first part that came short; the file descriptor's offset follows.
    qint64 whole = 0;
    for (size_t i = 0; i < parts; ++i) {
        whole += got[i];
        if (got[i] != size * qint64(i + 1) / qint64(parts) - size * qint64(i) / qint64(parts))
            break;
    }
    *used = whole;
    return ::lseek(fd, off_t(whole), SEEK_SET) >= 0;
}

} // namespace

const FileOperations *setFileOperations(const FileOperations *ops)
{
    const FileOperations *previous = currentOperations();
    currentOperations() = ops ? ops : &systemOperations();
    return previous;
}

bool modeIsReadOnly(mode_t mode, uid_t owner, gid_t group, uid_t user, const QList<gid_t> &userGroups)
{
    if (user == 0 || user == owner)
        return !(mode & S_IWUSR);
    if (userGroups.contains(group))
        return !(mode & S_IWGRP);
    return !(mode & S_IWOTH);
}

bool isReadOnly(const QString &path)
{
    QByteArray target;
    struct stat st;
    return resolveLinks(QFile::encodeName(path), &target) == 0 && ::stat(target.constData(), &st) == 0
        && S_ISREG(st.st_mode) && statIsReadOnly(st);
}

QString backupPath(const QString &path, const Backup &backup)
{
    switch (backup.place) {
    case Backup::Place::None:
        break;
    case Backup::Place::BesideFile:
        return path + QLatin1Char('~');
    case Backup::Place::InFolder:
        if (!backup.folder.isEmpty())
            return QDir(backup.folder).filePath(QFileInfo(path).fileName() + QLatin1Char('~'));
        break;
    }
    return QString();
}

bool write(const QString &path, const QByteArray &bytes, QString *errorString)
{
    return write(path, bytes, errorString, WriteOptions());
}

namespace {

bool writeWith(const QString &path, const Producer &produce, bool direct, QString *errorString,
               const WriteOptions &options);

} // namespace

bool write(const QString &path, const QByteArray &bytes, QString *errorString, const WriteOptions &options)
{
    return writeWith(
        path, [&bytes](Sink &sink, QString *) { return sink.put(QByteArrayView(bytes)); }, false, errorString, options);
}

bool writeProduced(const QString &path, const Producer &produce, QString *errorString, const WriteOptions &options)
{
    return writeWith(path, produce, true, errorString, options);
}

namespace {

bool writeWith(const QString &path, const Producer &produce, bool direct, QString *errorString,
               const WriteOptions &options)
{
    const FileOperations &ops = *currentOperations();
    if (path.isEmpty())
        return failWith(errorString, QStringLiteral("cannot replace"), QStringLiteral("\"\""), ENOENT);
    QByteArray target;
    if (const int error = resolveLinks(QFile::encodeName(path), &target))
        return failWith(errorString, QStringLiteral("cannot replace"), path, error);
    const QString resolved = QFile::decodeName(target);
    const QString shown = resolved == path ? path : QStringLiteral("%1 (a link to %2)").arg(path, resolved);
    const QByteArray name = nameOf(target);
    const QByteArray folder = folderOf(target);
    const QString folderShown = QFile::decodeName(folder);
    if (name.isEmpty())
        return refuse(errorString, shown, QStringLiteral("it is a folder, not a regular file"));

    // Everything from here on goes through the folder's descriptor, so that a folder renamed or
    // moved during the save gets the new file and keeps no temporary one.
    int dirfd = ops.openat(AT_FDCWD, folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirfd < 0 && errno == EACCES)
        dirfd = ops.openat(AT_FDCWD, folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirfd < 0)
        return failWith(errorString, QStringLiteral("cannot open the folder"), folderShown, errno);

    struct stat st;
    const bool existed = ::fstatat(dirfd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!existed && errno != ENOENT) {
        const int error = errno;
        ::close(dirfd);
        return failWith(errorString, QStringLiteral("cannot replace"), shown, error);
    }
    if (existed && !S_ISREG(st.st_mode)) {
        ::close(dirfd);
        return refuse(errorString, shown, QStringLiteral("it is %1, not a regular file").arg(kindOf(st.st_mode)));
    }
    if (existed && statIsReadOnly(st)) {
        ::close(dirfd);
        return refuse(errorString, shown, QStringLiteral("the file is read-only"));
    }

    if (existed && options.backup.place == Backup::Place::InFolder) {
        if (options.backup.folder.isEmpty() || !QDir().mkpath(options.backup.folder)) {
            ::close(dirfd);
            return refuse(errorString, shown,
                          QStringLiteral("the backups folder %1 cannot be made").arg(options.backup.folder));
        }
    }

    removeAbandonedTemporaries(dirfd, name);
    Outcome outcome = saveInto(dirfd, name, shown, folderShown, existed ? &st : nullptr, produce, false, direct,
                               errorString, options, resolved);
    if (outcome == Outcome::RetryNamed)
        outcome = saveInto(dirfd, name, shown, folderShown, existed ? &st : nullptr, produce, true, direct, errorString,
                           options, resolved);
    ::close(dirfd);
    return outcome == Outcome::Saved;
}

} // namespace

bool read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *errorString)
{
    const QByteArray name = QFile::encodeName(path);
    // Not retried on EINTR: opening a FIFO waits for a writer, and an interrupt ends that wait.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failWith(errorString, QStringLiteral("cannot open"), path, errno);
    struct CloseOnReturn
    {
        int fd;
        ~CloseOnReturn() { ::close(fd); }
    } closer{fd};

    auto tooLarge = [&] {
        if (errorString)
            *errorString = QStringLiteral("%1 is larger than the limit of %2 bytes").arg(path).arg(maxBytes);
        return false;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return failWith(errorString, QStringLiteral("cannot read"), path, errno);
    const bool regular = S_ISREG(st.st_mode);
    if (regular && st.st_size > maxBytes)
        return tooLarge();

    // One byte past the limit tells a stream over the limit from one that ends at it. Streams
    // (pipes, sockets, devices) and files that report no size are read until read() says the
    // end has come, however long the writer takes.
    const qint64 cap = std::min<qint64>(std::max<qint64>(maxBytes, 0), std::numeric_limits<qsizetype>::max() / 2) + 1;
    QByteArray data;
    qint64 used = 0;
    qint64 capacity = regular ? std::min<qint64>(qint64(st.st_size) + 1, cap) : std::min<qint64>(1 << 16, cap);
    data.resize(qsizetype(capacity));
    if (regular && !readInParallel(fd, data.data(), qint64(st.st_size) < capacity ? qint64(st.st_size) : 0, &used)) {
        return failWith(errorString, QStringLiteral("cannot read"), path, errno);
    }
    for (;;) {
        if (used == data.size()) {
            if (used >= cap)
                return tooLarge();
            data.resize(qsizetype(std::min<qint64>(std::max<qint64>(used * 2, 1 << 16), cap)));
        }
        const ssize_t n = ::read(fd, data.data() + used, size_t(data.size() - used));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failWith(errorString, QStringLiteral("cannot read"), path, errno);
        }
        if (n == 0)
            break;
        used += n;
        if (used > maxBytes)
            return tooLarge();
    }
    data.truncate(qsizetype(used));
    if (data.capacity() - data.size() > data.size() / 4)
        data.squeeze();
    *bytes = std::move(data);
    return true;
}

} // namespace AtomicFile

} // namespace registers
