/*
 * Keeps recovery copies of documents in one folder and uses flock on a lock file per instance to
 * tell copies still in use from those left behind. A slot is the instance name, a dash and a
 * number, so the copy, its record and the lock are all found from that text. write() calls open()
 * first, so the lock is held before a copy appears under this instance's name. abandoned() lists
 * records whose lock is free; the caller then hands an entry to adopt(), which renames it into
 * this instance, or to discard(). The descriptor stays open until the destructor, since closing it
 * would free the lock.
 */
#include "model/recoverystore.h"

#include "model/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registers {

namespace {

constexpr qint64 kMaximumInfoSize = qint64(64) * 1024;

// The instance name has no dash of its own (decimal process number, "x", hex digits), so the first
// section is all of it: "4321x0009f3ab-2" gives "4321x0009f3ab".
QString instanceOf(const QString &slot)
{
    return slot.section(QLatin1Char('-'), 0, 0);
}

// Whether a live process holds the instance's lock. A lock file that cannot be opened counts
// as held, so that a copy is never offered while its owner might still write it.
bool lockIsHeld(const QString &lockPath)
{
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno != ENOENT;
    // LOCK_NB makes this a trial that returns at once; a lock gained here goes again with the
    // close.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

// Removes a lock file nobody holds, holding its lock meanwhile so that a process just taking
// it waits and then finds the name gone.
void removeIfUnlocked(const QString &lockPath)
{
    const QByteArray name = QFile::encodeName(lockPath);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    // The unlink has to come before the close: once the lock is released, another process could
    // lock the file and then lose its name.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(name.constData());
    ::close(fd);
}

} // namespace

// A relative XDG_STATE_HOME is treated like an unset one, as it would make the folder depend on
// the working directory.
QString RecoveryStore::defaultFolder()
{
    QString state = QFile::decodeName(qgetenv("XDG_STATE_HOME"));
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/registers/recovery");
}

// The random part keeps a later process that is given the same process number from taking an older
// instance's name. Nothing on disk is touched until open().
RecoveryStore::RecoveryStore(const QString &folder)
    : m_folder(folder)
    , m_instance(QStringLiteral("%1x%2")
                     .arg(::getpid())
                     .arg(QString::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, u'0')))
{
}

// Only the lock file goes, its name before its lock. Copies still in the folder stay and count as
// abandoned from now on, because lockIsHeld() takes a missing lock file as not held.
RecoveryStore::~RecoveryStore()
{
    if (m_lockFd >= 0) {
        ::unlink(QFile::encodeName(QDir(m_folder).filePath(m_instance + QStringLiteral(".lock"))).constData());
        ::close(m_lockFd);
    }
}

bool RecoveryStore::open(QString *errorString)
{
    if (m_lockFd >= 0)
        return true;
    auto fail = [&](const QString &what) {
        if (errorString)
            *errorString =
                QStringLiteral("%1 %2: %3").arg(what, m_folder, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    if (!QDir().mkpath(m_folder))
        return fail(QStringLiteral("cannot make the folder"));
    // The copies hold the user's cards: nobody else may list or read them.
    if (::chmod(QFile::encodeName(m_folder).constData(), 0700) != 0)
        return fail(QStringLiteral("cannot restrict the folder"));
    const QByteArray lock = QFile::encodeName(QDir(m_folder).filePath(m_instance + QStringLiteral(".lock")));
    // Another process may remove a lock file it finds unlocked, between our creating and our
    // locking it: the lock counts only once the name still leads to the locked file.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // O_CREAT makes the file afresh when an earlier round lost its name. O_CLOEXEC matters
        // because an flock is shared by inherited descriptors: a program started from here could
        // otherwise keep the lock after this process has ended.
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return fail(QStringLiteral("cannot lock in"));
        // The name is this process's own: only a removal in progress holds it, briefly.
        if (::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            return fail(QStringLiteral("cannot lock in"));
        }
        // If the file was unlinked meanwhile, stat() fails or finds another inode, and this
        // descriptor locks a file no other process can find by name; the loop then tries again.
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && ::stat(lock.constData(), &named) == 0 && held.st_ino == named.st_ino
            && held.st_dev == named.st_dev) {
            m_lockFd = fd;
            return true;
        }
        ::close(fd);
    }
    // No system call need have failed when the rounds run out, so errno is set by hand to give the
    // message a reason.
    errno = EAGAIN;
    return fail(QStringLiteral("cannot lock in"));
}

QString RecoveryStore::newSlot()
{
    return QStringLiteral("%1-%2").arg(m_instance).arg(++m_nextSlot);
}

