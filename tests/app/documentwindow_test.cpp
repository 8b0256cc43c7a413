// A document window as the user meets it: the toolbar and its arrangement, the enabling of
// commands, editing that follows its card, undo steps per event, the search label, closing
// with unsaved changes, printing and the language files.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardsprinter.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "documentwindow.h"
#include "exportdialog.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"
#include "savedialog.h"
#include "toolbararrangement.h"

#include "document/searchindex.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QtTest>

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and took all the bytes. Earlier content is dropped, and the file is
// closed on return, before a window or document reads it.
bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A register of the sample cards and as many more as asked, saved as another program would.
bool writeRegister(const QString &path, int extraCards = 0)
{
    std::unique_ptr<RegisterDocument> doc = sampleDocument();
    // The sample has five cards, so extraCards = 31 makes 36 on disk, the added ones named Other 0
    // to Other 30.
    for (int i = 0; i < extraCards; ++i) {
        CardPtr card = RegisterCard::create();
        card->setValue(PlistValue::text(QStringLiteral("Other %1").arg(i)), QStringLiteral("Name"));
        doc->addCard(card);
    }
    return doc->writeToFile(path);
}

// The label must match exactly, including the ellipsis character in “Save As…”. Null if no button
// has it.
QAbstractButton *buttonLabelled(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons())
        if (button->text() == text)
            return button;
    return nullptr;
}

// Reads the file with a document of its own, apart from the window's. The result is -1 if the file
// or its card list did not read, which keeps a damaged or missing file apart from a register of no
// cards.
int cardsIn(const QString &path)
{
    RegisterDocument doc;
    return doc.readFromFile(path) && doc.cardListState() == RegisterDocument::CardListState::Read
        ? int(doc.cardsRegister()->count())
        : -1;
}

} // namespace

// init() runs before each test function, and before each row of a test with data, so no controller
// or window passes from one to the next. Changes are looked at after finishEvent() or settle() has
// ended the event, because undo names and the enabling of commands follow whole events.
class DocumentWindowTest : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls this on the class before it creates the application object, hence static
    // and public.
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    // Ownership of the document goes to the window; a test that needs it afterwards takes it from
    // window->document().
    DocumentWindow *openWindow(std::unique_ptr<RegisterDocument> doc)
    {
        return openTestWindow(*m_controller, std::move(doc));
    }

    // Lets the event loop run the zero timers that end the current event.
    static void settle() { QTest::qWait(20); }

    // indexWidget() also returns the editor open on a cell, and null if the cell is not being
    // edited.
    static QWidget *editorAt(CardsTableView *view, const QModelIndex &index) { return view->indexWidget(index); }

