#include "recoveryservice.h"

#include "documentwindow.h"
#include "longoperation.h"
#include "recoverydialog.h"

#include "document/registerdocument.h"

#include <QTimer>

#include <mutex>

namespace registers {

struct RecoveryService::Slot
{
    QString name;
    QTimer *timer = nullptr;
    // Orders the worker's writes against removals: a write whose number is no longer the
    // latest is dropped, and a removal waits for a write under way.
    std::mutex mutex;
    quint64 latest = 0;
    // An adopted copy is the only record of the changes until the window has its cards open
    // (a protected copy waits for its password, which may never come).
    bool adopted = false;
    bool cardsOpen = false;
};

RecoveryService::RecoveryService(const QString &folder, QObject *parent)
    : QObject(parent)
    , m_store(folder)
{
    // One writer: copies go to disk in the order they were made.
    m_pool.setMaxThreadCount(1);
}

RecoveryService::~RecoveryService()
{
    m_pool.waitForDone();
    for (const std::shared_ptr<Slot> &slot : std::as_const(m_slots))
        delete slot->timer;
}

void RecoveryService::watch(DocumentWindow *window)
{
    if (m_slots.contains(window))
        return;
    auto slot = std::make_shared<Slot>();
    slot->name = m_store.newSlot();
    slot->timer = new QTimer(this);
    slot->timer->setSingleShot(true);
    QPointer<DocumentWindow> guarded(window);
    connect(slot->timer, &QTimer::timeout, this, [this, guarded] {
        if (guarded)
            writeNow(guarded);
    });
    connect(window, &QObject::destroyed, this, [this, window] {
        // The window closed: its changes were saved or the user chose not to keep them.
        const std::shared_ptr<Slot> gone = m_slots.take(window);
        if (!gone)
            return;
        delete gone->timer;
        removeCopy(*gone);
    });
    m_slots.insert(window, slot);
    documentChanged(window);
}

void RecoveryService::documentChanged(DocumentWindow *window)
{
    const std::shared_ptr<Slot> slot = m_slots.value(window);
    if (!slot)
        return;
    // While a long operation runs the window may show a stand-in; the decision waits.
    if (LongOperation::isBusy()) {
        slot->timer->start(m_idleDelay);
        return;
    }
    if (window->document().cardListState() == RegisterDocument::CardListState::Read)
        slot->cardsOpen = true;
    if (!window->document().isEdited()) {
        slot->timer->stop();
        removeCopy(*slot);
        return;
    }
    slot->timer->start(m_idleDelay);
}

void RecoveryService::writeNow(DocumentWindow *window)
{
    const std::shared_ptr<Slot> slot = m_slots.value(window);
    if (!slot)
        return;
    if (LongOperation::isBusy()) {
        slot->timer->start(m_idleDelay);
        return;
    }
    RegisterDocument &document = window->document();
    if (!document.isEdited()) {
        removeCopy(*slot);
        return;
    }
    if (document.cardListState() != RegisterDocument::CardListState::Read) {
        // No cards to keep yet (a protected list waits for its password); an adopted copy
        // stays, and is replaced once the cards are open.
        if (slot->adopted)
            slot->timer->start(m_idleDelay);
        return;
    }
    QString error;
    if (!m_store.isOpen() && !m_store.open(&error)) {
        qWarning("Recovery copies cannot be kept: %s", qPrintable(error));
        return;
    }
    // A detached copy taken here; the worker makes the file's bytes from it the way a save
    // does, so the copy has the form the file would have (protected with the document's
    // password, never in the clear) and compressing or encrypting never holds up typing.
    auto snapshot = std::make_shared<SaveSnapshot>(document.saveSnapshot());
    slot->cardsOpen = true;
    quint64 number;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        number = ++slot->latest;
    }
    const QString original = document.fileName();
    // The service outlives its tasks: its destructor waits for the worker.
    m_pool.start([this, slot, number, name = slot->name, snapshot, original] {
        QString failure;
        std::optional<QByteArray> data = snapshot->fileData(&failure);
        if (!data) {
            qWarning("Recovery copy not made: %s", qPrintable(failure));
            return;
        }
        // A removal or a newer copy while the bytes were made wins.
        std::lock_guard<std::mutex> lock(slot->mutex);
        if (slot->latest != number)
            return;
        if (!m_store.write(name, *data, original, &failure)) {
            qWarning("Recovery copy not written: %s", qPrintable(failure));
            return;
        }
        const QString path = m_store.copyPath(name);
        QMetaObject::invokeMethod(
            this, [this, path] { emit copyWritten(path); }, Qt::QueuedConnection);
    });
}

void RecoveryService::removeCopy(Slot &slot)
{
    if (slot.adopted && !slot.cardsOpen)
        return;
    std::lock_guard<std::mutex> lock(slot.mutex);
    ++slot.latest;
    m_store.remove(slot.name);
}

void RecoveryService::adopt(DocumentWindow *window, const QString &slotName)
{
    const std::shared_ptr<Slot> slot = m_slots.value(window);
    if (!slot)
        return;
    removeCopy(*slot);
    slot->name = slotName;
    slot->adopted = true;
    slot->cardsOpen = window->document().cardListState() == RegisterDocument::CardListState::Read;
    slot->timer->start(m_idleDelay);
}

QString RecoveryService::copyPath(DocumentWindow *window) const
{
    const std::shared_ptr<Slot> slot = m_slots.value(window);
    return slot ? m_store.copyPath(slot->name) : QString();
}

void RecoveryService::waitForWrites()
{
    m_pool.waitForDone();
}

QList<RecoveryStore::Entry> RecoveryService::offer(QWidget *parent)
{
    if (!m_store.isOpen() && !m_store.open())
        return {};
    const QList<RecoveryStore::Entry> entries = m_store.abandoned();
    if (entries.isEmpty())
        return {};
    RecoveryDialog dialog(entries, parent);
    const int result = dialog.exec();
    QList<RecoveryStore::Entry> chosen;
    if (result == RecoveryDialog::Later)
        return chosen;
    for (int row = 0; row < entries.size(); ++row) {
        if (result == RecoveryDialog::Recover && dialog.isChosen(row)) {
            RecoveryStore::Entry entry = entries.at(row);
            entry.slot = m_store.adopt(entry);
            if (entry.slot.isEmpty())
                continue;
            entry.copyPath = m_store.copyPath(entry.slot);
            chosen.append(entry);
        } else {
            m_store.discard(entries.at(row));
        }
    }
    return chosen;
}

} // namespace registers
