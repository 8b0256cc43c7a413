#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <functional>

namespace registers {

// Replaces a file as a whole or not at all. A path that is a link (or a chain of links) saves
// over the file at the end of the chain, and the links stay links. The bytes go to an unnamed
// file in the target's folder, which is synced, named and renamed over the target through a
// descriptor of that folder; the folder is synced afterwards so that the new name survives a
// power loss. A replaced file keeps its mode, and its owner and group where permitted.
// Refused, with the old file untouched: anything that is not a regular file (devices, FIFOs,
// sockets, folders) and a file that is read-only (see isReadOnly). On failure no temporary
// file is left, and *errorString holds the message of the step that failed. A save killed
// between naming and renaming leaves a locked temporary name behind; the next save into that
// folder removes it once no live save holds its lock.
namespace AtomicFile {

// Keeping the version a save replaces: the old file gets a second name (a hard link, or a copy
// where the file system allows no link) just before the new one takes its place, so even an
// unwanted save can be undone by hand. A backup of the same name is replaced.
struct Backup
{
    enum class Place { None, BesideFile, InFolder };
    Place place = Place::None;
    // For InFolder: where backups go (made when missing). The backup is named as the file, plus "~".
    QString folder;
};

struct WriteOptions
{
    Backup backup;
    // The permissions of a file that did not exist (the umask applies); a replaced file keeps its own.
    mode_t newFileMode = 0666;
};

// Where the backup of a file at path goes under the given rule; empty for Place::None.
QString backupPath(const QString &path, const Backup &backup);

bool write(const QString &path, const QByteArray &bytes, QString *errorString);
// A backup that cannot be made fails the save, with the old file untouched.
bool write(const QString &path, const QByteArray &bytes, QString *errorString, const WriteOptions &options);

// Where the bytes of a streamed write go, piece by piece, as they are made.
class Sink
{
public:
    virtual ~Sink() = default;
    // Appends the bytes to the file; false once writing failed (produce should then stop).
    virtual bool put(QByteArrayView bytes) = 0;
    // Forgets every byte put so far: the file begins again, empty.
    virtual bool restart() = 0;
};

// The file's bytes made while they are written, so that a large file is never held whole:
// produce puts them in order. Saved exactly as write() saves; when produce answers false, or
// writing failed, nothing is replaced and no temporary file is left, and *errorString holds
// the write's message or the one produce set. produce runs a second time, from the start, when
// the folder takes no unnamed file after it ran.
using Producer = std::function<bool(Sink &sink, QString *errorString)>;
bool writeProduced(const QString &path, const Producer &produce, QString *errorString,
                   const WriteOptions &options = WriteOptions());

// Whether write() would refuse an existing file at path (after following links) as read-only.
bool isReadOnly(const QString &path);

// The rule behind isReadOnly: the write bit of the class the user is in (owner, group, other)
// decides. Root may write anything, so for root the owner's write bit decides, as editors do.
bool modeIsReadOnly(mode_t mode, uid_t owner, gid_t group, uid_t user, const QList<gid_t> &userGroups);

// The system calls a save goes through; tests replace them to make each step fail in turn.
struct FileOperations
{
    int (*openat)(int dirfd, const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *data, size_t n);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*linkat)(int fromdirfd, const char *from, int todirfd, const char *to, int flags);
    int (*renameat)(int fromdirfd, const char *from, int todirfd, const char *to);
    int (*unlinkat)(int dirfd, const char *path, int flags);
};
// Installs operations (nullptr restores the system's) and answers the previous ones.
const FileOperations *setFileOperations(const FileOperations *ops);

// Reads a whole file or stream of at most maxBytes. Regular files larger than that are refused
// before reading; pipes, sockets and devices are read to their end and refused once they pass
// the limit. A FIFO without a writer waits for one.
bool read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *errorString);

} // namespace AtomicFile

} // namespace registers
