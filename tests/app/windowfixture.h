#pragma once

#include "appfixture.h"

#include "applicationcontroller.h"
#include "documentwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QTableView>
#include <QTest>

#include <memory>

namespace registers::test {

// A controller made afresh for each test, over emptied settings.
inline std::unique_ptr<ApplicationController> freshController()
{
    clearSettings();
    return std::make_unique<ApplicationController>();
}

// A window on the document, shown, with its first event finished.
inline DocumentWindow *openTestWindow(ApplicationController &controller, std::unique_ptr<RegisterDocument> doc)
{
    auto *window = new DocumentWindow(controller, std::move(doc));
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        qWarning("window not exposed");
    window->finishEvent();
    return window;
}

// A window on the document as above, made the active window, so that keys reach it.
inline DocumentWindow *openActiveTestWindow(ApplicationController &controller, std::unique_ptr<RegisterDocument> doc)
{
    DocumentWindow *window = openTestWindow(controller, std::move(doc));
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        qWarning("window not active");
    return window;
}

// A real click in the middle of a cell of the table, and a moment for the window to follow.
inline void clickTableCell(QTableView *table, int row, int column, Qt::KeyboardModifiers modifiers = {})
{
    QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers,
                      table->visualRect(table->model()->index(row, column)).center());
    QTest::qWait(20);
}

// The test's windows close without asking to save; then the controller goes.
inline void closeTestWindows(std::unique_ptr<ApplicationController> &controller)
{
    for (DocumentWindow *w : controller->windows())
        w->document().undoManager().setClean();
    controller.reset();
}

} // namespace registers::test
