// Columns as the user changes them in the window: dragging a header to another place or to
// another width, a column font, and the user's formats changed in the preferences. Each
// change is the document's, so the screen, the file and Undo agree.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardsheaderview.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"
#include "preferencesdialog.h"

#include "model/plistxml.h"
#include "views/settings.h"
#include "views/valueformats.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFontDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

namespace {

// Converts the UTF-8 literals to a QStringList, so an expected order can be compared directly with
// the results of documentOrder, shownOrder and savedOrder.
QStringList names(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *n : list)
        out.append(QString::fromUtf8(n));
    return out;
}

// Gives identifiers, while shownOrder gives titles. Tests compare both with the same list, which
// works only while each sample column's title equals its identifier.
QStringList documentOrder(const RegisterDocument &doc)
{
    QStringList ids;
    for (const ColumnPtr &column : doc.columns())
        ids.append(column->identifier());
    return ids;
}

// The titles as the header shows them, left to right.
QStringList shownOrder(const QHeaderView *header)
{
    QStringList titles;
    for (int v = 0; v < header->count(); ++v)
        titles.append(header->model()->headerData(header->logicalIndex(v), Qt::Horizontal).toString());
    return titles;
}

// True when no section is displaced inside the header itself. A move has to end up in the
// document's column order; if the header also kept its own permutation, the column would appear
// moved twice, and logical indexes would no longer match positions in doc.columns().
bool headerMapsOneToOne(const QHeaderView *header)
{
    for (int v = 0; v < header->count(); ++v)
        if (header->logicalIndex(v) != v)
            return false;
    return true;
}

// Reads the file from disk rather than asking the document, so it shows what was really written. A
// file that can't be opened, or whose top value is not a dictionary, gives an empty list; callers
// therefore check the size before using at().
QList<PlistValue> savedColumnRecords(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const PlistValue top = PlistXml::read(file.readAll()).value;
    if (!top.isDict())
        return {};
    return top.toDict().value(QStringLiteral("columns")).toArray();
}

// Follows the order of the records in the file, which is the column order a save has stored.
QStringList savedOrder(const QString &path)
{
    QStringList ids;
    for (const PlistValue &record : savedColumnRecords(path))
        ids.append(record.toDict().value(QStringLiteral("identifier")).toText());
    return ids;
}

// Presses at one point of the header, moves in steps to another and releases there, as a hand
// does: the header only starts a move or a resize after the mouse has travelled a little.
void dragHeader(QHeaderView *header, QPoint from, QPoint to)
{
    QWidget *viewport = header->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on the target: for a drag
        // of 60 pixels, step 1 is at about 8 and step 8 at 480 / 8 = 60.
        const QPoint at = from + (to - from) * i / steps;
        // The event has no button of its own but reports the left one as held. Without that the
        // header would take the move for hovering and not for a drag.
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

// Takes a logical index and returns viewport coordinates, as dragHeader expects. A section
// starting at 100 and 80 wide gives x = 140.
QPoint sectionCenter(const QHeaderView *header, int logical)
{
    return QPoint(header->sectionViewportPosition(logical) + header->sectionSize(logical) / 2, header->height() / 2);
}

// Answers the next message boxes that open with the first of the given buttons they have.
void answerMessageBoxes(int count)
{
    // The timer has to be set before the call that opens the box, because a modal box runs its own
    // event loop and the caller is stuck until it closes. The lambda then fires inside that loop.
    QTimer::singleShot(50, [count] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->isVisible())
                continue;
            // Yes comes first, so a question is agreed to; a box without Yes is dismissed with Ok.
            // button() returns null for a button the box doesn't have.
            for (QMessageBox::StandardButton b : {QMessageBox::Yes, QMessageBox::Ok}) {
                if (QAbstractButton *button = box->button(b)) {
                    button->click();
                    break;
                }
            }
            // One box is answered per firing. With a count of 2, the first click closes the
            // question and the new timer waits for the box that follows.
            if (count > 1)
                answerMessageBoxes(count - 1);
            return;
        }
        // The count is unchanged here, so waiting does not use up an answer. It must not exceed
        // the number of boxes that will open, since the polling goes on until each one has been
        // seen.
        answerMessageBoxes(count); // not open yet
    });
}

} // namespace