QString RecoveryStore::copyPath(const QString &slot) const
{
    return QDir(m_folder).filePath(slot + QStringLiteral(".register"));
}

QString RecoveryStore::infoPath(const QString &slot) const
{
    // ".info" and ".lock" both have five characters, which the chopped(5) calls rely on.
    return QDir(m_folder).filePath(slot + QStringLiteral(".info"));
}

// A false result can also mean that the copy was replaced and only its record failed. If the
// process ends between the two writes, a first copy has no record yet, while a later one keeps its
// previous record.
bool RecoveryStore::write(const QString &slot, const QByteArray &bytes, const QString &originalPath,
                          QString *errorString)
{
    if (!open(errorString))
        return false;
    AtomicFile::WriteOptions options;
    options.newFileMode = 0600;
    if (!AtomicFile::write(copyPath(slot), bytes, errorString, options))
        return false;
    QJsonObject info;
    info.insert(QStringLiteral("original"), originalPath);
    info.insert(QStringLiteral("saved"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
    info.insert(QStringLiteral("pid"), qint64(::getpid()));
    return AtomicFile::write(infoPath(slot), QJsonDocument(info).toJson(QJsonDocument::Compact), errorString, options);
}

void RecoveryStore::remove(const QString &slot)
{
    // The record goes first: a copy without one is never offered.
    QFile::remove(infoPath(slot));
    QFile::remove(copyPath(slot));
}

QList<RecoveryStore::Entry> RecoveryStore::abandoned() const
{
    QList<Entry> entries;
    const QDir dir(m_folder);
    const QStringList infos = dir.entryList({QStringLiteral("*.info")}, QDir::Files | QDir::Hidden);
    for (const QString &name : infos) {
        const QString slot = name.chopped(5);
        const QString instance = instanceOf(slot);
        if (instance == m_instance || lockIsHeld(dir.filePath(instance + QStringLiteral(".lock"))))
            continue;
        Entry entry;
        entry.slot = slot;
        entry.copyPath = copyPath(slot);
        if (!QFileInfo(entry.copyPath).isFile())
            continue;
        QByteArray bytes;
        if (!AtomicFile::read(dir.filePath(name), kMaximumInfoSize, &bytes, nullptr))
            continue;
        // Unreadable JSON gives an empty object, so the copy is still listed, with no original
        // path and an invalid time.
        const QJsonObject info = QJsonDocument::fromJson(bytes).object();
        entry.originalPath = info.value(QStringLiteral("original")).toString();
        entry.saved = QDateTime::fromString(info.value(QStringLiteral("saved")).toString(), Qt::ISODateWithMs);
        entries.append(entry);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) { return a.saved > b.saved; });
    removeStaleLocks();
    return entries;
}

// A live process may hold a lock without having any copy yet. Its file looks unused here too, and
// it is the lock trial in removeIfUnlocked() that spares it.
void RecoveryStore::removeStaleLocks() const
{
    const QDir dir(m_folder);
    const QStringList locks = dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    const QStringList copies = dir.entryList({QStringLiteral("*.info")}, QDir::Files | QDir::Hidden);
    for (const QString &lock : locks) {
        const QString instance = lock.chopped(5);
        if (instance == m_instance)
            continue;
        const bool used = std::any_of(copies.begin(), copies.end(),
                                      [&](const QString &info) { return instanceOf(info.chopped(5)) == instance; });
        if (!used)
            removeIfUnlocked(dir.filePath(lock));
    }
}

void RecoveryStore::discard(const Entry &entry)
{
    remove(entry.slot);
}

QString RecoveryStore::adopt(const Entry &entry)
{
    // The lock must be held before the copy gets a name of this instance, or another process would
    // see it as abandoned.
    if (!open())
        return QString();
    QString slot = newSlot();
    // When two processes adopt the same entry, the second finds the old name gone and answers an
    // empty slot.
    if (::rename(QFile::encodeName(copyPath(entry.slot)).constData(), QFile::encodeName(copyPath(slot)).constData())
        != 0)
        return QString();
    if (::rename(QFile::encodeName(infoPath(entry.slot)).constData(), QFile::encodeName(infoPath(slot)).constData())
        != 0) {
        ::rename(QFile::encodeName(copyPath(slot)).constData(), QFile::encodeName(copyPath(entry.slot)).constData());
        return QString();
    }
    // The entry may have been the last one of its instance, whose lock file is then of no more
    // use.
    removeStaleLocks();
    return slot;
}

} // namespace registers
