/*
 * Records inverse actions in groups, one group per undo step, and replays them. Actions collect in
 * m_open until the outermost group closes, which moves them to a stack. During a replay the
 * inverses register their own inverses the same way, and m_state sends that group to the opposite
 * stack, so redo needs no code of its own. The saved state is kept as a step position, with -1
 * when no step matches it.
 */
#include "undomanager.h"

namespace registers {

// Answers true when the inverse was dropped because the previous step under the same key already
// leads back further. Typing "a" and then "ab" under one key keeps the first inverse, which
// restores the text before both. The key is only compared, never dereferenced.
bool UndoManager::registerMergeableUndo(Action inverse, const void *mergeKey)
{
    if (m_disabled > 0 || !inverse)
        return false;
    if (mergeKey && mergeKey == m_mergeKey && m_state == State::Idle && m_redoStack.empty()) {
        // The step is either still open (this event) or the last one closed, and not saved since.
        const bool open = m_groupingLevel > 0 && !m_open.actions.empty();
        // An open step is not counted by position() yet. Recorded at position 3 it is remembered
        // as 4, and it compares as 3 + 1 while open and as 4 once closed.
        const int stepPosition = open ? position() + 1 : position();
        if (stepPosition == m_mergePosition && !isClean())
            return true;
    }
    registerUndo(std::move(inverse));
    if (m_disabled > 0 || m_state != State::Idle) {
        m_mergeKey = nullptr;
        return false;
    }
    // Set after registerUndo(), which clears the key so that any ordinary change ends a run of
    // merging.
    m_mergeKey = mergeKey;
    m_mergePosition = position() + 1;
    return false;
}

void UndoManager::registerUndo(Action inverse)
{
    if (m_disabled > 0 || !inverse)
        return;
    m_mergeKey = nullptr;
    // A change outside any group opens one that stays open, so later changes join the same step
    // until endEventGroup() or undo() closes it. The flag is set after openGroup(), which resets
    // it.
    if (m_groupingLevel == 0) {
        openGroup();
        m_eventGroup = true;
        if (m_groupOpened)
            m_groupOpened();
    }
    const bool first = m_open.actions.empty();
    if (first && m_state == State::Idle && !m_redoStack.empty()) {
        // A new change makes the undone steps unreachable; so is a clean state among them.
        m_redoStack.clear();
        if (m_cleanIndex > position())
            m_cleanIndex = -1;
    }
    m_open.actions.push_back(std::move(inverse));
    if (first)
        notify();
}

void UndoManager::setActionName(const QString &name)
{
    if (m_state != State::Idle || m_groupingLevel == 0)
        return;
    m_open.name = name;
}

void UndoManager::openGroup()
{
    if (m_groupingLevel == 0) {
        m_open = Group();
        m_eventGroup = false;
    }
    ++m_groupingLevel;
}

void UndoManager::beginUndoGrouping()
{
    openGroup();
}

void UndoManager::endUndoGrouping()
{
    if (m_groupingLevel == 0)
        return;
    if (--m_groupingLevel == 0)
        closeGroup();
}

void UndoManager::endEventGroup()
{
    if (m_groupingLevel == 0 || !m_eventGroup)
        return;
    // Drops groupings still nested inside the event group as well, so the step closes whatever
    // their number.
    m_groupingLevel = 0;
    closeGroup();
}

void UndoManager::closeGroup()
{
    m_eventGroup = false;
    Group group = std::move(m_open);
    m_open = Group();
    // A group without actions leaves no step and notifies nobody.
    if (group.actions.empty())
        return;
    if (m_state == State::Undoing)
        m_redoStack.push_back(std::move(group));
    else
        m_undoStack.push_back(std::move(group));
    notify();
}

bool UndoManager::canUndo() const
{
    if (m_state != State::Idle)
        return false;
    // Actions in an open group can be undone only if it is the event group with nothing nested in
    // it, since undo() can close that one itself.
    if (m_groupingLevel > 0 && !m_open.actions.empty())
        return m_groupingLevel == 1 && m_eventGroup;
    return !m_undoStack.empty();
}

// The state is set before the inverses run and reset after closeGroup(), because registerUndo()
// must spare the redo stack meanwhile and closeGroup() picks the target stack by it. Opening a
// group up front keeps the inverses from starting an event group, and copying the name gives the
// opposite step the same title.
void UndoManager::runGroup(Group group, State state)
{
    m_state = state;
    openGroup();
    m_open.name = group.name;
    // Inverses run in the reverse order of their recording.
    for (auto it = group.actions.rbegin(); it != group.actions.rend(); ++it)
        (*it)();
    m_groupingLevel = 0;
    closeGroup();
    m_state = State::Idle;
}

bool UndoManager::undo()
{
    if (m_state != State::Idle)
        return false;
    if (m_groupingLevel > 0) {
        if (m_groupingLevel > 1 || !m_eventGroup)
            return false;
        // Closes the running event's step first, so that it is the one undone.
        endEventGroup();
    }
    if (m_undoStack.empty())
        return false;
    m_mergeKey = nullptr;
    Group group = std::move(m_undoStack.back());
    m_undoStack.pop_back();
    runGroup(std::move(group), State::Undoing);
    notify();
    return true;
}

bool UndoManager::redo()
{
    if (m_state != State::Idle || m_groupingLevel > 0 || m_redoStack.empty())
        return false;
    m_mergeKey = nullptr;
    Group group = std::move(m_redoStack.back());
    m_redoStack.pop_back();
    runGroup(std::move(group), State::Redoing);
    notify();
    return true;
}

QString UndoManager::undoActionName() const
{
    if (m_groupingLevel > 0 && !m_open.actions.empty())
        return m_open.name;
    return m_undoStack.empty() ? QString() : m_undoStack.back().name;
}

QString UndoManager::redoActionName() const
{
    return m_redoStack.empty() ? QString() : m_redoStack.back().name;
}

QString UndoManager::undoMenuItemTitle() const
{
    const QString name = undoActionName();
    return name.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + name;
}

QString UndoManager::redoMenuItemTitle() const
{
    const QString name = redoActionName();
    return name.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + name;
}

void UndoManager::removeAllActions()
{
    // Asked before the stacks are emptied, since the answer depends on them; a clean document
    // stays clean at position 0.
    const bool clean = isClean();
    m_mergeKey = nullptr;
    m_undoStack.clear();
    m_redoStack.clear();
    m_open.actions.clear();
    m_cleanIndex = clean ? 0 : -1;
    notify();
}

void UndoManager::setClean()
{
    // A step still being recorded belongs to what is saved; it is counted once it closes.
    m_cleanIndex = position() + (m_open.actions.empty() || m_state != State::Idle ? 0 : 1);
    notify();
}

void UndoManager::setUnsaved()
{
    m_cleanIndex = -1;
    notify();
}

bool UndoManager::isClean() const
{
    // A step still being recorded counts as the position it will take, matching setClean().
    if (m_state == State::Idle && !m_open.actions.empty())
        return m_cleanIndex == position() + 1;
    return m_cleanIndex == position();
}

int UndoManager::changeCount() const
{
    const int pending = (m_state == State::Idle && !m_open.actions.empty()) ? 1 : 0;
    // Saved at position 2, with 3 steps closed and one open, this gives 3 + 1 - 2 = 2; undoing
    // past the saved position makes it negative.
    return position() + pending - m_cleanIndex;
}

void UndoManager::notify()
{
    if (m_stateChanged)
        m_stateChanged();
}

} // namespace registers