// Each test slot gets a fresh controller from init and has its windows closed by cleanup, so no
// slot depends on another's document or undo history.
class ColumnsTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls initMain before it creates the application object, so the settings are
    // isolated before anything can read them.
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;
    // Shared by all the slots, so each one uses a file name of its own. The directory goes away
    // with the test object.
    QTemporaryDir m_dir;

    // Runs the event loop briefly, so that queued and delayed work is done before the next check.
    static void settle() { QTest::qWait(20); }

    // A window on the sample register (Name, City, Amount) saved in a file of its own.
    DocumentWindow *openSavedWindow(const QString &name, std::unique_ptr<RegisterDocument> doc = {})
    {
        // Without a document of the caller's, the sample register is used.
        if (!doc)
            doc = sampleDocument();
        const QString path = m_dir.filePath(name);
        QString error;
        // The document is written while this function still owns it; after the move below, doc is
        // empty. A failed write only warns here, and the test goes on.
        if (!doc->writeToFile(path, &error))
            qWarning("could not write %s: %s", qPrintable(path), qPrintable(error));
        DocumentWindow *window = openTestWindow(*m_controller, std::move(doc));
        // Drags use viewport coordinates, so the window gets a known size before any section
        // positions are read.
        window->resize(900, 400);
        settle();
        return window;
    }

