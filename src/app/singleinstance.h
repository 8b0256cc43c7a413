#pragma once

#include <QObject>
#include <QStringList>

#include <optional>

class QLocalServer;
class QLocalSocket;

namespace registers {

// One process for all documents of a user, so that registers opened from a file manager can
// follow each other's selection. The first start listens on a local socket; a later start
// hands its files (absolute paths) over and ends. The socket lives in a folder that only the
// user can reach, carries the user id in its name, is created for the user alone, and every
// connection is checked to come from the same user. What arrives is taken only when it is a
// list of absolute paths and nothing else.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    // The largest message taken, and the most paths in it.
    static constexpr qsizetype maximumMessageSize = qsizetype(1024) * 1024;
    static constexpr qsizetype maximumPaths = 4096;
    static constexpr qsizetype maximumPathLength = 4096;

    // The socket at defaultSocketPath().
    explicit SingleInstance(QObject *parent = nullptr);
    // The socket at the path; an empty path gives an object that neither hands over nor listens.
    explicit SingleInstance(const QString &socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // In XDG_RUNTIME_DIR when it belongs to the user alone, otherwise in the folder "registers"
    // of the user's cache folder, made for the user alone. Empty, with the reason, when neither
    // can be had: a folder there that is a link or someone else's is never used.
    static QString defaultSocketPath(QString *whyNot = nullptr);

    // Hands the paths to a running instance; true when it took them.
    bool handOver(const QStringList &absolutePaths, int timeoutMilliseconds = 3000);
    // Becomes the instance others hand their files to; false, with the reason, when it cannot.
    bool listen(QString *whyNot = nullptr);
    bool isListening() const;
    const QString &socketPath() const { return m_socketPath; }

    // The message: a tag, the payload length, then the count and the paths.
    static QByteArray encode(const QStringList &absolutePaths);
    // The paths of a whole message, or nothing when it is not exactly a list of absolute paths
    // within the limits.
    static std::optional<QStringList> decode(const QByteArray &message);

signals:
    // Paths from another start; an empty list asks for a new document.
    void filesReceived(const QStringList &absolutePaths);

private:
    void acceptConnection();
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    QString m_whyNoPath;
    QLocalServer *m_server = nullptr;
};

} // namespace registers
