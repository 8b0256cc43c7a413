#pragma once

#include "model/recoverystore.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include <memory>

class QTimer;
class QWidget;

namespace registers {

class DocumentWindow;

// Keeps a recovery copy of every window's document while it has unsaved changes: a few seconds
// after the last change a detached copy of the document is taken here, and a worker makes the
// file's bytes from it and writes them; one pending write per document. A save, a return to the saved state or a clean close removes the
// copy. Copies of a process that ended without that are offered at the next start.
class RecoveryService : public QObject
{
    Q_OBJECT

public:
    explicit RecoveryService(const QString &folder = RecoveryStore::defaultFolder(), QObject *parent = nullptr);
    ~RecoveryService() override;

    RecoveryStore &store() { return m_store; }
    // How long after the last change the copy is written.
    void setIdleDelay(int milliseconds) { m_idleDelay = milliseconds; }
    int idleDelay() const { return m_idleDelay; }

    void watch(DocumentWindow *window);
    // The window's document changed or was saved (its edited state may have changed).
    void documentChanged(DocumentWindow *window);
    // The window shows a recovered copy: that copy becomes the window's own. It is kept, even
    // through a close, until the window has written a copy of its own (a protected copy waits
    // for its password).
    void adopt(DocumentWindow *window, const QString &slot);
    // The copy of the window's document, whether written yet or not; empty for an unknown window.
    QString copyPath(DocumentWindow *window) const;
    // Blocks until the writes handed to the worker so far are on disk.
    void waitForWrites();

    // Asks, in one dialog, which copies left by an ended process to open; the others are
    // discarded, unless the dialog was closed without an answer. Answers the copies to open,
    // already taken over by this process.
    QList<RecoveryStore::Entry> offer(QWidget *parent = nullptr);

signals:
    void copyWritten(const QString &copyPath);

private:
    struct Slot;
    void writeNow(DocumentWindow *window);
    void removeCopy(Slot &slot);

    RecoveryStore m_store;
    QThreadPool m_pool;
    int m_idleDelay = 3000;
    QHash<DocumentWindow *, std::shared_ptr<Slot>> m_slots;
};

} // namespace registers
