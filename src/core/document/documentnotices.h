#pragma once

#include "documentobserver.h"

#include "model/registercard.h"

#include <QList>

#include <functional>

namespace registers {

// The observers of a document and the notices it holds back until the user's event ends: the
// visible cards are announced as reset, and the selection to the other registers, once per
// event however many changes it made.
class DocumentNotices
{
public:
    void add(DocumentObserver *observer);
    void remove(DocumentObserver *observer) { m_observers.removeAll(observer); }
    void clear() { m_observers.clear(); }
    bool isEmpty() const { return m_observers.isEmpty(); }

    template<typename F>
    void forEach(F f)
    {
        // A copy, so that an observer may remove itself while it is told.
        const QList<DocumentObserver *> observers = m_observers;
        for (DocumentObserver *observer : observers) {
            if (m_observers.contains(observer))
                f(observer);
        }
    }

    // Asks once per event that the event be finished when control returns to the event loop.
    void requestEventFinish();
    // The visible cards are about to change: told at the first change of the event, their
    // reset when it ends.
    void visibleAboutToReset();
    void announceSelectionLater();
    // The event's end begins: a change from here on asks for another finish.
    void eventFinishing() { m_eventFinishRequested = false; }
    // Delivers what the event held back; the selected cards are asked for only when they are
    // announced to someone; `afterVisibleReset` runs right after the visible cards' reset is told.
    void deliver(const std::function<QList<CardPtr>()> &selectedCards,
                 const std::function<void()> &afterVisibleReset = {});

private:
    QList<DocumentObserver *> m_observers;
    bool m_eventFinishRequested = false;
    bool m_visibleResetPending = false;
    bool m_announcePending = false;
};

} // namespace registers
