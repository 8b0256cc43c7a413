#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

namespace registers {

// Replaces a file as a whole or not at all: the bytes go to a temporary file in the same folder,
// which is synced and renamed over the target; the folder is synced afterwards so that the new
// name survives a power loss. On failure the old file is untouched, no temporary file is left,
// and *errorString holds the message of the step that failed.
namespace AtomicFile {

bool write(const QString &path, const QByteArray &bytes, QString *errorString);

// The system calls a save goes through; tests replace them to make each step fail in turn.
struct FileOperations
{
    int (*open)(const char *path, int flags, mode_t mode);
    ssize_t (*write)(int fd, const void *data, size_t n);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
};
// Installs operations (nullptr restores the system's) and answers the previous ones.
const FileOperations *setFileOperations(const FileOperations *ops);

// Reads a whole file of at most maxBytes; larger files are refused before reading.
bool read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *errorString);

} // namespace AtomicFile

} // namespace registers
