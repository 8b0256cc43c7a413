#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace registers {

// The document's undo history. Each change registers its inverse as a closure; the closure
// holds what it needs (cards, columns) so that undo restores the very same objects. Everything
// registered while one user event is handled forms one step: the first registration opens a
// group, and the owner closes it when the event is done (the application when control returns
// to its event loop, the core and the tests explicitly). Inverses registered while a step is
// undone form its redo step, and the other way round.
class UndoManager
{
public:
    using Action = std::function<void()>;

    UndoManager() = default;
    UndoManager(const UndoManager &) = delete;
    UndoManager &operator=(const UndoManager &) = delete;

    // Records an inverse. Outside a group a top-level group is opened first (grouping by
    // event). While registration is disabled nothing is recorded.
    void registerUndo(Action inverse);
    // Records an inverse that may merge with the step on top of the history: when that step was
    // recorded last, by a registration with the same merge key, and is not the saved state, it
    // already takes the object back to where it was before, so nothing new is recorded (a
    // column dragged wider is one step, not one per mouse move). Answers whether it merged.
    bool registerMergeableUndo(Action inverse, const void *mergeKey);
    // Names the step being recorded. While undoing or redoing the name is kept from the step
    // that is being undone or redone, so that Redo offers what Undo took back.
    void setActionName(const QString &name);

    // Explicit groups nest; only the outermost one becomes a step. A group that recorded
    // nothing leaves no step.
    void beginUndoGrouping();
    void endUndoGrouping();
    int groupingLevel() const { return m_groupingLevel; }
    // Closes the group opened for the current event, if any; what the event loop does.
    void endEventGroup();

    bool canUndo() const;
    bool canRedo() const { return !m_redoStack.empty(); }
    // Undo closes an open event group first. Both answer false when nothing was done (empty
    // history, inside a nested group, or while an undo or redo runs).
    bool undo();
    bool redo();
    bool isUndoing() const { return m_state == State::Undoing; }
    bool isRedoing() const { return m_state == State::Redoing; }

    QString undoActionName() const;
    QString redoActionName() const;
    // "Undo " / "Redo " followed by the action name, or the bare word without one.
    QString undoMenuItemTitle() const;
    QString redoMenuItemTitle() const;

    void disableUndoRegistration() { ++m_disabled; }
    void enableUndoRegistration()
    {
        if (m_disabled > 0)
            --m_disabled;
    }
    bool isUndoRegistrationEnabled() const { return m_disabled == 0; }

    // Forgets the whole history (a newly read file starts without one).
    void removeAllActions();

    // The edited state follows the history: a position in it is marked clean when the
    // document is saved or read, and the document is edited whenever it stands elsewhere.
    void setClean();
    bool isClean() const;
    // No position of the history is saved any more (a document recovered from a copy): edited
    // until the next save, whatever is undone.
    void setUnsaved();
    // Steps done since the clean position (negative after undoing past it); meaningless once
    // the clean position has been dropped from the history, where isClean() stays false.
    int changeCount() const;

    // Called after every change of the history or of the clean state, and when a group opens
    // for an event (so that the owner can arrange to close it after the event).
    void setStateChangedCallback(std::function<void()> callback) { m_stateChanged = std::move(callback); }
    void setEventGroupOpenedCallback(std::function<void()> callback) { m_groupOpened = std::move(callback); }

private:
    struct Group
    {
        std::vector<Action> actions;
        QString name;
    };
    enum class State { Idle, Undoing, Redoing };

    void openGroup();
    void closeGroup();
    void notify();
    void runGroup(Group group, State state);
    int position() const { return static_cast<int>(m_undoStack.size()); }

    std::vector<Group> m_undoStack;
    std::vector<Group> m_redoStack;
    Group m_open;
    int m_groupingLevel = 0;
    bool m_eventGroup = false; // the outermost open group was opened by a registration
    int m_disabled = 0;
    State m_state = State::Idle;
    // The history position that matches the file; -1 when it was dropped from the history.
    int m_cleanIndex = 0;
    // The key of the last registration when it may be merged with, and the history position
    // of its step; any other change of the history forgets it.
    const void *m_mergeKey = nullptr;
    int m_mergePosition = -1;
    std::function<void()> m_stateChanged;
    std::function<void()> m_groupOpened;
};

} // namespace registers