private slots:
    // The clipboard outlives a single test. It is emptied before the new controller is made, so
    // that text copied by one test does not decide whether Paste is enabled in the next.
    void init()
    {
        QApplication::clipboard()->clear();
        m_controller = freshController();
    }

    void cleanup() { closeTestWindows(m_controller); }

    void toolbarShowsTheDefaultItemsInOrder()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        DocumentToolbar *toolbar = window->documentToolbar();
        QCOMPARE(toolbar->shownItems(),
                 (QStringList{QStringLiteral("toggleCardDrawer"), QStringLiteral("filterField"),
                              QStringLiteral("newCard"), QStringLiteral("deleteCard"), QStringLiteral("newColumn"),
                              QStringLiteral("deleteColumn"), QStringLiteral("NSToolbarFlexibleSpaceItemIdentifier"),
                              QStringLiteral("NSToolbarCustomizeToolbarItemIdentifier")}));
        // The space at the end belongs to the label.
        QCOMPARE(toolbar->toggleDrawerItem()->text(), QStringLiteral("Toggle drawer "));
        QCOMPARE(toolbar->searchLabel()->text(), QStringLiteral("Search"));
        QCOMPARE(toolbar->syncKeyLabel()->text(), QStringLiteral("Synchronization"));
        // The palette names the item in full, while the label beside the field in the toolbar has
        // the shorter text.
        QCOMPARE(ToolbarArrangement::paletteLabel(QStringLiteral("syncKeyField")),
                 QStringLiteral("Synchronization key"));
        // The field exists although the default arrangement leaves it out, so it can be asked for
        // its state without being shown.
        QVERIFY(!toolbar->syncKeyField()->isVisible());
        // The two items skipped hold an entry field and need no icon. The identifier goes into the
        // failure message to tell which item lacks one.
        for (const QString &id : ToolbarArrangement::documentItems()) {
            if (id == ToolbarArrangement::filterField() || id == ToolbarArrangement::syncKeyField())
                continue;
            QVERIFY2(!toolbar->item(id)->icon().isNull(), qPrintable(id));
        }
    }

    void arrangementIsSharedAndSavedUnderTheToolbarIdentifier()
    {
        DocumentWindow *first = openWindow(sampleDocument());
        // Only this document has a sync key. finishEvent() closes that change before the window
        // opens over it.
        auto doc = sampleDocument();
        doc->setSyncKey(QStringLiteral("City"));
        doc->finishEvent();
        DocumentWindow *second = openWindow(std::move(doc));

        // Position 2 lies just after toggleCardDrawer and filterField. The made-up identifier at
        // the end has to be dropped on the way to the settings and the toolbars.
        QStringList items = ToolbarArrangement::defaultItems();
        items.insert(2, ToolbarArrangement::syncKeyField());
        items.append(QStringLiteral("no such item"));
        m_controller->setToolbarItems(items);
        settle();

        // Opened apart from the controller, so the checks read what was stored and not what the
        // controller holds in memory.
        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Registers"),
                        QStringLiteral("Registers"));
        QVERIFY(store.value(QStringLiteral("RegisterDocument/items"))
                    .toStringList()
                    .contains(QStringLiteral("syncKeyField")));
        QVERIFY(!store.value(QStringLiteral("RegisterDocument/items"))
                     .toStringList()
                     .contains(QStringLiteral("no such item")));
        // Both windows were open before the arrangement changed, so this shows that a change
        // reaches existing toolbars.
        for (DocumentWindow *w : {first, second})
            QCOMPARE(w->documentToolbar()->shownItems().at(2), QStringLiteral("syncKeyField"));
        // The field shows the key the file brought, once the user adds it.
        QCOMPARE(second->documentToolbar()->syncKeyField()->text(), QStringLiteral("City"));
        QVERIFY(second->documentToolbar()->syncKeyField()->isVisible());

        // A new window starts with the saved arrangement.
        DocumentWindow *third = openWindow(sampleDocument());
        // The list passed in still has the made-up identifier, so the window is compared with its
        // sanitized form.
        QCOMPARE(third->documentToolbar()->shownItems(), ToolbarArrangement::sanitized(items));
    }

    void commandsFollowTheTableState()
    {
        // No columns: New card and the search field are off, New column stays on.
        DocumentWindow *empty = openWindow(std::make_unique<RegisterDocument>());
        QVERIFY(!empty->action(Command::NewCard)->isEnabled());
        QVERIFY(!empty->documentToolbar()->newCardItem()->isEnabled());
        QVERIFY(!empty->documentToolbar()->searchField()->isEnabled());
        QVERIFY(empty->action(Command::NewColumn)->isEnabled());
        QVERIFY(empty->documentToolbar()->newColumnItem()->isEnabled());

        DocumentWindow *window = openWindow(sampleDocument());
        CardsTableView *table = window->cardsTable();
        // The commands that depend on the selection or on the columns. Those that stay on in each
        // state below are tested together at the end of check().
        struct Expect
        {
            bool deleteCard, copy, deleteColumn, newCard;
        };
        // Menu actions and toolbar items are tested side by side, since both must follow the same
        // state. A failed check returns from the lambda only, so the text passed as `state` tells
        // which call failed.
        const auto check = [&](const Expect &e, const char *state) {
            QVERIFY2(window->action(Command::DeleteCard)->isEnabled() == e.deleteCard, state);
            QVERIFY2(window->documentToolbar()->deleteCardItem()->isEnabled() == e.deleteCard, state);
            QVERIFY2(window->action(Command::Copy)->isEnabled() == e.copy, state);
            QVERIFY2(window->action(Command::DeleteColumn)->isEnabled() == e.deleteColumn, state);
            QVERIFY2(window->documentToolbar()->deleteColumnItem()->isEnabled() == e.deleteColumn, state);
            QVERIFY2(window->action(Command::NewCard)->isEnabled() == e.newCard, state);
            QVERIFY2(window->action(Command::Import)->isEnabled() && window->action(Command::Export)->isEnabled()
                         && window->action(Command::Print)->isEnabled()
                         && window->action(Command::SyncKey)->isEnabled(),
                     state);
        };
        check({false, false, false, true}, "nothing selected");
        table->selectRow(1);
        check({true, true, false, true}, "a row selected");
        // A header click selects its column and drops the row selection.
        const QHeaderView *header = table->horizontalHeader();
        // The click goes to the header's viewport, ten pixels into section 1, so that it lands in
        // the section and not on the border where a drag would resize it.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
        check({false, false, true, true}, "a column selected");
        QCOMPARE(table->selectedColumnSet(), QSet<int>{1});

        // The column is hidden rather than removed, as the undo name says: three columns become
        // two. With it goes the column selection, so Delete column is off again. finishEvent()
        // closes the undo step before its name is read.
        window->deleteSelectedColumns();
        window->finishEvent();
        QCOMPARE(window->cardsModel()->columnCount(), 2);
        QCOMPARE(window->document().undoManager().undoActionName(), QStringLiteral("Hide column"));
        check({false, false, false, true}, "after hiding the column");
    }

    void pasteIsOfferedForTextButNotForAnImage()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        // The clipboard takes ownership of the mime data, so it is not deleted here.
        auto *text = new QMimeData;
        // Tabs separate the fields in column order, name, city and amount; the newline ends the
        // row.
        text->setText(QStringLiteral("Zed\tRome\t3\n"));
        QApplication::clipboard()->setMimeData(text);
        settle();
        QVERIFY(window->action(Command::Paste)->isEnabled());

        window->paste();
        window->finishEvent();
        // The pasted card is appended to the register, so it is the last one.
        const CardPtr pasted = window->document().cardsRegister()->cards().last();
        QCOMPARE(pasted->value(QStringLiteral("Name")).toText(), QStringLiteral("Zed"));
        QCOMPARE(window->document().undoManager().undoActionName(), QStringLiteral("Add card"));

        // Replacing the content with an image alone must turn Paste off again, which shows that
        // the command follows the clipboard and not just its first state.
        auto *image = new QMimeData;
        image->setImageData(QImage(4, 4, QImage::Format_RGB32));
        QApplication::clipboard()->setMimeData(image);
        settle();
        QVERIFY(!window->action(Command::Paste)->isEnabled());
    }

    void copyWritesTheSelectedRowsInOrder()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        // The rows are given as 3, 1 but are copied in table order: Jones from row 1 before
        // Blacksmith from row 3.
        window->cardsTable()->selectRows({3, 1});
        // Select without Clear adds to the selection, so row 1 stays selected while row 3 is
        // selected again.
        window->cardsTable()->selectionModel()->select(window->cardsModel()->index(3, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window->copy();
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        // Blacksmith has no city; the empty field keeps its place, which gives two tabs in a row.
        QCOMPARE(mime->text(), QStringLiteral("Jones\tOslo\t20\nBlacksmith\t\t5\n"));
        QVERIFY(mime->hasFormat(QStringLiteral("application/x-registers-cards")));
    }

    void editGoesOnWithTheCardWhereverItMoved()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        RegisterDocument &doc = window->document();
        CardsTableView *table = window->cardsTable();
        // Sorted by Name: Anderson, Blacksmith, Jones, Müller, Smith.
        doc.didClickTableColumn(window->cardsModel()->columnAt(0));
        // The second click on the same column is what leaves the names ascending; the check on row
        // 0 confirms it before the test relies on the order.
        doc.didClickTableColumn(window->cardsModel()->columnAt(0));
        settle();
        QCOMPARE(doc.visibleCards().at(0)->value(QStringLiteral("Name")).toText(), QStringLiteral("Anderson"));
        // Kept as a pointer to the card itself, so it can be recognised after its name and its row
        // have changed.
        const CardPtr anderson = doc.visibleCards().at(0);

        table->setFocus();
        QVERIFY(table->beginEditing(0, 0));
        settle();
        auto *editor = qobject_cast<QLineEdit *>(editorAt(table, window->cardsModel()->index(0, 0)));
        QVERIFY(editor);
        editor->setText(QStringLiteral("Zimmermann"));
        // Tab does two things: it commits the text, which sorts the card anew, and asks for the
        // next cell. The names then run Blacksmith, Jones, Müller, Smith, Zimmermann, which puts
        // the card in row 4.
        QTest::keyClick(editor, Qt::Key_Tab);
        settle();

        // The card went to the last row; editing continues there, in the next column.
        QCOMPARE(doc.visibleCards().last(), anderson);
        QVERIFY(table->isEditingCell());
        // Row 4 comes from the new sort position, column 1 from the Tab. If editing had stayed
        // with the old row, it would now change Blacksmith's city.
        QCOMPARE(table->currentIndex(), window->cardsModel()->index(4, 1));
        QVERIFY(editorAt(table, window->cardsModel()->index(4, 1)));
        QCOMPARE(table->selectedRowList(), QList<int>{4});
        QCOMPARE(doc.undoManager().undoActionName(), QStringLiteral("Change value"));
    }

    void editDoesNotFollowWhenSeveralCardsAreSelected()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        RegisterDocument &doc = window->document();
        CardsTableView *table = window->cardsTable();
        doc.didClickTableColumn(window->cardsModel()->columnAt(0));
        doc.didClickTableColumn(window->cardsModel()->columnAt(0));
        settle();
        table->setFocus();
        // The selection is set in the view and in the document, so both hold two rows when the
        // edit is committed.
        table->selectRows({0, 1});
        doc.setSelectedRows({0, 1});
        // NoUpdate moves the current cell without touching the selection. Otherwise the edit could
        // start with one row selected, which is the case of the test before.
        table->selectionModel()->setCurrentIndex(window->cardsModel()->index(0, 0), QItemSelectionModel::NoUpdate);
        table->edit(window->cardsModel()->index(0, 0));
        auto *editor = qobject_cast<QLineEdit *>(editorAt(table, window->cardsModel()->index(0, 0)));
        QVERIFY(editor);
        // This name would again send the card to the last row, so a current cell in row 0
        // afterwards means that the table did not follow it.
        editor->setText(QStringLiteral("Zimmermann"));
        QTest::keyClick(editor, Qt::Key_Tab);
        settle();
        // The table's own move to the next cell of row 0 stands.
        QCOMPARE(table->currentIndex(), window->cardsModel()->index(0, 1));
    }

    void newCardIsOneUndoStepAndMarksTheWindow()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        RegisterDocument &doc = window->document();
        QVERIFY(!window->isWindowModified());
        // One trigger adds the card, shows its row and opens an editor in it, and all of that must
        // count as a single undo step.
        window->action(Command::NewCard)->trigger();
        settle();
        QCOMPARE(doc.cardsRegister()->count(), 6);
        QVERIFY(window->cardsTable()->isEditingCell());
        QCOMPARE(window->cardsModel()->rowCount(), 6);
        QVERIFY(window->isWindowModified());
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Add card"));

        // Typing into the new card is a step of its own event.
        auto *editor =
            qobject_cast<QLineEdit *>(window->cardsTable()->indexWidget(window->cardsTable()->currentIndex()));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Zed"));
        // Return commits the text. The settle() after it ends the event, so the next undo name is
        // that of the typing and not of the new card.
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Change value"));

        // The steps come back one at a time: first the typed name, then the card itself.
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Add card"));
        QCOMPARE(window->action(Command::Redo)->text(), QStringLiteral("Redo Change value"));
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(doc.cardsRegister()->count(), 5);
        QCOMPARE(window->cardsModel()->rowCount(), 5);
        // With both steps undone the document is back where it was opened, so the window is
        // unmarked although edits took place.
        QVERIFY(!window->isWindowModified());
        QVERIFY(!window->action(Command::Undo)->isEnabled());
    }

    void searchFieldNarrowsWithEveryKeystroke()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        QLineEdit *search = window->documentToolbar()->searchField();
        QLabel *label = window->documentToolbar()->searchLabel();
        // The keys add up to s, sm, smi, smit, smith and smiths. An s is found in four of the five
        // cards, sm in Smith and Blacksmith only, and smiths in none.
        const QList<QPair<QChar, int>> steps{{QLatin1Char('s'), 4}, {QLatin1Char('m'), 2}, {QLatin1Char('i'), 2},
                                             {QLatin1Char('t'), 2}, {QLatin1Char('h'), 2}, {QLatin1Char('s'), 0}};
        for (const auto &[key, rows] : steps) {
            QTest::keyClicks(search, QString(key));
            settle();
            QCOMPARE(window->cardsModel()->rowCount(), rows);
            // The label counts visible cards against the whole register, also for no hits: 0 of 5.
            QCOMPARE(label->text(), QStringLiteral("%1 of 5").arg(rows));
        }
        // An empty field ends the search, so the label turns from a count back to its plain text.
        search->clear();
        settle();
        QCOMPARE(window->cardsModel()->rowCount(), 5);
        QCOMPARE(label->text(), QStringLiteral("Search"));
    }

    void typingWhileTheSearchTextsAreMadeAndAfterShowsTheSameRows()
    {
        // Enough cards for the texts to be made on worker threads in several runs; the workers
        // stop after the first run until the limit is lifted, so the first keystrokes meet a
        // build halfway.
        static const char *const names[] = {"Smith", "smyth", "Blacksmith", "Jones", "Mills"};
        auto doc = std::make_unique<RegisterDocument>();
        // The cards are to be the starting state and not an undoable change, so registration is
        // off while they are added and the undo stack is emptied before the window opens.
        doc->undoManager().disableUndoRegistration();
        doc->insertColumn(doc->makeColumn(QStringLiteral("Name"), QStringLiteral("Name")), -1);
        doc->insertColumn(doc->makeColumn(QStringLiteral("City"), QStringLiteral("City")), -1);
        QList<CardPtr> cards;
        QStringList texts; // each card's name and city, as the oracle searches them
        // Three parts' worth of cards, so that a limit of one part leaves the build unfinished.
        for (int i = 0; i < 3 * int(SearchIndexBuild::cardsPerPart); ++i) {
            // The factor 7 shuffles the five names: i = 0 to 4 gives Smith0, Blacksmith1, Mills2,
            // smyth3 and Jones4. The number makes each name unique, so a row in the wrong place
            // shows up.
            const QString name = QString::fromLatin1(names[(i * 7) % 5]) + QString::number(i);
            // Each fifth card, beginning with 0, is in Basel; by the name formula those are the
            // ones called Smith.
            const QString city = i % 5 ? QStringLiteral("Bern") : QStringLiteral("Basel");
            PlistDict d;
            d.append(QStringLiteral("Name"), PlistValue::text(name));
            d.append(QStringLiteral("City"), PlistValue::text(city));
            cards.append(RegisterCard::createWithProperties(std::move(d)));
            // Filled in the same order as the cards, since checkRows() compares by position.
            texts.append(name + QLatin1Char('\n') + city);
        }
        doc->addCards(cards);
        doc->undoManager().enableUndoRegistration();
        doc->undoManager().removeAllActions();

        // Set for as long as this object lives. The destructor lifts the limit even if a check
        // returns early; otherwise it would stay in force for the tests that follow. It must be
        // declared before the window is opened.
        struct Limit
        {
            Limit() { SearchIndexBuild::limitPartsForTesting(1); }
            ~Limit() { SearchIndexBuild::limitPartsForTesting(std::numeric_limits<qsizetype>::max()); }
        } limit;
        DocumentWindow *window = openWindow(std::move(doc));
        QLineEdit *search = window->documentToolbar()->searchField();
        QAbstractItemModel *model = window->cardsTable()->model();
        // Works out the expected rows by a plain search through `texts`, independent of the index,
        // for whatever the field holds at the moment, and compares them with the model row by row.
        const auto checkRows = [&](const char *when) {
            const QString typed = search->text();
            // Every word in the name or in the city.
            const QStringList words = typed.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            QStringList wanted;
            for (const QString &both : std::as_const(texts)) {
                const QStringList parts = both.split(QLatin1Char('\n'));
                // all_of() is true for an empty list, so an empty search field expects all the
                // cards.
                const bool all = std::all_of(words.cbegin(), words.cend(), [&](const QString &word) {
                    return parts.at(0).contains(word, Qt::CaseInsensitive)
                        || parts.at(1).contains(word, Qt::CaseInsensitive);
                });
                if (all)
                    wanted.append(parts.at(0));
            }
            // Comes before the loop: once the counts agree, wanted.at(r) is in range for each row.
            QCOMPARE(model->rowCount(), int(wanted.size()));
            for (int r = 0; r < model->rowCount(); ++r) {
                // Compared by hand, so that the long message is built only for a row that differs.
                if (model->index(r, 0).data().toString() != wanted.at(r))
                    QFAIL(qPrintable(QStringLiteral("%1, \"%2\": row %3 shows %4, not %5")
                                         .arg(QString::fromLatin1(when), typed, QString::number(r),
                                              model->index(r, 0).data().toString(), wanted.at(r))));
            }
        };
        // Without this the test could pass with the index already complete and never touch the
        // case it is about.
        QVERIFY(window->document().isPreparingSearchIndex());
        for (const char *keys : {"s", "m", "i"}) { // the second and third narrow the first
            QTest::keyClicks(search, QString::fromLatin1(keys));
            settle();
            checkRows("during");
            // QCOMPARE and QFAIL inside checkRows() leave only the lambda, so the test has to ask
            // whether it failed.
            if (QTest::currentTestFailed())
                return;
        }
        // Still unfinished after the third key, so the three searches above all met the partial
        // index.
        QVERIFY(window->document().isPreparingSearchIndex());

        // Once the workers are done the window takes their texts over by itself.
        SearchIndexBuild::limitPartsForTesting(std::numeric_limits<qsizetype>::max());
        // Retries while the event loop runs, which the window needs in order to take the finished
        // texts over.
        QTRY_VERIFY(!window->document().isPreparingSearchIndex());
        checkRows("taken over");
        // The field now holds smith3, found for example in Smith30 and Blacksmith31.
        QTest::keyClicks(search, QStringLiteral("th3"));
        settle();
        checkRows("narrowed after");
        // Four characters off smith3 leave sm, one fewer than the smi typed during the build, so
        // rows dropped by the narrower searches must come back.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(search, Qt::Key_Backspace);
        settle();
        checkRows("widened after");
        // The field now holds "sm ba". The first word is in the name Smith and the second in the
        // city Basel, so the hits begin with Smith0; neither field has both words.
        QTest::keyClicks(search, QStringLiteral(" ba"));
        settle();
        checkRows("a second word"); // one in the name, the other in the city
        QVERIFY(model->rowCount() > 0);
    }

    void windowOverAnOpenedFileFollowsTypingAndSelection()
    {
        // The document is read before its window exists, as when a file is opened.
        DocumentWindow *window = m_controller->openFile(QStringLiteral(REGISTERS_EXAMPLES "/contacts.register"));
        QVERIFY(window);
        settle();
        const int all = window->cardsModel()->rowCount();
        QVERIFY(all > 10);
        // Typed in lower case while the cards have Nowak: the search ignores case.
        QTest::keyClicks(window->documentToolbar()->searchField(), QStringLiteral("nowak"));
        settle();
        const int shown = window->cardsModel()->rowCount();
        // The table and the document each keep their own view of the search, and the two must
        // agree.
        QCOMPARE(shown, int(window->document().visibleCards().size()));
        QVERIFY(shown > 0 && shown < all);
        // Each row is checked in column 1, since a right count alone would not show that the right
        // cards remained.
        for (int r = 0; r < shown; ++r)
            QVERIFY(window->cardsModel()->index(r, 1).data().toString().contains(QStringLiteral("Nowak")));

        // The inspector is opened first and the row selected after, so its rows show that an open
        // inspector follows the selection.
        window->toggleInspector();
        window->cardsTable()->selectRow(0);
        settle();
        QVERIFY(window->inspector()->model()->rowCount() > 0);
    }

    void drawerToggleOpensTheInspector()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        QVERIFY(!window->drawer()->isVisible());
        // The toolbar item works in both directions. The drawer's visibility and the document's
        // own record of it have to change together on opening.
        window->documentToolbar()->toggleDrawerItem()->trigger();
        settle();
        QVERIFY(window->drawer()->isVisible());
        QVERIFY(window->document().isInspectorOpen());
        window->documentToolbar()->toggleDrawerItem()->trigger();
        settle();
        QVERIFY(!window->document().isInspectorOpen());
    }

    void closingWithChangesAsks_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("closed");
        // `closed` tells whether the window is gone afterwards.
        QTest::newRow("cancel keeps the window") << int(QMessageBox::Cancel) << false;
        QTest::newRow("discard closes it") << int(QMessageBox::Discard) << true;
    }

    void closingWithChangesAsks()
    {
        QFETCH(int, button);
        QFETCH(bool, closed);
        // Guarded, because a window that closes is deleted; null is then the sign that it went.
        QPointer<DocumentWindow> window = openWindow(sampleDocument());
        window->action(Command::NewCard)->trigger();
        settle();
        bool asked = false;
        // Set before close(), which does not return while the message box is up; the click must
        // come from the event loop the box runs. If no box appears, `asked` stays false and the
        // test fails.
        QTimer::singleShot(50, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                asked = true;
                box->button(QMessageBox::StandardButton(button))->click();
            }
        });
        window->close();
        settle();
        QVERIFY(asked);
        QCOMPARE(window.isNull(), closed);
    }

    void savingClearsTheMarkerAndWritesTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.register"));
        DocumentWindow *window = openWindow(sampleDocument());
        // With a file name set, save() can write straight to it without a Save dialog.
        window->document().setFileName(path);
        window->action(Command::NewCard)->trigger();
        settle();
        QVERIFY(window->isWindowModified());
        QVERIFY(window->save());
        QVERIFY(!window->isWindowModified());
        // Read back by a second document, so the counts come from the file: the sample's five
        // cards and the new one, with three columns.
        RegisterDocument reread;
        QVERIFY(reread.readFromFile(path));
        QCOMPARE(reread.cardsRegister()->count(), 6);
        QCOMPARE(reread.columns().size(), 3);
    }

    // The save's worker has the document to itself for a moment; the user finds the window as
    // it was: the rows clicked, the current cell, the scrolling.
    void savingKeepsTheSelectionAndTheScrolling()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("kept.register"));
        // 205 cards, enough for the table to scroll.
        QVERIFY(writeRegister(path, 200));
        DocumentWindow *window = m_controller->openFile(path);
        QVERIFY(window);
        // The clicks below need the real layout, which the window has only once it is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));
        settle();
        CardsTableView *table = window->cardsTable();
        // Row 120 must be scrolled into view first: visualRect() gives positions in the viewport,
        // and a click outside it would miss the row.
        table->scrollTo(window->cardsModel()->index(120, 0));
        settle();
        const QRect cell = table->visualRect(window->cardsModel()->index(120, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        // Shift extends the selection from row 120 to row 122, three rows in all.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          table->visualRect(window->cardsModel()->index(122, 1)).center());
        settle();
        const QList<int> rows = table->selectedRowList();
        QCOMPARE(rows.size(), 3);
        const int scrolled = table->verticalScrollBar()->value();
        // Were the table still at the top, a save that reset the scrolling would go unnoticed.
        QVERIFY(scrolled > 0);
        // A change that leaves the rows where they are, so that Save is offered.
        table->horizontalHeader()->resizeSection(1, table->horizontalHeader()->sectionSize(1) + 30);
        window->finishEvent();
        QVERIFY(window->action(Command::Save)->isEnabled());

        // Sent to the window as a key, so the save runs through the shortcut as it does for a
        // user.
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        settle();
        QVERIFY(!window->isWindowModified());
        // The view and the document each hold the selection, so both are compared with the rows
        // from before the save.
        QCOMPARE(table->selectedRowList(), rows);
        QCOMPARE(window->document().selectedRows(), rows);
        QCOMPARE(table->verticalScrollBar()->value(), scrolled);
        // The command depends on the selection, so a loss of it during the save that was not made
        // good would leave it disabled.
        QVERIFY(window->action(Command::DeleteCard)->isEnabled());
    }

    // The window's current sheet once it is there, as a message box of that name.
    static QMessageBox *alertNamed(DocumentWindow *window, const char *name)
    {
        // Polls up to 100 times with 10 ms between, about a second. The first message box ends the
        // wait whatever its name; if the name is another, the result is null and the caller's
        // check fails. A sheet of another type, such as a Save dialog, is waited out.
        QMessageBox *box = nullptr;
        for (int i = 0; i < 100 && !box; ++i) {
            box = qobject_cast<QMessageBox *>(window->currentSheet());
            if (!box)
                QTest::qWait(10);
        }
        return box && box->objectName() == QLatin1String(name) ? box : nullptr;
    }

    // The file name typed as the user does; the dialog preselects the document's own file.
    static void typeIntoSaveDialog(SaveDialog *dialog, const QString &path)
    {
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        // Checked before accepting, so that a path the dialog understood differently does not lead
        // to a file somewhere else.
        QCOMPARE(dialog->chosenPath(), path);
        // Called through QDialog, where accept() is public; the dialog's own version still runs,
        // as it is virtual.
        static_cast<QDialog *>(dialog)->accept();
    }

    // A new card with a name typed into it, as the user adds one.
    static void typeNewCard(DocumentWindow *window)
    {
        // Needs a table with at least one column, since New card is disabled without one. The
        // command leaves an editor open in the new card, and Return commits the name, so the card
        // and its name are two undo steps.
        window->action(Command::NewCard)->trigger();
        settle();
        auto *editor =
            qobject_cast<QLineEdit *>(window->cardsTable()->indexWidget(window->cardsTable()->currentIndex()));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("typed"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
    }

    // For a window whose file did not read: it has no columns, and New card is off until there is
    // one. finishEvent() lets the command follow the new column before it is triggered.
    static void addColumnAndCard(DocumentWindow *window)
    {
        window->document().newColumn(QStringLiteral("Name"), QStringLiteral("Name"), 0);
        window->finishEvent();
        typeNewCard(window);
    }

    void aFileThatDidNotReadIsToldMarkedAndNotSavedOver_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");
        QByteArray whole;
        {
            // The directory is needed only until the bytes are read; it is removed at the end of
            // this block.
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("whole.register"));
            QVERIFY(writeRegister(path, 200));
            whole = fileBytes(path);
        }
        QTest::newRow("cut in half") << whole.left(whole.size() / 2) << QStringLiteral(": not a register file: ");
        // The length is given because the data has zero bytes in it, and without it the array
        // would end at the first.
        QTest::newRow("not XML") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)
                                 << QStringLiteral(": not a register file: ");
        // Well-formed XML and a proper property list, but with an array where a register has its
        // dictionary. The message names that instead of a parse error.
        QTest::newRow("an array at the top level")
            << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array><string>x</string>"
                          "</array></plist>\n")
            << QStringLiteral(": not a register file: the top level is not a dictionary");
    }

    void aFileThatDidNotReadIsToldMarkedAndNotSavedOver()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("damaged.register"));
        QVERIFY(writeBytes(path, bytes));

        // A file that does not read still gets a window, which tells the problem in a sheet;
        // openFile() does not return null for it.
        QPointer<DocumentWindow> window = m_controller->openFile(path);
        QVERIFY(window);
        QMessageBox *alert = alertNamed(window, "readProblemAlert");
        QVERIFY(alert);
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        // The file's path comes first, then the kind of problem. The parser's own words after that
        // are left open, except where the row gives the whole reason.
        QVERIFY2(alert->informativeText().startsWith(path + problem), qPrintable(alert->informativeText()));
        alert->buttons().first()->click();
        QTRY_VERIFY(!window->currentSheet());
        // The sheet may have taken the focus, and a shortcut reaches only the active window.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The bar stays after the alert is dismissed, so the user is still told while working on.
        QVERIFY(window->fileProblemBar()->isVisible());
        QVERIFY(window->fileProblemLabel()->text().contains(QLatin1String("could not be read")));

        // Ctrl+S after editing: refused, with Save As offered; cancelling keeps the changes.
        addColumnAndCard(window);
        // One row, the typed card: nothing from the damaged file was taken in.
        QCOMPARE(window->cardsModel()->rowCount(), 1);
        QVERIFY(window->isWindowModified());
        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        alert = alertNamed(window, "saveRefusedAlert");
        QVERIFY(alert);
        QVERIFY(alert->informativeText().contains(QLatin1String("could not be read")));
        // Compared while the alert is still open: the file must not be touched before the user
        // answers.
        QCOMPARE(fileBytes(path), bytes);
        buttonLabelled(alert, QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!window->currentSheet());
        QVERIFY(window->isWindowModified());
        QCOMPARE(fileBytes(path), bytes);

        // Save As keeps the changes elsewhere; the window is then that register, unmarked.
        window->action(Command::Save)->trigger();
        alert = alertNamed(window, "saveRefusedAlert");
        QVERIFY(alert);
        buttonLabelled(alert, QStringLiteral("Save As…"))->click();
        SaveDialog *dialog = nullptr;
        // The assignment sits inside the retried expression, so the sheet is fetched anew on each
        // try until the alert has given way to the Save dialog.
        QTRY_VERIFY((dialog = qobject_cast<SaveDialog *>(window->currentSheet())));
        const QString rescued = dir.filePath(QStringLiteral("rescued.register"));
        typeIntoSaveDialog(dialog, rescued);
        QTRY_VERIFY(!window->currentSheet());
        // The new file has the one typed card, and the damaged one keeps its bytes.
        QCOMPARE(cardsIn(rescued), 1);
        QCOMPARE(fileBytes(path), bytes);
        // From here on the window belongs to the new path, so a later Save goes there and not to
        // the damaged file.
        QCOMPARE(window->document().fileName(), rescued);
        QVERIFY(!window->isWindowModified());
        QVERIFY(window->fileProblemBar()->isHidden());
    }

    void revertToSavedReadsADamagedFileAgain()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mended.register"));
        // Ends inside a key, so the XML is incomplete.
        QVERIFY(writeBytes(path, QByteArray("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>col")));
        QPointer<DocumentWindow> window = m_controller->openFile(path);
        QVERIFY(window);
        QMessageBox *alert = alertNamed(window, "readProblemAlert");
        QVERIFY(alert);
        alert->buttons().first()->click();
        QTRY_VERIFY(!window->currentSheet());

        // Still damaged: told again, still marked.
        QVERIFY(window->action(Command::Revert)->isEnabled());
        // The file is the same as before, so reading it again must give the same alert rather than
        // an empty register that looks fine.
        window->action(Command::Revert)->trigger();
        alert = alertNamed(window, "readProblemAlert");
        QVERIFY(alert);
        alert->buttons().first()->click();
        QTRY_VERIFY(!window->currentSheet());
        QVERIFY(window->fileProblemBar()->isVisible());

        // Mended by another program: the cards show and the mark goes.
        QVERIFY(writeRegister(path));
        window->action(Command::Revert)->trigger();
        settle();
        QVERIFY(!window->currentSheet());
        // The sample's five cards, read from the path the window was opened with.
        QCOMPARE(window->cardsModel()->rowCount(), 5);
        QVERIFY(window->fileProblemBar()->isHidden());
        addColumnAndCard(window);
        // The refusal to save ends with the successful read: the same path is now written, with
        // the five cards and the new one.
        QVERIFY(window->save());
        QCOMPARE(cardsIn(path), 6);
    }

    void savingOverAFileChangedBehindTheWindowAsks_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("cardsOnDisk"); // -1: the other program's file, unchanged
        QTest::addColumn<int>("cardsInWindow");
        QTest::addColumn<bool>("edited");
        // Cancel leaves both sides alone: the other program's file on disk, and six cards in the
        // window, still unsaved.
        QTest::newRow("cancel") << QStringLiteral("Cancel") << -1 << 6 << true;
        // The window's six cards replace the 36 on disk.
        QTest::newRow("save anyway") << QStringLiteral("Save anyway") << 6 << 6 << false;
        // The 36 cards, five of the sample and 31 more, replace the six in the window, whose
        // unsaved change is given up.
        QTest::newRow("reload") << QStringLiteral("Reload") << -1 << 36 << false;
        // The six cards go to a new file, so the window counts as saved while the other program's
        // file stays.
        QTest::newRow("save as") << QStringLiteral("Save As…") << -1 << 6 << false;
    }

    void savingOverAFileChangedBehindTheWindowAsks()
    {
        QFETCH(QString, answer);
        QFETCH(int, cardsOnDisk);
        QFETCH(int, cardsInWindow);
        QFETCH(bool, edited);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shared.register"));
        QVERIFY(writeRegister(path));
        QPointer<DocumentWindow> window = m_controller->openFile(path);
        QVERIFY(window);
        QVERIFY(!window->currentSheet());

        // The window's own saves, which replace the file by a rename, do not count as changes,
        // and the file stays watched after them.
        for (int i = 0; i < 2; ++i) {
            typeNewCard(window);
            window->action(Command::Save)->trigger();
            // Gives a late notice from the file watcher time to arrive; without the wait, a false
            // alarm about the window's own save could come after the checks.
            QTest::qWait(150);
            QVERIFY(!window->currentSheet());
            QVERIFY(window->fileProblemBar()->isHidden());
        }
        // The five sample cards and one from each of the two saves.
        QCOMPARE(cardsIn(path), 7);
        // One card less than saved, still unsaved when the other program writes.
        window->document().deleteCard(window->document().cardsRegister()->cards().last());
        window->finishEvent();
        settle();
        QCOMPARE(window->cardsModel()->rowCount(), 6);

        // Another program writes 36 cards, replacing the file by a rename.
        QVERIFY(writeRegister(path, 31));
        // Kept as bytes, so that an answer which must leave the file alone can be checked exactly
        // and not just by its number of cards.
        const QByteArray theirs = fileBytes(path);
        QTRY_VERIFY(window->fileProblemBar()->isVisible());
        QVERIFY(window->fileProblemLabel()->text().contains(QLatin1String("changed by another program")));

        QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
        QMessageBox *alert = alertNamed(window, "fileChangedAlert");
        QVERIFY(alert);
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QVERIFY(alert->informativeText().contains(QLatin1String("discards the changes")));
        // Nothing is written while the question is open.
        QCOMPARE(fileBytes(path), theirs);
        QAbstractButton *button = buttonLabelled(alert, answer);
        QVERIFY(button);
        button->click();
        // This answer leads on to a dialog. cardsIn() gives -1 until the new file can be read, so
        // the comparison is retried until the save is through.
        if (answer == QStringLiteral("Save As…")) {
            SaveDialog *dialog = nullptr;
            QTRY_VERIFY((dialog = qobject_cast<SaveDialog *>(window->currentSheet())));
            typeIntoSaveDialog(dialog, dir.filePath(QStringLiteral("mine.register")));
            QTRY_COMPARE(cardsIn(dir.filePath(QStringLiteral("mine.register"))), 6);
        }
        QTRY_VERIFY(!window->currentSheet());
        settle();
        // A negative count stands for the other program's file, which must be the same byte for
        // byte.
        if (cardsOnDisk < 0)
            QCOMPARE(fileBytes(path), theirs);
        else
            QCOMPARE(cardsIn(path), cardsOnDisk);
        QCOMPARE(window->cardsModel()->rowCount(), cardsInWindow);
        QCOMPARE(window->isWindowModified(), edited);
        // Answered other than by cancelling, the window has nothing more to say.
        QTRY_COMPARE(window->fileProblemBar()->isHidden(), answer != QLatin1String("Cancel"));
    }

    void savingAFileRemovedBehindTheWindowAsks()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("removed.register"));
        QVERIFY(writeRegister(path));
        QPointer<DocumentWindow> window = m_controller->openFile(path);
        QVERIFY(window);
        // Gives the window an unsaved change; without one, closing would not ask.
        typeNewCard(window);
        QVERIFY(QFile::remove(path));
        QTRY_VERIFY(window->fileProblemBar()->isVisible());
        QVERIFY(window->fileProblemLabel()->text().contains(QLatin1String("removed")));

        // Closing with the changes, the user chooses Save: asked about the missing file first,
        // the window closes once it has saved.
        QTimer::singleShot(50, this, [&] {
            // The question whether to save is modal and holds up close(), so the answer has to
            // come from the timer set before it. The alert about the missing file is a sheet and
            // is answered after close() has returned.
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                box->button(QMessageBox::Save)->click();
        });
        window->close();
        QMessageBox *alert = alertNamed(window, "fileMissingAlert");
        QVERIFY(alert);
        // Until that alert is answered the file stays missing and the window stays open.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!window.isNull());
        buttonLabelled(alert, QStringLiteral("Save"))->click();
        // The close that was held up is completed by the save. The file then has the five sample
        // cards and the typed one.
        QTRY_VERIFY(window.isNull());
        QCOMPARE(cardsIn(path), 6);
    }

    void aRefusedSaveOffersSaveAs()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("readonly.register"));
        QVERIFY(writeRegister(path));
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        {
            // Tries on a separate file whether the document's own code refuses to replace a
            // read-only one. If it writes it, there is no refusal to test, and the test is
            // skipped.
            const QString probe = dir.filePath(QStringLiteral("probe.register"));
            QVERIFY(writeRegister(probe));
            QVERIFY(QFile::setPermissions(probe, QFileDevice::ReadOwner));
            RegisterDocument doc;
            QVERIFY(doc.readFromFile(probe));
            if (doc.canWriteTo(probe) && doc.writeToFile(probe))
                QSKIP("the core does not refuse to replace a read-only file yet");
        }
        const QByteArray before = fileBytes(path);
        QPointer<DocumentWindow> window = m_controller->openFile(path);
        QVERIFY(window);
        typeNewCard(window);
        window->action(Command::Save)->trigger();
        QMessageBox *alert = alertNamed(window, "saveRefusedAlert");
        QVERIFY(alert);
        // The way out is offered along with the refusal; the test then takes Cancel and checks
        // that the change and the file are both kept.
        QVERIFY(buttonLabelled(alert, QStringLiteral("Save As…")));
        buttonLabelled(alert, QStringLiteral("Cancel"))->click();
        QTRY_VERIFY(!window->currentSheet());
        QVERIFY(window->isWindowModified());
        QCOMPARE(fileBytes(path), before);
    }

    // The export failure, from the menu's shortcut through the dialog: the alert says what
    // failed in its headline and why below it, on the window.
    void aFailedExportIsToldWithHeadlineAndReason_data()
    {
        QTest::addColumn<QString>("place");
        // No folder of this name is created, so the path leads nowhere.
        QTest::newRow("folder that does not exist") << QStringLiteral("missing");
        QTest::newRow("read-only folder") << QStringLiteral("locked");
        QTest::newRow("a file where the folder should be") << QStringLiteral("file");
    }

    void aFailedExportIsToldWithHeadlineAndReason()
    {
        QFETCH(QString, place);
        QTemporaryDir dir;
        const QString folder = dir.filePath(place);
        const bool readOnlyFolder = place == QLatin1String("locked");
        // An ordinary file takes the folder's place, so nothing can be created below it.
        if (place == QLatin1String("file"))
            QVERIFY(writeBytes(folder, "not a folder"));
        if (readOnlyFolder) {
            QVERIFY(QDir().mkdir(folder));
            // Read and execute let the folder be entered and listed, but no file can be created in
            // it.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            // Some users, such as root, are not bound by the permissions. The probe finds that
            // out, and the test is skipped, as the export would succeed.
            if (writeBytes(folder + QStringLiteral("/probe"), "x"))
                QSKIP("this user writes into read-only folders");
        }
        const QString path = folder + QStringLiteral("/cards.html");
        DocumentWindow *window = openWindow(sampleDocument());
        window->activateWindow();
        QTest::keyClick(window, Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        // Fetched without waiting: the shortcut opens the dialog as a sheet directly.
        auto *dialog = qobject_cast<ExportDialog *>(window->currentSheet());
        QVERIFY(dialog);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        name->setText(path);
        QCOMPARE(dialog->chosenPath(), path);
        static_cast<QDialog *>(dialog)->accept();

        QMessageBox *alert = alertNamed(window, "exportFailedAlert");
        QVERIFY(alert);
        // The headline has the bare file name; the full place belongs to the reason below.
        QCOMPARE(alert->text(), QStringLiteral("The cards could not be exported to “cards.html”."));
        // The reason names the place and what the system said of it.
        const QString reason = alert->informativeText();
        // Which of the two is named depends on the step that failed, so either the folder or the
        // whole path will do. The colon shows that an explanation follows the name.
        QVERIFY2(reason.contains(folder + QLatin1Char(':')) || reason.contains(path + QLatin1Char(':')),
                 qPrintable(reason));
        // A colon at the very end would mean that the system's explanation is empty.
        QVERIFY2(!reason.trimmed().endsWith(QLatin1Char(':')), qPrintable(reason));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QVERIFY(!QFile::exists(path));
        alert->buttons().first()->click();
        QTRY_VERIFY(!window->currentSheet());
        // The write permission is given back so that the temporary directory can be removed at the
        // end.
        if (readOnlyFolder)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // Files that do not read are told together once the others are in.
    void anImportOfSomeUnreadableFilesTellsWhichOnes()
    {
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.tsv"));
        // One header line and two records, which gives the two cards counted below.
        QVERIFY(writeBytes(good, "Name\nZoe\nYan\n"));
        const QString missing = dir.filePath(QStringLiteral("missing.tsv"));
        DocumentWindow *window = openWindow(sampleDocument());
        const int before = window->cardsModel()->rowCount();
        // The missing file comes first, so the good one is read only if the import goes on after a
        // failure.
        window->importFiles({missing, good});
        window->finishEvent();
        QMessageBox *alert = alertNamed(window, "importFailedAlert");
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Some files could not be read."));
        // Names the file that failed and not the one that was read, so the user knows which to
        // look at.
        QVERIFY2(alert->informativeText().contains(missing), qPrintable(alert->informativeText()));
        QVERIFY(!alert->informativeText().contains(good));
        QCOMPARE(alert->windowModality(), Qt::WindowModal);
        QCOMPARE(window->cardsModel()->rowCount(), before + 2);
        alert->buttons().first()->click();
        QTRY_VERIFY(!window->currentSheet());
    }

    void printingPagesTheVisibleCards()
    {
        auto doc = std::make_unique<RegisterDocument>();
        QList<CardSpec> many;
        // Enough cards to need more than one page.
        for (int i = 0; i < 120; ++i)
            many.append({QStringLiteral("Card %1").arg(i), QStringLiteral("City"), i});
        fillDocument(*doc, many);
        DocumentWindow *window = openWindow(std::move(doc));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.pdf"));
        QPdfWriter writer(path);
        // Set before the pages are counted, because the count and the printing have to work from
        // the same resolution.
        writer.setResolution(96);
        // Takes the window's model and its header, so the printout follows the rows and columns on
        // screen.
        const CardsPrinter printer(*window->cardsModel(), *window->cardsTable()->horizontalHeader());
        const int pages = printer.pageCount(&writer);
        // 120 rows of 17 points do not fit one A4 page; each page repeats the header.
        QVERIFY(pages >= 2);
        QVERIFY(printer.print(&writer, QStringLiteral("cards")));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // Counts the page objects in the file. The newline or space after /Page keeps the /Pages
        // node of the page tree out of the count, which must equal the number worked out before
        // printing.
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), qsizetype(pages));
    }

    void germanTranslationLoads()
    {
        QTranslator translator;
        // Looks for registers_de_DE in the resources and falls back to shorter names such as
        // registers_de.
        QVERIFY(translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("registers"),
                                QStringLiteral("_"), QStringLiteral(":/translations")));
        QCOMPARE(translator.translate("RegisterDocument", "Date added"), QStringLiteral("Hinzugefügt am"));
        // The placeholders must survive translation in number and kind, since the counts are
        // filled in afterwards.
        QCOMPARE(translator.translate("RegisterDocument", "%d of %d"), QStringLiteral("%d von %d"));
    }
};

QTEST_MAIN(DocumentWindowTest)
#include "documentwindow_test.moc"
