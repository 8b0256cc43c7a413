#include "singleinstance.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

namespace registers {

namespace {
constexpr char tag[4] = {'R', 'G', 'S', '1'};
constexpr qsizetype headerSize = 8;
constexpr int readTimeout = 5000;

// A folder the user alone can enter: owned by the user, no rights for anyone else, no link.
bool isPrivateFolder(const QString &path)
{
    struct stat info;
    const QByteArray name = QFile::encodeName(path);
    if (::lstat(name.constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

// The folder, made for the user alone when it is missing. One that is there already is taken
// only when it is the user's own and not a link; rights others have on it are taken away.
bool makePrivateFolder(const QString &path, QString *whyNot)
{
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *whyNot =
            QStringLiteral("cannot make the folder %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // What is checked is what is opened: a link is not followed.
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *whyNot = QStringLiteral("%1 is not a folder of its own (a link, or a file)").arg(path);
        return false;
    }
    struct stat info;
    bool ok = ::fstat(fd, &info) == 0 && info.st_uid == ::getuid();
    if (!ok)
        *whyNot = QStringLiteral("the folder %1 belongs to another user").arg(path);
    else if ((info.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        ok = false;
        *whyNot = QStringLiteral("the folder %1 is open to other users").arg(path);
    }
    ::close(fd);
    return ok;
}

// A folder in which only the user (or the system) can make or replace entries.
bool isUsersOwnParent(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && (info.st_uid == ::getuid() || info.st_uid == 0) && (info.st_mode & 022) == 0;
}

bool peerIsThisUser(const QLocalSocket *socket)
{
#ifdef SO_PEERCRED
    struct ucred credentials;
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
#else
    Q_UNUSED(socket);
    return true;
#endif
}
} // namespace

SingleInstance::SingleInstance(QObject *parent)
    : QObject(parent)
{
    m_socketPath = defaultSocketPath(&m_whyNoPath);
}

SingleInstance::SingleInstance(const QString &socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(socketPath)
{
    if (m_socketPath.isEmpty())
        m_whyNoPath = QStringLiteral("no place for its socket");
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath(QString *whyNot)
{
    QString reason;
    const QString name = QStringLiteral("registers-%1.socket").arg(::getuid());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return runtime + QLatin1Char('/') + name;
    // No runtime folder of the user's own: a folder in the user's cache folder, whose name no
    // one else can take first, as they could in the shared temporary folder.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    const QString folder = cache + QStringLiteral("/registers");
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache)) {
        reason = QStringLiteral("there is no runtime folder and no cache folder");
    } else if (!QDir().mkpath(cache) || !isUsersOwnParent(cache)) {
        reason = QStringLiteral("the cache folder %1 is missing or open to other users").arg(cache);
    } else if (makePrivateFolder(folder, &reason)) {
        QString path = folder + QLatin1Char('/') + name;
        // The address of a local socket has room for 107 bytes.
        if (QFile::encodeName(path).size() < qsizetype(sizeof(sockaddr_un::sun_path)))
            return path;
        reason = QStringLiteral("the path %1 is too long for a socket").arg(path);
    }
    if (whyNot)
        *whyNot = reason;
    return QString();
}

QByteArray SingleInstance::encode(const QStringList &absolutePaths)
{
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_6_0);
        out << quint32(absolutePaths.size());
        for (const QString &path : absolutePaths)
            out << path;
    }
    QByteArray message(tag, sizeof tag);
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    message.append(length, sizeof length);
    message.append(payload);
    return message;
}

std::optional<QStringList> SingleInstance::decode(const QByteArray &message)
{
    if (message.size() < headerSize || message.size() > headerSize + maximumMessageSize
        || !message.startsWith(QByteArrayView(tag, sizeof tag)))
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(message.constData() + 4);
    if (qsizetype(length) != message.size() - headerSize)
        return std::nullopt;
    QDataStream in(message.sliced(headerSize));
    in.setVersion(QDataStream::Qt_6_0);
    quint32 count = 0;
    in >> count;
    // The count is checked before anything is made for it.
    if (in.status() != QDataStream::Ok || count > quint32(maximumPaths))
        return std::nullopt;
    QStringList paths;
    paths.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i) {
        QString path;
        in >> path;
        if (in.status() != QDataStream::Ok || path.isNull() || path.size() > maximumPathLength
            || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(u'\0')))
            return std::nullopt;
        paths.append(path);
    }
    if (!in.atEnd())
        return std::nullopt;
    return paths;
}

bool SingleInstance::handOver(const QStringList &absolutePaths, int timeoutMilliseconds)
{
    if (m_socketPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(timeoutMilliseconds))
        return false;
    socket.write(encode(absolutePaths));
    if (!socket.waitForBytesWritten(timeoutMilliseconds))
        return false;
    // The running instance answers once it has taken the paths.
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMilliseconds))
            return false;
    }
    char answer = 0;
    socket.getChar(&answer);
    socket.disconnectFromServer();
    return answer == '1';
}

bool SingleInstance::listen(QString *whyNot)
{
    if (m_socketPath.isEmpty()) {
        if (whyNot)
            *whyNot = m_whyNoPath;
        return false;
    }
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    }
    if (m_server->isListening())
        return true;
    // Qt puts a socket for the user alone in place by renaming it over the path, which would
    // silently take the place of a running instance: ask first whether one answers there.
    {
        QLocalSocket probe;
        probe.connectToServer(m_socketPath);
        if (probe.waitForConnected(500)) {
            if (whyNot)
                *whyNot = QStringLiteral("another instance answers at %1").arg(m_socketPath);
            return false;
        }
    }
    // Whatever is left at the path belongs to a program that ended without removing it.
    if (QFileInfo::exists(m_socketPath) || QFileInfo(m_socketPath).isSymLink())
        QLocalServer::removeServer(m_socketPath);
    if (m_server->listen(m_socketPath))
        return true;
    if (whyNot)
        *whyNot = QStringLiteral("cannot listen at %1: %2").arg(m_socketPath, m_server->errorString());
    return false;
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that says nothing, or too little, is not waited for.
        QTimer::singleShot(readTimeout, socket, [socket] { socket->abort(); });
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    if (socket->property("registersDone").toBool())
        return;
    QByteArray buffered = socket->property("registersBuffer").toByteArray();
    buffered.append(socket->read(headerSize + maximumMessageSize + 1 - buffered.size()));
    if (buffered.size() >= headerSize) {
        const quint32 length = qFromBigEndian<quint32>(buffered.constData() + 4);
        const bool tagged = buffered.startsWith(QByteArrayView(tag, sizeof tag));
        if (!tagged || qsizetype(length) > maximumMessageSize) {
            socket->setProperty("registersDone", true);
            socket->write("0", 1);
            socket->disconnectFromServer();
            return;
        }
        if (buffered.size() >= headerSize + qsizetype(length)) {
            socket->setProperty("registersDone", true);
            const std::optional<QStringList> paths = decode(buffered.left(headerSize + qsizetype(length)));
            const bool whole = buffered.size() == headerSize + qsizetype(length);
            socket->write(paths && whole ? "1" : "0", 1);
            socket->flush();
            socket->disconnectFromServer();
            if (paths && whole)
                emit filesReceived(*paths);
            return;
        }
    }
    socket->setProperty("registersBuffer", buffered);
}

} // namespace registers