private slots:
    void init() { m_controller = freshController(); }
    void cleanup() { closeTestWindows(m_controller); }

    void draggingAHeaderMovesThatColumnInTheDocument()
    {
        DocumentWindow *window = openSavedWindow(QStringLiteral("move.register"));
        RegisterDocument &doc = window->document();
        QHeaderView *header = window->cardsTable()->horizontalHeader();
        QCOMPARE(shownOrder(header), (names({"Name", "City", "Amount"})));
        QVERIFY(!window->isWindowModified());
        QVERIFY(!window->action(Command::Save)->isEnabled());

        // Name is taken past City and dropped over Amount's left half.
        const QPoint to(header->sectionViewportPosition(2) + 10, header->height() / 2);
        dragHeader(header, sectionCenter(header, 0), to);
        settle();

        // A drop on the left half of Amount counts as in front of it, so Name goes from place 0 to
        // place 1. On the right half it would have gone last.
        const QStringList moved = names({"City", "Name", "Amount"});
        QCOMPARE(documentOrder(doc), moved);
        QVERIFY(headerMapsOneToOne(header));
        QCOMPARE(shownOrder(header), moved);
        // The cells under each header are that column's.
        const QAbstractItemModel *model = window->cardsTable()->model();
        // Row 0 has to follow the new order too: the name is now in column 1 and the city in
        // column 0.
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("Smith"));
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Berlin"));
        // Widths went with their columns.
        for (int i = 0; i < doc.columns().size(); ++i)
            QCOMPARE(header->sectionSize(i), int(std::lround(doc.columns().at(i)->width())));

        QVERIFY(window->isWindowModified());
        QVERIFY(window->action(Command::Save)->isEnabled());
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Move column"));

        QVERIFY(window->save());
        QCOMPARE(savedOrder(doc.fileName()), moved);
        QVERIFY(!window->isWindowModified());

        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(documentOrder(doc), (names({"Name", "City", "Amount"})));
        QCOMPARE(shownOrder(header), (names({"Name", "City", "Amount"})));
        QVERIFY(headerMapsOneToOne(header));
        // Saving marked the moved order as the clean state. Undo steps away from it, so the window
        // counts as modified, and Redo returns to it and clears the mark.
        QVERIFY(window->isWindowModified());
        window->action(Command::Redo)->trigger();
        settle();
        QCOMPARE(shownOrder(header), moved);
        QVERIFY(!window->isWindowModified());

        // A second drag, leftwards this time, starts from the order the document has.
        dragHeader(header, sectionCenter(header, 2),
                   QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
        settle();
        // Section 2 is Amount, and dropping it 5 pixels into the first section puts it in front of
        // City.
        QCOMPARE(documentOrder(doc), (names({"Amount", "City", "Name"})));
        QCOMPARE(shownOrder(header), (names({"Amount", "City", "Name"})));
        QVERIFY(headerMapsOneToOne(header));
    }

    void draggingAHeaderEdgeIsOneResizeStep()
    {
        DocumentWindow *window = openSavedWindow(QStringLiteral("width.register"));
        RegisterDocument &doc = window->document();
        QHeaderView *header = window->cardsTable()->horizontalHeader();
        const ColumnPtr name = doc.columns().at(0);
        const int before = header->sectionSize(0);
        QCOMPARE(before, int(std::lround(name->width())));

        // The last pixel that belongs to section 0, close enough to the border for the header to
        // start a resize instead of a move. A section at 0 that is 100 wide gives 99.
        const QPoint edge(header->sectionViewportPosition(0) + before - 1, header->height() / 2);
        dragHeader(header, edge, edge + QPoint(60, 0));
        settle();

        QCOMPARE(header->sectionSize(0), before + 60);
        // The document keeps the width as a real number and the header as whole pixels, hence the
        // rounding.
        QCOMPARE(int(std::lround(name->width())), before + 60);
        QVERIFY(window->isWindowModified());
        QVERIFY(window->action(Command::Save)->isEnabled());
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Resize column"));

        // The whole drag, mouse move by mouse move, is one step.
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(int(std::lround(name->width())), before);
        QCOMPARE(header->sectionSize(0), before);
        QVERIFY(!window->isWindowModified());
        // dragHeader sends eight moves. Had each been recorded on its own, steps would still be
        // left after a single Undo.
        QVERIFY(!doc.undoManager().canUndo());

        window->action(Command::Redo)->trigger();
        settle();
        QCOMPARE(header->sectionSize(0), before + 60);
        QVERIFY(window->save());
        const QList<PlistValue> records = savedColumnRecords(doc.fileName());
        QCOMPARE(records.size(), 3);
        QCOMPARE(records.at(0).toDict().value(QStringLiteral("width")), PlistValue::integer(before + 60));
    }

    void changedFormatsInThePreferencesKeepTheColumnKinds()
    {
        auto source = sampleDocument();
        // As the controller makes its documents: they read the user's settings.
        source->setSettingsSource(m_controller->settingsSource());
        CardPtr card = source->visibleCards().first();
        // The values are set on the card under the same keys that the new columns are given below,
        // so those columns have something to show.
        source->setValue(PlistValue::date(PlistDate{1700000000}), QStringLiteral("Born"), card);
        source->setValue(PlistValue::real(12.5), QStringLiteral("Price"), card);
        source->newColumn(QStringLiteral("Born"), QStringLiteral("Born"), DateKind);
        source->newColumn(QStringLiteral("Price"), QStringLiteral("Price"), CurrencyKind);
        source->finishEvent();
        // Clears the steps made while preparing the document, so that canUndo() at the end speaks
        // only for the change of settings.
        source->undoManager().removeAllActions();
        DocumentWindow *window = openSavedWindow(QStringLiteral("formats.register"), std::move(source));
        RegisterDocument &doc = window->document();
        const QAbstractItemModel *model = window->cardsTable()->model();
        // The new columns come after Name, City and Amount, at 3 and 4.
        const QModelIndex born = model->index(0, 3);
        const QModelIndex price = model->index(0, 4);
        const QString bornBefore = born.data().toString();
        const QString priceBefore = price.data().toString();
        QVERIFY(!bornBefore.isEmpty());

        m_controller->showPreferences();
        // The dialog is looked up among the top-level widgets.
        PreferencesDialog *preferences = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<PreferencesDialog *>(w))
                preferences = p;
        QVERIFY(preferences && preferences->isVisible());
        preferences->activateWindow();
        // Keyboard focus takes effect only in an active window, so typing has to wait for this.
        QVERIFY(QTest::qWaitForWindowActive(preferences));
        // Selecting everything first makes the typed text replace the old format, and Return ends
        // the edit as a user would.
        const auto type = [](QLineEdit *field, const QString &text) {
            field->setFocus();
            field->selectAll();
            QTest::keyClicks(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        };
        type(preferences->field(InternationalSettings::dateFormatKey()), QStringLiteral("[%Y|%m|%d]"));
        type(preferences->field(InternationalSettings::positiveCurrencyFormatKey()), QStringLiteral("#,##0.00 EUR"));
        settle();
        QCOMPARE(m_controller->settings().international().dateFormat(), QStringLiteral("[%Y|%m|%d]"));

        // The table shows the new forms at once, and the columns stay what they were.
        QVERIFY(born.data().toString().startsWith(QLatin1Char('[')));
        QVERIFY(born.data().toString() != bornBefore);
        // The format asks for two decimals, so 12.5 becomes 12.50; the value is too small for a
        // thousands separator.
        QCOMPARE(price.data().toString(), QStringLiteral("12.50 EUR"));
        QVERIFY(price.data().toString() != priceBefore);
        QCOMPARE(ValueFormats::formatInColumn(*doc.columns().at(3)), int(DateKind));
        QCOMPARE(ValueFormats::formatInColumn(*doc.columns().at(4)), int(CurrencyKind));
        // Amount was not touched by either field and serves as the control.
        QCOMPARE(ValueFormats::formatInColumn(*doc.columns().at(2)), int(IntegerKind));
        // The user's settings are not the document's: nothing to save, nothing to undo.
        QVERIFY(!window->isWindowModified());
        QVERIFY(!doc.undoManager().canUndo());

        // Saved and opened again, the kinds are still there.
        doc.undoManager().setClean();
        QString error;
        QVERIFY2(doc.writeToFile(doc.fileName(), &error), qPrintable(error));
        const QList<PlistValue> records = savedColumnRecords(doc.fileName());
        QCOMPARE(records.size(), 5);
        // The kind is stored as a number under "format", separate from the user's format text.
        QCOMPARE(records.at(3).toDict().value(QStringLiteral("format")), PlistValue::integer(DateKind));
        QCOMPARE(records.at(4).toDict().value(QStringLiteral("format")), PlistValue::integer(CurrencyKind));
        preferences->close();
    }

    void undoingAFontChangeAfterAFailedRevertReachesTheNewTable()
    {
        DocumentWindow *window = openSavedWindow(QStringLiteral("font.register"));
        RegisterDocument &doc = window->document();
        const ColumnPtr name = doc.columns().at(0);
        // An empty name means the column has no font of its own, the state Undo must bring back.
        QVERIFY(name->fontName().isEmpty());

        window->chooseColumnFont(0);
        // The font dialog is open as the window's sheet when chooseColumnFont returns, so the test
        // can fill it in directly.
        auto *dialog = qobject_cast<QFontDialog *>(window->currentSheet());
        QVERIFY(dialog);
        QFont chosen(QStringLiteral("Courier"));
        chosen.setPointSizeF(19);
        dialog->setCurrentFont(chosen);
        dialog->accept();
        settle();
        QCOMPARE(name->fontSize(), 19.0);
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Change font"));
        QCOMPARE(window->cardsTable()->model()->index(0, 0).data(Qt::FontRole).value<QFont>().pointSizeF(), 19.0);

        // The file is gone: the revert asks, fails and says so; the window is built anew on the
        // same document.
        QVERIFY(QFile::remove(doc.fileName()));
        // Two answers: one for the question whether to revert, one for the message that it failed.
        answerMessageBoxes(2);
        window->revertToSaved();
        settle();
        // The failed revert leaves the column's font and the undo history as they were.
        QCOMPARE(name->fontSize(), 19.0);
        QVERIFY(doc.undoManager().canUndo());

        window->action(Command::Undo)->trigger();
        settle();
        QVERIFY(name->fontName().isEmpty());
        QCOMPARE(name->fontSize(), 0.0);
        // The table is fetched from the window again each time, because the one from before the
        // revert has been replaced. With no column font, the model returns no value at all for
        // FontRole.
        QVERIFY(!window->cardsTable()->model()->index(0, 0).data(Qt::FontRole).isValid());
        QCOMPARE(window->action(Command::Redo)->text(), QStringLiteral("Redo Change font"));
        window->action(Command::Redo)->trigger();
        settle();
        QCOMPARE(window->cardsTable()->model()->index(0, 0).data(Qt::FontRole).value<QFont>().pointSizeF(), 19.0);
    }
};

QTEST_MAIN(ColumnsTest)
#include "columns_test.moc"
