#pragma once

#include "model/registercard.h"

#include <QList>
#include <QString>

#include <optional>

namespace registers {

// What a RegisterDocument reports to its window. Every notice has an empty default, so an
// observer overrides only what it shows. Notices that a table model needs in pairs come as
// "about to" and "done"; the costly ones are coalesced to once per user event (see
// RegisterDocument::finishEvent).
class DocumentObserver
{
public:
    virtual ~DocumentObserver() = default;

    // The visible cards are about to change (cards changed, filter or sorting replaced); sent
    // once per event, before the first change. A table model begins a reset here.
    virtual void visibleCardsAboutToReset() {}
    // Sent when the event ends; the model ends its reset and selects selectedRows() again
    // (the rows where the selected cards stand now).
    virtual void visibleCardsReset() {}

    virtual void columnAboutToBeInserted(int /*index*/) {}
    virtual void columnInserted(int /*index*/) {}
    virtual void columnAboutToBeRemoved(int /*index*/) {}
    virtual void columnRemoved(int /*index*/) {}
    virtual void columnAboutToBeMoved(int /*from*/, int /*to*/) {}
    virtual void columnMoved(int /*from*/, int /*to*/) {}
    // A shown column's title, width, font or format changed (or its formatter was made again).
    virtual void columnChanged(int /*index*/) {}
    // The whole column list was replaced (a file was read).
    virtual void columnsAboutToReset() {}
    virtual void columnsReset() {}
    // A column's header indicator image changed.
    virtual void sortIndicatorChanged() {}
    // The sort rules were replaced (a change, its undo, a file read with a rule).
    virtual void sortingRulesChanged() {}

    // The document chose the selected rows itself (a new card, an edit that follows its card).
    virtual void selectedRowsChanged() {}
    // The selection is announced to the other registers: the selected cards in descending row
    // order. Once per event, after the visible cards are final.
    virtual void selectionAnnounced(const QList<CardPtr> & /*selectedCards*/) {}

    virtual void filterLabelChanged(const QString & /*label*/) {}
    virtual void syncKeyChanged(const std::optional<QString> & /*key*/) {}
    // Following was paused or resumed (the visible cards stay as they are).
    virtual void syncStateChanged() {}

    // An inspector refresh is due: call refreshInspector() once control returns to the event
    // loop. Sent once until the refresh has run.
    virtual void inspectorRefreshRequested() {}
    // The inspector rows, Sum and Average are current; the drawer reloads them.
    virtual void inspectorReverted() {}

    // Undo and redo titles or the edited state may have changed.
    virtual void undoStateChanged() {}
    // Work of the current event is pending: call finishEvent() once control returns to the
    // event loop. Sent once per event.
    virtual void eventFinishRequested() {}
};

} // namespace registers
