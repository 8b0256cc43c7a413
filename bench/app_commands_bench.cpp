// The everyday commands of a window on a large register, as a user gives them, one scenario per
// process on a freshly opened window (the first run is the one a user meets):
//
//   select-all     Ctrl+A in the cards table
//   delete-all     Select All, Delete card, then Undo and Redo of that delete
//   delete-half    the search field narrowed to about half the cards ("ma"), Select All, Delete
//                  card, Undo, Redo
//   inspector-set  the drawer open, Select All, a new value typed in the inspector's value cell
//                  of a key (City), then Undo
//   inspector-key  the same, renaming the key (Notes) in the inspector's key cell, then Undo
//   inspector-set-only, inspector-key-only  the same without the Undo
//   delete-all-undone, delete-half-undone  the deletes without the Redo
//   copy-paste-new Select All, Copy, New (an empty window), Paste there
//   copy-paste-same Select All, Copy, Paste into the same window
//   add-card       New card (the new row, being edited)
//   edit-filtered  the search field narrowed ("ma"), a header sort by Last name, then one cell
//                  typed and Return
//   revert         one cell changed, Revert to Saved, answered Revert
//   close          one cell changed, Close, answered Don't Save, to the window's deletion
//
// Every figure runs from the event (a key, a menu command, a button of an alert) to the end of
// the repaint it caused. Beside each: the peak resident memory so far and the resident memory
// after it. The file is opened where it lies and never written.
//
//   app_commands_bench FILE SCENARIO [--save-to PATH]
//
// --save-to writes the register of the last window opened to PATH after the scenario (not
// timed), and each form on the clipboard to PATH.N (N in the order of its formats), so that
// what two builds leave after the same steps can be compared.
// Prints one line of JSON. It runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "documentwindow.h"
#include "inspectorpanel.h"

#include "document/registerdocument.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "appbenchsupport.h"
#include "benchsupport.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

using namespace registers;
using namespace registers::bench;
using Command = DocumentWindow::Command;

namespace {

std::string g_figures;

void idle(double ms)
{
    const Clock::time_point start = Clock::now();
    while (millisecondsSince(start) < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Counts the paints of the window's widgets: a command's figure ends with the repaint it caused.
class WindowPaints
{
public:
    explicit WindowPaints(DocumentWindow *window) { watch(window); }
    void watch(DocumentWindow *window)
    {
        window->cardsTable()->viewport()->installEventFilter(&m_counter);
        if (window->inspector())
            for (QWidget *child : window->inspector()->findChildren<QWidget *>())
                child->installEventFilter(&m_counter);
    }
    int paints() const { return m_counter.paints; }

private:
    PaintCounter m_counter;
};

// The deferred work of the event and the repaints it caused, as the event loop would run them,
// until nothing is left to do; answers the time from `start` to the last repaint (or to the
// end of the work when nothing was repainted).
double settle(const WindowPaints &paints, Clock::time_point start)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    int seen = paints.paints();
    std::optional<Clock::time_point> lastPaint;
    Clock::time_point lastWork = Clock::now();
    for (int quiet = 0; quiet < 3;) {
        const bool busy = dispatcher->processEvents(QEventLoop::AllEvents);
        if (paints.paints() != seen) {
            seen = paints.paints();
            lastPaint = Clock::now();
        }
        if (busy) {
            quiet = 0;
            lastWork = Clock::now();
        } else {
            ++quiet;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return std::chrono::duration<double, std::milli>(lastPaint.value_or(lastWork) - start).count();
}

void record(const char *name, double ms)
{
    char text[160];
    std::snprintf(text, sizeof text, "\"%s_ms\":%.1f,\"%s_peak_mib\":%.1f,\"%s_rss_mib\":%.1f,", name, ms, name,
                  statusMiB("VmHWM"), name, statusMiB("VmRSS"));
    g_figures += text;
}

void recordCount(const char *name, long long value)
{
    g_figures += "\"" + std::string(name) + "\":" + std::to_string(value) + ",";
}

// Times one event: `event` gives it, and the figure ends with the repaint it caused.
template<typename Event>
double timed(const WindowPaints &paints, const char *name, Event event)
{
    const Clock::time_point start = Clock::now();
    event();
    const double ms = settle(paints, start);
    record(name, ms);
    return ms;
}

void trigger(DocumentWindow *window, Command command)
{
    window->action(command)->trigger();
}

void typeFilter(DocumentWindow *window, const WindowPaints &paints, const QString &text)
{
    QLineEdit *search = window->documentToolbar()->searchField();
    search->setFocus();
    for (const QChar letter : text) {
        QTest::keyClicks(search, QString(letter));
        settle(paints, Clock::now());
    }
    recordCount("visible_after_filter", window->cardsModel()->rowCount());
}

void selectAll(DocumentWindow *window)
{
    window->cardsTable()->setFocus();
    QTest::keyClick(window->cardsTable(), Qt::Key_A, Qt::ControlModifier);
}

int sectionOfTitle(DocumentWindow *window, const QString &title)
{
    QAbstractItemModel *model = window->cardsTable()->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title)
            return c;
    }
    return -1;
}

// A cell of a table edited as the user does: the cell made current, F2, the text, each with
// the event loop's turn between them; answers the editor, for the Return that ends the edit.
QWidget *typeIntoCell(const WindowPaints &paints, QTableView *table, const QModelIndex &index, const QString &text)
{
    table->setFocus();
    table->scrollTo(index);
    table->setCurrentIndex(index);
    settle(paints, Clock::now());
    QTest::keyClick(table, Qt::Key_F2);
    settle(paints, Clock::now());
    QWidget *editor = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->selectAll();
    QTest::keyClicks(editor, text);
    settle(paints, Clock::now());
    return editor;
}

void pressReturn(QWidget *editor)
{
    QTest::keyClick(editor, Qt::Key_Return);
}

// Answers the next alert with the button; *clicked is when the button was pressed.
void answerNextAlert(QMessageBox::StandardButton button, std::optional<Clock::time_point> *clicked)
{
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, button, clicked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->button(button))
            return;
        timer->stop();
        timer->deleteLater();
        *clicked = Clock::now();
        box->button(button)->click();
    });
    timer->start();
}

