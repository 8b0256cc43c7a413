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
#include "inspectormodel.h"
#include "inspectorpanel.h"
#include "toolbararrangement.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QTranslator>
#include <QtTest>

using namespace registers;
using namespace registers::test;
using Command = DocumentWindow::Command;

class DocumentWindowTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;

    DocumentWindow *openWindow(std::unique_ptr<RegisterDocument> doc) { return openTestWindow(*m_controller, std::move(doc)); }

    // Lets the event loop run the zero timers that end the current event.
    static void settle() { QTest::qWait(20); }

    static QWidget *editorAt(CardsTableView *view, const QModelIndex &index) { return view->indexWidget(index); }

private slots:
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
                 (QStringList{QStringLiteral("toggleCardDrawer"), QStringLiteral("filterField"), QStringLiteral("newCard"),
                              QStringLiteral("deleteCard"), QStringLiteral("newColumn"), QStringLiteral("deleteColumn"),
                              QStringLiteral("NSToolbarFlexibleSpaceItemIdentifier"),
                              QStringLiteral("NSToolbarCustomizeToolbarItemIdentifier")}));
        QCOMPARE(toolbar->toggleDrawerItem()->text(), QStringLiteral("Toggle drawer "));
        QCOMPARE(toolbar->searchLabel()->text(), QStringLiteral("Search"));
        QCOMPARE(toolbar->syncKeyLabel()->text(), QStringLiteral("Synchronization"));
        QCOMPARE(ToolbarArrangement::paletteLabel(QStringLiteral("syncKeyField")), QStringLiteral("Synchronization key"));
        QVERIFY(!toolbar->syncKeyField()->isVisible());
        for (const QString &id : ToolbarArrangement::documentItems()) {
            if (id == ToolbarArrangement::filterField() || id == ToolbarArrangement::syncKeyField())
                continue;
            QVERIFY2(!toolbar->item(id)->icon().isNull(), qPrintable(id));
        }
    }

    void arrangementIsSharedAndSavedUnderTheToolbarIdentifier()
    {
        DocumentWindow *first = openWindow(sampleDocument());
        auto doc = sampleDocument();
        doc->setSyncKey(QStringLiteral("City"));
        doc->finishEvent();
        DocumentWindow *second = openWindow(std::move(doc));

        QStringList items = ToolbarArrangement::defaultItems();
        items.insert(2, ToolbarArrangement::syncKeyField());
        items.append(QStringLiteral("no such item"));
        m_controller->setToolbarItems(items);
        settle();

        QSettings store(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Registers"),
                        QStringLiteral("Registers"));
        QVERIFY(store.value(QStringLiteral("RegisterDocument/items")).toStringList().contains(QStringLiteral("syncKeyField")));
        QVERIFY(!store.value(QStringLiteral("RegisterDocument/items")).toStringList().contains(QStringLiteral("no such item")));
        for (DocumentWindow *w : {first, second})
            QCOMPARE(w->documentToolbar()->shownItems().at(2), QStringLiteral("syncKeyField"));
        // The field shows the key the file brought, once the user adds it.
        QCOMPARE(second->documentToolbar()->syncKeyField()->text(), QStringLiteral("City"));
        QVERIFY(second->documentToolbar()->syncKeyField()->isVisible());

        // A new window starts with the saved arrangement.
        DocumentWindow *third = openWindow(sampleDocument());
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
        struct Expect
        {
            bool deleteCard, copy, deleteColumn, newCard;
        };
        const auto check = [&](const Expect &e, const char *state) {
            QVERIFY2(window->action(Command::DeleteCard)->isEnabled() == e.deleteCard, state);
            QVERIFY2(window->documentToolbar()->deleteCardItem()->isEnabled() == e.deleteCard, state);
            QVERIFY2(window->action(Command::Copy)->isEnabled() == e.copy, state);
            QVERIFY2(window->action(Command::DeleteColumn)->isEnabled() == e.deleteColumn, state);
            QVERIFY2(window->documentToolbar()->deleteColumnItem()->isEnabled() == e.deleteColumn, state);
            QVERIFY2(window->action(Command::NewCard)->isEnabled() == e.newCard, state);
            QVERIFY2(window->action(Command::Import)->isEnabled() && window->action(Command::Export)->isEnabled()
                         && window->action(Command::Print)->isEnabled() && window->action(Command::SyncKey)->isEnabled(),
                     state);
        };
        check({false, false, false, true}, "nothing selected");
        table->selectRow(1);
        check({true, true, false, true}, "a row selected");
        // A header click selects its column and drops the row selection.
        const QHeaderView *header = table->horizontalHeader();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
        check({false, false, true, true}, "a column selected");
        QCOMPARE(table->selectedColumnSet(), QSet<int>{1});

        window->deleteSelectedColumns();
        window->finishEvent();
        QCOMPARE(window->cardsModel()->columnCount(), 2);
        QCOMPARE(window->document().undoManager().undoActionName(), QStringLiteral("Hide column"));
        check({false, false, false, true}, "after hiding the column");
    }

    void pasteIsOfferedForTextButNotForAnImage()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        auto *text = new QMimeData;
        text->setText(QStringLiteral("Zed\tRome\t3\n"));
        QApplication::clipboard()->setMimeData(text);
        settle();
        QVERIFY(window->action(Command::Paste)->isEnabled());

        window->paste();
        window->finishEvent();
        const CardPtr pasted = window->document().cardsRegister()->cards().last();
        QCOMPARE(pasted->objectForKey(QStringLiteral("Name")).toText(), QStringLiteral("Zed"));
        QCOMPARE(window->document().undoManager().undoActionName(), QStringLiteral("Add card"));

        auto *image = new QMimeData;
        image->setImageData(QImage(4, 4, QImage::Format_RGB32));
        QApplication::clipboard()->setMimeData(image);
        settle();
        QVERIFY(!window->action(Command::Paste)->isEnabled());
    }

    void copyWritesTheSelectedRowsInOrder()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        window->cardsTable()->selectRows({3, 1});
        window->cardsTable()->selectionModel()->select(window->cardsModel()->index(3, 0),
                                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
        window->copy();
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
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
        doc.didClickTableColumn(window->cardsModel()->columnAt(0));
        settle();
        QCOMPARE(doc.visibleCards().at(0)->objectForKey(QStringLiteral("Name")).toText(), QStringLiteral("Anderson"));
        const CardPtr anderson = doc.visibleCards().at(0);

        table->setFocus();
        QVERIFY(table->beginEditing(0, 0));
        settle();
        auto *editor = qobject_cast<QLineEdit *>(editorAt(table, window->cardsModel()->index(0, 0)));
        QVERIFY(editor);
        editor->setText(QStringLiteral("Zimmermann"));
        QTest::keyClick(editor, Qt::Key_Tab);
        settle();

        // The card went to the last row; editing continues there, in the next column.
        QCOMPARE(doc.visibleCards().last(), anderson);
        QVERIFY(table->isEditingCell());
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
        table->selectRows({0, 1});
        doc.setSelectedRows({0, 1});
        table->selectionModel()->setCurrentIndex(window->cardsModel()->index(0, 0), QItemSelectionModel::NoUpdate);
        table->edit(window->cardsModel()->index(0, 0));
        auto *editor = qobject_cast<QLineEdit *>(editorAt(table, window->cardsModel()->index(0, 0)));
        QVERIFY(editor);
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
        window->action(Command::NewCard)->trigger();
        settle();
        QCOMPARE(doc.cardsRegister()->count(), 6);
        QVERIFY(window->cardsTable()->isEditingCell());
        QCOMPARE(window->cardsModel()->rowCount(), 6);
        QVERIFY(window->isWindowModified());
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Add card"));

        // Typing into the new card is a step of its own event.
        auto *editor = qobject_cast<QLineEdit *>(window->cardsTable()->indexWidget(window->cardsTable()->currentIndex()));
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("Zed"));
        QTest::keyClick(editor, Qt::Key_Return);
        settle();
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Change value"));

        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(window->action(Command::Undo)->text(), QStringLiteral("Undo Add card"));
        QCOMPARE(window->action(Command::Redo)->text(), QStringLiteral("Redo Change value"));
        window->action(Command::Undo)->trigger();
        settle();
        QCOMPARE(doc.cardsRegister()->count(), 5);
        QCOMPARE(window->cardsModel()->rowCount(), 5);
        QVERIFY(!window->isWindowModified());
        QVERIFY(!window->action(Command::Undo)->isEnabled());
    }

    void searchFieldNarrowsWithEveryKeystroke()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        QLineEdit *search = window->documentToolbar()->searchField();
        QLabel *label = window->documentToolbar()->searchLabel();
        const QList<QPair<QChar, int>> steps{{QLatin1Char('s'), 4}, {QLatin1Char('m'), 2}, {QLatin1Char('i'), 2},
                                             {QLatin1Char('t'), 2}, {QLatin1Char('h'), 2}, {QLatin1Char('s'), 0}};
        for (const auto &[key, rows] : steps) {
            QTest::keyClicks(search, QString(key));
            settle();
            QCOMPARE(window->cardsModel()->rowCount(), rows);
            QCOMPARE(label->text(), QStringLiteral("%1 of 5").arg(rows));
        }
        search->clear();
        settle();
        QCOMPARE(window->cardsModel()->rowCount(), 5);
        QCOMPARE(label->text(), QStringLiteral("Search"));
    }

    void windowOverAnOpenedFileFollowsTypingAndSelection()
    {
        // The document is read before its window exists, as when a file is opened.
        DocumentWindow *window = m_controller->openFile(QStringLiteral(REGISTERS_EXAMPLES "/contacts.register"));
        QVERIFY(window);
        settle();
        const int all = window->cardsModel()->rowCount();
        QVERIFY(all > 10);
        QTest::keyClicks(window->documentToolbar()->searchField(), QStringLiteral("nowak"));
        settle();
        const int shown = window->cardsModel()->rowCount();
        QCOMPARE(shown, int(window->document().visibleCards().size()));
        QVERIFY(shown > 0 && shown < all);
        for (int r = 0; r < shown; ++r)
            QVERIFY(window->cardsModel()->index(r, 1).data().toString().contains(QStringLiteral("Nowak")));

        window->toggleInspector();
        window->cardsTable()->selectRow(0);
        settle();
        QVERIFY(window->inspector()->model()->rowCount() > 0);
    }

    void drawerToggleOpensTheInspector()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        QVERIFY(!window->drawer()->isVisible());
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
        QTest::newRow("cancel keeps the window") << int(QMessageBox::Cancel) << false;
        QTest::newRow("discard closes it") << int(QMessageBox::Discard) << true;
    }

    void closingWithChangesAsks()
    {
        QFETCH(int, button);
        QFETCH(bool, closed);
        QPointer<DocumentWindow> window = openWindow(sampleDocument());
        window->action(Command::NewCard)->trigger();
        settle();
        bool asked = false;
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
        window->document().setFileName(path);
        window->action(Command::NewCard)->trigger();
        settle();
        QVERIFY(window->isWindowModified());
        QVERIFY(window->save());
        QVERIFY(!window->isWindowModified());
        RegisterDocument reread;
        QVERIFY(reread.readFromFile(path));
        QCOMPARE(reread.cardsRegister()->count(), 6);
        QCOMPARE(reread.columns().size(), 3);
    }

    void printingPagesTheVisibleCards()
    {
        auto doc = std::make_unique<RegisterDocument>();
        QList<CardSpec> many;
        for (int i = 0; i < 120; ++i)
            many.append({QStringLiteral("Card %1").arg(i), QStringLiteral("City"), i});
        fillDocument(*doc, many);
        DocumentWindow *window = openWindow(std::move(doc));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.pdf"));
        QPdfWriter writer(path);
        writer.setResolution(96);
        const CardsPrinter printer(*window->cardsModel(), *window->cardsTable()->horizontalHeader());
        const QSizeF page = writer.pageLayout().paintRectPixels(96).size();
        const int pages = printer.pageCount(page);
        // 120 rows of 17 points do not fit one A4 page; each page repeats the header.
        QVERIFY(pages >= 2);
        QVERIFY(printer.print(&writer, QStringLiteral("cards")));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        QCOMPARE(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), qsizetype(pages));
    }

    void germanTranslationLoads()
    {
        QTranslator translator;
        QVERIFY(translator.load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("registers"),
                                QStringLiteral("_"), QStringLiteral(":/translations")));
        QCOMPARE(translator.translate("RegisterDocument", "Date added"), QStringLiteral("Hinzugefügt am"));
        QCOMPARE(translator.translate("RegisterDocument", "%d of %d"), QStringLiteral("%d von %d"));
    }
};

QTEST_MAIN(DocumentWindowTest)
#include "documentwindow_test.moc"
