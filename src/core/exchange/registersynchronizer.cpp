/*
 * Links one document with the selection center in both directions: its announcements are posted,
 * and notices are handed to it while it listens. m_observerId holds that state, with 0 for not
 * listening, so listen() can be called again with the same value.
 */
#include "registersynchronizer.h"

#include "documentexchange.h"

#include "document/registerdocument.h"

namespace registers {

RegisterSynchronizer::RegisterSynchronizer(RegisterDocument &document, SelectionCenter &center)
    : m_document(document)
    , m_center(center)
{
    m_document.addObserver(this);
    // A document read from a file may hold its key already.
    syncKeyChanged(m_document.syncKey());
}

RegisterSynchronizer::~RegisterSynchronizer()
{
    // The center's callback captures this object, so it has to be removed before the object is
    // gone.
    listen(false);
    m_document.removeObserver(this);
}

void RegisterSynchronizer::listen(bool on)
{
    if (on && !m_observerId) {
        m_observerId = m_center.addObserver([this](const SelectionNotice &notice) { receive(notice); });
    } else if (!on && m_observerId) {
        m_center.removeObserver(m_observerId);
        m_observerId = 0;
    }
}

void RegisterSynchronizer::syncKeyChanged(const std::optional<QString> &key)
{
    // Changing one non-empty key for another keeps the existing registration.
    listen(key && !key->isEmpty());
}

void RegisterSynchronizer::selectionAnnounced(const QList<CardPtr> &selectedCards)
{
    m_center.post(
        SelectionNotice{selectedCards, m_document.cardsRegister(), DocumentExchange::displayName(m_document)});
}

void RegisterSynchronizer::receive(const SelectionNotice &notice)
{
    // Kept for the comparison below: a notice that leaves the texts equal finishes no event here,
    // so the chain stops at this document.
    const std::optional<QStringList> before = m_document.syncStrings();
    m_document.syncWithSelectedCards(notice.selectedCards, notice.sender.get(), notice.senderName);
    // New texts: the recompute and this document's own announcement are delivered now,
    // inside the sender's.
    if (m_document.syncStrings() != before)
        m_document.finishEvent();
}

} // namespace registers
