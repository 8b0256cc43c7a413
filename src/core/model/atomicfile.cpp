#include "atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace registers {

namespace AtomicFile {

namespace {

void syncFolder(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool write(const QString &path, const QByteArray &bytes, QString *errorString)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorString)
            *errorString = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
        return false;
    }
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 n = file.write(data, left);
        if (n <= 0) {
            // QSaveFile forgets this message once commit() has failed; keep it.
            if (errorString)
                *errorString = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
            file.cancelWriting();
            return false;
        }
        data += n;
        left -= n;
    }
    if (!file.flush()) {
        if (errorString)
            *errorString = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (errorString)
            *errorString = QStringLiteral("cannot save %1: %2").arg(path, file.errorString());
        return false;
    }
    syncFolder(path);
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
    const qint64 size = file.size();
    if (size > maxBytes) {
        if (errorString)
            *errorString = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
        return false;
    }
    QByteArray data;
    if (file.isSequential()) {
        // Pipes and devices have no size: read in chunks up to the limit.
        while (!file.atEnd() && data.size() <= maxBytes)
            data += file.read(1 << 20);
        if (data.size() > maxBytes) {
            if (errorString)
                *errorString = QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes);
            return false;
        }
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