void changeOneCell(DocumentWindow *window, const WindowPaints &paints)
{
    const int column = sectionOfTitle(window, QStringLiteral("City"));
    pressReturn(
        typeIntoCell(paints, window->cardsTable(), window->cardsModel()->index(0, column), QStringLiteral("Gdansk")));
    settle(paints, Clock::now());
}

int inspectorRowOf(DocumentWindow *window, const QString &key)
{
    return int(window->document().usedKeys().indexOf(key));
}

void usage()
{
    std::fprintf(stderr, "usage: app_commands_bench FILE SCENARIO [--save-to PATH]\n");
}

} // namespace

int main(int argc, char **argv)
{
    const IsolatedAppEnvironment environment;
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3 && !(args.size() == 5 && args.at(3) == QLatin1String("--save-to"))) {
        usage();
        return 2;
    }
    const QString file = args.at(1);
    const QString scenario = args.at(2);
    const QString saveTo = args.size() == 5 ? args.at(4) : QString();

    ApplicationController controller;
    const Clock::time_point openStart = Clock::now();
    DocumentWindow *window = controller.openFile(file);
    if (!window) {
        std::fprintf(stderr, "app_commands_bench: %s could not be opened\n", qPrintable(file));
        return 1;
    }
    window->resize(1400, 800);
    window->show();
    window->activateWindow();
    WindowPaints paints(window);
    for (int i = 0; i < 4000 && (paints.paints() == 0 || window->cardsModel()->rowCount() == 0); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    record("open", millisecondsSince(openStart));
    RegisterDocument &doc = window->document();
    recordCount("cards", doc.cardsRegister()->count());
    // As a user reading the first rows would: work that the window starts after opening runs now.
    idle(1500);
    record("idle", 0);

    const auto cards = [&doc] { return (long long)doc.cardsRegister()->count(); };
    const auto deleteUndoRedo = [&](bool redo) {
        timed(paints, "select_all", [&] { selectAll(window); });
        recordCount("selected", doc.selectedCards().size());
        timed(paints, "delete", [&] { trigger(window, Command::DeleteCard); });
        recordCount("cards_after_delete", cards());
        timed(paints, "undo", [&] { trigger(window, Command::Undo); });
        recordCount("cards_after_undo", cards());
        if (!redo)
            return;
        timed(paints, "redo", [&] { trigger(window, Command::Redo); });
        recordCount("cards_after_redo", cards());
    };
    const auto inspectorEdit = [&](const QString &key, int column, const QString &text, bool undo) {
        timed(paints, "open_drawer", [&] { trigger(window, Command::ToggleInspector); });
        paints.watch(window);
        timed(paints, "select_all", [&] { selectAll(window); });
        recordCount("selected", doc.selectedCards().size());
        QTableView *table = window->inspector()->table();
        const int row = inspectorRowOf(window, key);
        if (row < 0)
            return;
        QWidget *editor = typeIntoCell(paints, table, table->model()->index(row, column), text);
        timed(paints, "inspector_edit", [&] { pressReturn(editor); });
        // What the edit did, to check that it was done and undone.
        const auto holding = [&] {
            return (long long)doc.usedKeys().contains(text)
                + (long long)(doc.cardsRegister()->cards().last()->value(key).toText() == text) * 2;
        };
        recordCount("edited", holding());
        if (!undo)
            return;
        timed(paints, "undo", [&] { trigger(window, Command::Undo); });
        recordCount("edited_after_undo", holding());
    };

    if (scenario == QLatin1String("select-all")) {
        timed(paints, "select_all", [&] { selectAll(window); });
        recordCount("selected", doc.selectedCards().size());
    } else if (scenario.startsWith(QLatin1String("delete-all"))) {
        deleteUndoRedo(!scenario.endsWith(QLatin1String("-undone")));
    } else if (scenario.startsWith(QLatin1String("delete-half"))) {
        typeFilter(window, paints, QStringLiteral("ma"));
        deleteUndoRedo(!scenario.endsWith(QLatin1String("-undone")));
    } else if (scenario.startsWith(QLatin1String("inspector-set"))) {
        inspectorEdit(QStringLiteral("City"), 1, QStringLiteral("Gdansk"), !scenario.endsWith(QLatin1String("-only")));
    } else if (scenario.startsWith(QLatin1String("inspector-key"))) {
        inspectorEdit(QStringLiteral("Notes"), 0, QStringLiteral("Remarks"),
                      !scenario.endsWith(QLatin1String("-only")));
    } else if (scenario == QLatin1String("copy-paste-new") || scenario == QLatin1String("copy-paste-same")) {
        timed(paints, "select_all", [&] { selectAll(window); });
        timed(paints, "copy", [&] { trigger(window, Command::Copy); });
        DocumentWindow *target = window;
        if (scenario == QLatin1String("copy-paste-new")) {
            timed(paints, "new_window", [&] { target = controller.newDocument(); });
            target->resize(1400, 800);
            target->show();
            target->activateWindow();
            paints.watch(target);
            idle(200);
        }
        timed(paints, "paste", [&] { trigger(target, Command::Paste); });
        recordCount("cards_in_target", target->document().cardsRegister()->count());
        if (target != window)
            target->document().undoManager().setClean();
    } else if (scenario == QLatin1String("add-card")) {
        timed(paints, "add_card", [&] { trigger(window, Command::NewCard); });
        recordCount("cards_after_add", cards());
    } else if (scenario == QLatin1String("edit-filtered")) {
        typeFilter(window, paints, QStringLiteral("ma"));
        const int section = sectionOfTitle(window, QStringLiteral("Last name"));
        QHeaderView *header = window->cardsTable()->horizontalHeader();
        for (int click = 0; click < 2; ++click) {
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
            settle(paints, Clock::now());
        }
        const int column = sectionOfTitle(window, QStringLiteral("City"));
        QWidget *editor = typeIntoCell(paints, window->cardsTable(), window->cardsModel()->index(0, column),
                                       QStringLiteral("Gdansk"));
        timed(paints, "edit_cell", [&] { pressReturn(editor); });
        recordCount("edited",
                    window->cardsModel()->index(0, column).data().toString() == QStringLiteral("Gdansk")
                        || window->document().isEdited());
        recordCount("visible_after_edit", window->cardsModel()->rowCount());
    } else if (scenario == QLatin1String("revert")) {
        changeOneCell(window, paints);
        std::optional<Clock::time_point> clicked;
        answerNextAlert(QMessageBox::Yes, &clicked);
        trigger(window, Command::Revert);
        const double ms = settle(paints, clicked.value_or(Clock::now()));
        record("revert", clicked ? ms : -1);
        recordCount("cards_after_revert", cards());
    } else if (scenario == QLatin1String("close")) {
        changeOneCell(window, paints);
        std::optional<Clock::time_point> clicked;
        answerNextAlert(QMessageBox::Discard, &clicked);
        QPointer<DocumentWindow> watched(window);
        trigger(window, Command::Close);
        for (int i = 0; i < 20000 && watched; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        record("close", clicked ? millisecondsSince(*clicked) : -1);
        recordCount("closed", watched ? 0 : 1);
    } else {
        usage();
        return 2;
    }

    if (!saveTo.isEmpty()) {
        QString error;
        DocumentWindow *first = controller.windows().isEmpty() ? nullptr : controller.windows().last();
        if (!first || !first->document().writeToFile(saveTo, &error, SaveOperation::SaveTo)) {
            std::fprintf(stderr, "app_commands_bench: not saved to %s: %s\n", qPrintable(saveTo), qPrintable(error));
            return 1;
        }
        if (const QMimeData *clipboard = QApplication::clipboard()->mimeData()) {
            const QStringList formats = clipboard->formats();
            for (qsizetype i = 0; i < formats.size(); ++i) {
                QFile out(saveTo + QLatin1Char('.') + QString::number(i));
                if (!out.open(QIODevice::WriteOnly) || out.write(clipboard->data(formats.at(i))) < 0)
                    return 1;
            }
        }
    }
    std::printf("{\"scenario\":\"%s\",%s\"end\":0}\n", qPrintable(scenario), g_figures.c_str());
    std::fflush(stdout);
    // Tearing down a million cards is not what is measured.
    std::_Exit(0);
}
