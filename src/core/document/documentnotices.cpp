/*
 * Holds back what must wait for the end of the user's event: a change sets a flag, the first one
 * asks the observers for a finish, and deliver() later turns each set flag into a single notice.
 */
#include "documentnotices.h"

namespace registers {

void DocumentNotices::add(DocumentObserver *observer)
{
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void DocumentNotices::requestEventFinish()
{
    if (m_eventFinishRequested)
        return;
    m_eventFinishRequested = true;
    forEach([](DocumentObserver *o) { o->eventFinishRequested(); });
}

void DocumentNotices::visibleAboutToReset()
{
    if (m_visibleResetPending)
        return;
    m_visibleResetPending = true;
    forEach([](DocumentObserver *o) { o->visibleCardsAboutToReset(); });
    requestEventFinish();
}

void DocumentNotices::announceSelectionLater()
{
    m_announcePending = true;
    requestEventFinish();
}

void DocumentNotices::deliver(const std::function<QList<CardPtr>()> &selectedCards,
                              const std::function<void()> &afterVisibleReset)
{
    if (m_visibleResetPending) {
        // The flag falls before the notice goes out, so a change that an observer makes in answer
        // is held for another delivery instead of being lost.
        m_visibleResetPending = false;
        forEach([](DocumentObserver *o) { o->visibleCardsReset(); });
        if (afterVisibleReset)
            afterVisibleReset();
    }
    // Tested only after the reset and its callback, so an announcement that either of them asks
    // for still goes out in this delivery.
    if (m_announcePending) {
        m_announcePending = false;
        if (!m_observers.isEmpty()) {
            const QList<CardPtr> selected = selectedCards();
            forEach([&selected](DocumentObserver *o) { o->selectionAnnounced(selected); });
        }
    }
}

} // namespace registers
