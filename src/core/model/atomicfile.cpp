#include "atomicfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace registers {

namespace AtomicFile {

namespace {

const FileOperations &systemOperations()
{
    static const FileOperations ops{
        [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void *data, size_t n) { return ::write(fd, data, n); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char *from, const char *to) { return ::rename(from, to); },
        [](const char *path) { return ::unlink(path); },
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

} // namespace

const FileOperations *setFileOperations(const FileOperations *ops)
{
    const FileOperations *previous = currentOperations();
    currentOperations() = ops ? ops : &systemOperations();
    return previous;
}

bool write(const QString &path, const QByteArray &bytes, QString *errorString)
{
    const FileOperations &ops = *currentOperations();
    // Write through a link to the file it names, so that the link stays a link.
    QFileInfo info(path);
    const QString target = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
    const QFileInfo targetInfo(target);
    const QString folder = targetInfo.absolutePath();
    const QByteArray targetName = QFile::encodeName(target);

    // A new file gets the permissions a new file would get; a replaced one keeps its own.
    mode_t mode = 0666;
    struct stat st;
    const bool existed = ::stat(targetName.constData(), &st) == 0;
    if (existed)
        mode = st.st_mode & 07777;

    QByteArray tempName;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        tempName = QFile::encodeName(QStringLiteral("%1/.%2.%3.tmp")
                                         .arg(folder, targetInfo.fileName())
                                         .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        fd = ops.open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existed ? 0600 : mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return failWith(errorString, QStringLiteral("cannot create a file in"), folder, errno);

    auto abandon = [&](const QString &what, int error) {
        ops.close(fd);
        ops.unlink(tempName.constData());
        return failWith(errorString, what, path, error);
    };

    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ops.write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(QStringLiteral("cannot write"), n < 0 ? errno : ENOSPC);
        data += n;
        left -= size_t(n);
    }
    if (existed)
        ::fchmod(fd, mode);
    if (ops.fsync(fd) != 0)
        return abandon(QStringLiteral("cannot write"), errno);
    if (ops.close(fd) != 0) {
        const int error = errno;
        ops.unlink(tempName.constData());
        return failWith(errorString, QStringLiteral("cannot write"), path, error);
    }
    if (ops.rename(tempName.constData(), targetName.constData()) != 0) {
        const int error = errno;
        ops.unlink(tempName.constData());
        return failWith(errorString, QStringLiteral("cannot replace"), path, error);
    }
    // The rename is only durable once the folder itself is on disk.
    const int dirfd = ops.open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (dirfd >= 0) {
        ops.fsync(dirfd);
        ops.close(dirfd);
    }
    return true;
}

bool read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *errorString)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorString)
            *errorString = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return false;
    }
    auto tooLarge = [&] {
        if (errorString)
            *errorString = QStringLiteral("%1 is larger than the limit of %2 bytes").arg(path).arg(maxBytes);
        return false;
    };
    if (!file.isSequential() && file.size() > maxBytes)
        return tooLarge();
    QByteArray data;
    if (file.isSequential()) {
        // Pipes and devices have no size: read in chunks up to the limit.
        while (!file.atEnd() && data.size() <= maxBytes) {
            const QByteArray chunk = file.read(1 << 20);
            if (chunk.isEmpty())
                break;
            data += chunk;
        }
        if (data.size() > maxBytes)
            return tooLarge();
    } else {
        data = file.readAll();
    }
    if (file.error() != QFile::NoError) {
        if (errorString)
            *errorString = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *bytes = std::move(data);
    return true;
}

} // namespace AtomicFile

} // namespace registers
