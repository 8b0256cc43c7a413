#pragma once

#include "model/register.h"

#include <QList>

#include <functional>
#include <map>
#include <memory>

namespace registers {

// "registerCardsSelected": a document's selected cards (descending row order) and its
// register, which tells the documents apart by identity; the name is what a follower shows.
struct SelectionNotice
{
    QList<CardPtr> selectedCards;
    RegisterPtr sender;
    QString senderName = {};
};

// Delivers selection notices between the open documents of the process, synchronously: every
// observer has run before post() returns, and a post made by an observer is delivered inside
// it. Observers may come and go during a delivery; one removed is not called again.
class SelectionCenter
{
public:
    using Handler = std::function<void(const SelectionNotice &)>;
    using ObserverId = quint64;

    // Chains of following documents end by their own rules; this depth only stops a cycle of
    // documents that keep changing each other's selection from exhausting the stack.
    static constexpr int kMaximumDepth = 64;

    SelectionCenter() = default;
    SelectionCenter(const SelectionCenter &) = delete;
    SelectionCenter &operator=(const SelectionCenter &) = delete;

    // The process-wide center.
    static SelectionCenter &defaultCenter();

    ObserverId addObserver(Handler handler);
    void removeObserver(ObserverId id);
    bool isObserving(ObserverId id) const { return m_observers.count(id) != 0; }
    qsizetype observerCount() const { return qsizetype(m_observers.size()); }

    // Answers false when the notice was dropped because deliveries nest too deep.
    bool post(const SelectionNotice &notice);
    int depth() const { return m_depth; }

private:
    std::map<ObserverId, std::shared_ptr<const Handler>> m_observers;
    ObserverId m_nextId = 1;
    int m_depth = 0;
};

} // namespace registers
