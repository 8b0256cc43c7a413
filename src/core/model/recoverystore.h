#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace registers {

// Copies of documents with unsaved changes, kept in a private folder (mode 0700, files 0600) so
// that a crash or a killed process loses nothing. Each copy is the document's file bytes as a
// save makes them ("ID.register") with a small record beside it ("ID.info": the original path
// and the time). A process holds a lock on "INSTANCE.lock" while it lives; copies of an
// instance whose lock nobody holds are left over from a process that ended without cleaning up.
class RecoveryStore
{
public:
    struct Entry
    {
        QString slot;
        QString copyPath;
        QString originalPath; // empty for a document that was never saved
        QDateTime saved;
    };

    // $XDG_STATE_HOME/registers/recovery (~/.local/state when the variable is not set).
    static QString defaultFolder();

    explicit RecoveryStore(const QString &folder = defaultFolder());
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore &) = delete;
    RecoveryStore &operator=(const RecoveryStore &) = delete;

    // Makes the folder (0700) and takes this process's lock; false with the reason.
    bool open(QString *errorString = nullptr);
    bool isOpen() const { return m_lockFd >= 0; }
    const QString &folder() const { return m_folder; }

    // A name for the copy of one document of this process.
    QString newSlot();
    // Replaces the slot's copy atomically; the record follows the copy.
    bool write(const QString &slot, const QByteArray &bytes, const QString &originalPath,
               QString *errorString = nullptr);
    void remove(const QString &slot);
    QString copyPath(const QString &slot) const;

    // Copies of processes that have ended, newest first. Never this process's own, nor those
    // of a process that still holds its lock.
    QList<Entry> abandoned() const;
    void discard(const Entry &entry);
    // Takes an abandoned copy over as one of this process's slots (a rename: nothing is lost
    // should this process end as well). Answers the new slot, empty on failure.
    QString adopt(const Entry &entry);

private:
    QString infoPath(const QString &slot) const;
    void removeStaleLocks() const;

    QString m_folder;
    QString m_instance;
    int m_lockFd = -1;
    int m_nextSlot = 0;
};

} // namespace registers
