#pragma once

#include "documentwindow.h"

#include <QHash>
#include <QObject>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

namespace registers {

class ApplicationController;
class DocumentToolbar;

// The window's commands: its actions with their shortcuts, the menu bar that shows them, and
// their enabling, which follows the document, the table's selection and the clipboard.
class DocumentActions : public QObject
{
    Q_OBJECT

public:
    using Command = DocumentWindow::Command;

    DocumentActions(DocumentWindow &window, ApplicationController &controller);

    QAction *action(Command command) const { return m_actions.value(int(command)); }
    // The toolbar's items and its menu reach the same commands.
    void connectToolbar(QToolBar *bar, DocumentToolbar *toolbar);
    void makeMenus(QMenuBar *bar);
    // Brings every command's enabled state up to the document's; fileChangedOnDisk tells what
    // the last look at the file found, so that no look is needed here.
    void updateStates(bool fileChangedOnDisk);

private:
    void makeActions();
    void rebuildWindowMenu();
    void rebuildRecentMenu();
    void updateUndoTitles();

    DocumentWindow &m_window;
    ApplicationController &m_controller;
    QHash<int, QAction *> m_actions;
    QMenu *m_windowMenu = nullptr;
    QMenu *m_recentMenu = nullptr;
};

} // namespace registers
