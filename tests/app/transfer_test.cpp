// Cards travelling between windows: copy in one and paste into another with every kind
// intact, drops anywhere on the table, text from other programs, nothing dragged out of the
// inspector, and printing the visible cards to PDF.
#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"
#include "pasteboardmime.h"

#include "exchange/documentexchange.h"
#include "model/memorybudget.h"
#include "model/plistxml.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

using namespace registers;
using namespace registers::test;

namespace {
// One card of every kind a card holds, plus a text card.
std::unique_ptr<RegisterDocument> kindsDocument()
{
    // Only Name and Count get columns, though the first card also holds Price, Paid and Due. The
    // keys without a column show whether a copy takes the whole card or just what the table
    // displays, and the paste into a window without columns has to make columns for them too.
    auto doc = std::make_unique<RegisterDocument>();
    doc->insertColumn(doc->makeColumn(QStringLiteral("Name"), QStringLiteral("Name")), -1);
    doc->insertColumn(doc->makeColumn(QStringLiteral("Count"), QStringLiteral("Count"), 1), -1);
    CardPtr card = RegisterCard::create();
    card->setValue(PlistValue::text(QStringLiteral("Kinds")), QStringLiteral("Name"));
    card->setValue(PlistValue::integer(42), QStringLiteral("Count"));
    card->setValue(PlistValue::real(4.5), QStringLiteral("Price"));
    card->setValue(PlistValue::boolean(true), QStringLiteral("Paid"));
    card->setValue(PlistValue::date(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC)), QStringLiteral("Due"));
    doc->addCard(card);
    CardPtr other = RegisterCard::create();
    other->setValue(PlistValue::text(QStringLiteral("Plain")), QStringLiteral("Name"));
    doc->addCard(other);
    // The event is finished before the undo history is emptied and marked clean, so building the
    // cards leaves nothing to undo. The copy test depends on this when it checks that the source
    // window is still unmodified.
    doc->finishEvent();
    doc->undoManager().removeAllActions();
    doc->undoManager().setClean();
    return doc;
}

// Sends a drag that enters the view and is dropped at the point; answers whether it was taken.
bool dropOn(QAbstractItemView *view, const QMimeData *mime, const QPoint &at)
{
    // Qt's scroll areas receive drag and drop events through their viewport, so the events go
    // there and the point is in viewport coordinates.
    QWidget *target = view->viewport();
    // The events live on the stack because sendEvent delivers them before it returns. They only
    // point at the mime data, which stays with the caller and must outlive this call.
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A real drag that is refused on entering delivers no drop, so the helper stops here as well
    // and answers false.
    if (!enter.isAccepted())
        return false;
    // A real drag moves before it drops, and Qt's item views track their drop position during
    // moves. The answer comes from the drop alone.
    QDragMoveEvent move(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}
} // namespace

// The tests share the process-wide clipboard and settings, and otherwise start afresh: init makes
// a new controller, openWindow opens windows on it, and cleanup closes them.
class TransferTest : public QObject
{
    Q_OBJECT

public:
    // Qt Test calls this static hook before it creates the application object, so the settings are
    // isolated before any window or controller can read them.
    static void initMain() { isolateSettings(); }

private:
    // Set by init before each test function; openWindow dereferences it without a check, so
    // windows can be opened only between init and cleanup.
    std::unique_ptr<ApplicationController> m_controller;

    // The document is handed over for good. A test that needs it afterwards goes through the
    // window's document(), and it must not delete the returned window itself.
    DocumentWindow *openWindow(std::unique_ptr<RegisterDocument> doc)
    {
        return openTestWindow(*m_controller, std::move(doc));
    }

private slots:
    // Runs before each test function and before each row of a data-driven one. Clearing the
    // clipboard keeps a copy made by one test from being pasted by the next.
    void init()
    {
        QApplication::clipboard()->clear();
        m_controller = freshController();
    }

    // Qt Test runs this even when a check has failed and left the test early, so windows do not
    // linger into the next test.
    void cleanup() { closeTestWindows(m_controller); }

    void copyInOneWindowPasteIntoAnother()
    {
        DocumentWindow *source = openWindow(kindsDocument());
        DocumentWindow *target = openWindow(std::make_unique<RegisterDocument>());
        // Row 0 is expected to be the first card of the document, the one holding all the kinds,
        // because the checks below compare the pasted card with cards().first().
        source->cardsTable()->selectRow(0);
        source->copy();
        target->paste();
        target->finishEvent();

        const QList<CardPtr> copied = source->document().cardsRegister()->cards();
        const QList<CardPtr> pasted = target->document().cardsRegister()->cards();
        QCOMPARE(pasted.size(), 1);
        // The pointers must differ: a card shared by two documents would let an edit in one window
        // change the other.
        QVERIFY(pasted.first() != copied.first());
        // Every property arrives under its key with its kind and value, "Date added" included.
        QVERIFY(copied.first()->propertyList() && pasted.first()->propertyList());
        const PlistDict &from = *copied.first()->propertyList();
        const PlistDict &to = *pasted.first()->propertyList();
        // Equal sizes together with the loop's lookup of each source key show that both cards have
        // the same keys, with none lost and none added.
        QCOMPARE(to.size(), from.size());
        for (qsizetype i = 0; i < from.size(); ++i) {
            const PlistValue *value = to.find(from.keyAt(i));
            QVERIFY2(value, qPrintable(from.keyAt(i)));
            // The kind is compared apart from the value, so an integer 42 that arrives as a real
            // is caught whatever the equality operator makes of the two.
            QCOMPARE(value->type(), from.valueAt(i).type());
            QVERIFY2(*value == from.valueAt(i), qPrintable(from.keyAt(i)));
        }
        // The window without columns gets one per used key, in the same undo step.
        QVERIFY(target->document().columns().size() >= 5);
        QCOMPARE(target->document().undoManager().undoActionName(), QStringLiteral("Show column"));
        // A single undo has to take away the card and its columns together. Were they separate
        // steps, one of the two counts below would not be zero.
        target->document().undoManager().undo();
        QCOMPARE(target->document().cardsRegister()->count(), 0);
        QCOMPARE(target->document().columns().size(), 0);
        // Copying changed nothing in the source.
        QCOMPARE(source->document().cardsRegister()->count(), 2);
        QVERIFY(!source->isWindowModified());
    }

    // A paste of this process's own copy takes the cards from the values the copy wrote, not
    // from reading its bytes again: it must give what reading them gives, hold the cards as they
    // were when copied, and give way to whatever another program put on the clipboard since.
    void aPasteOfOurOwnCopyGivesWhatReadingItGives()
    {
        std::unique_ptr<RegisterDocument> kinds = kindsDocument();
        // This card holds values that are easily altered on the way through text: a CR LF pair,
        // which XML parsers normalise to a single LF, characters that need escaping, one outside
        // the 16-bit range, the largest unsigned 64-bit number, which no signed one can hold, and
        // a negative zero, which compares equal to plain zero.
        CardPtr odd = RegisterCard::create();
        odd->setValue(PlistValue::text(QStringLiteral("line\r\nbreak & <tag> \U0001F600")), QStringLiteral("Name"));
        odd->setValue(PlistValue::unsignedInteger(18446744073709551615ULL), QStringLiteral("Count"));
        odd->setValue(PlistValue::real(-0.0), QStringLiteral("Price"));
        odd->setValue(PlistValue::data(QByteArray("\x00\x01\xFE")), QStringLiteral("Blob"));
        odd->setValue(PlistValue::array({PlistValue::integer(1), PlistValue::text(QStringLiteral("two"))}),
                      QStringLiteral("List"));
        kinds->addCard(odd);
        kinds->finishEvent();
        DocumentWindow *source = openWindow(std::move(kinds));
        DocumentWindow *pastedInto = openWindow(std::make_unique<RegisterDocument>());
        source->cardsTable()->selectAll();
        source->copy();
        // The copied card changes after the copy; the paste brings it as it was.
        const CardPtr first = source->document().cardsRegister()->cards().first();
        source->document().setValue(PlistValue::text(QStringLiteral("changed")), QStringLiteral("Name"), first);
        source->finishEvent();
        pastedInto->paste();
        pastedInto->finishEvent();

        // The second way in: the same clipboard is read into an empty document without a window.
        // Both documents start without cards or columns, so they can be compared as wholes.
        RegisterDocument read;
        DocumentExchange::addCardsFromPasteboard(read,
                                                 PasteboardMime::fromMimeData(QApplication::clipboard()->mimeData()));
        read.finishEvent();
        QCOMPARE(pastedInto->document().cardsRegister()->count(), 3);
        QCOMPARE(pastedInto->document().cardsRegister()->cards().first()->value(QStringLiteral("Name")).toText(),
                 QStringLiteral("Kinds"));
        // The written forms are compared instead of the cards, so columns and card order count
        // too, as does any difference in a value that equality would pass over but the written
        // form shows.
        const std::optional<QByteArray> pastedBytes = pastedInto->document().dataRepresentation();
        const std::optional<QByteArray> readBytes = read.dataRepresentation();
        QVERIFY(pastedBytes && readBytes);
        QVERIFY(*pastedBytes == *readBytes);

        // Beyond the memory budget, reading the bytes is refused, and so is the paste.
        {
            // The small budget applies until the end of this block, so the paste after it runs
            // under the usual one. The failed read first proves that 1024 is too little for these
            // three cards; only then does an unchanged count of 3 mean that the paste was refused.
            const MemoryBudget::ScopedForTesting budget(1024);
            QVERIFY(!PlistXml::read(QApplication::clipboard()->mimeData()->data(
                                        PasteboardContents::mimeType(PasteboardContents::Type::RegisterCards)))
                         .ok());
            pastedInto->paste();
            pastedInto->finishEvent();
            QCOMPARE(pastedInto->document().cardsRegister()->count(), 3);
        }

        // Another program's text since: the paste takes that.
        auto *mime = new QMimeData;
        mime->setText(QStringLiteral("Zed\n"));
        QApplication::clipboard()->setMimeData(mime);
        pastedInto->paste();
        pastedInto->finishEvent();
        // Three cards plus one: the line break that ends the text does not start a second, empty
        // card.
        QCOMPARE(pastedInto->document().cardsRegister()->count(), 4);
        QCOMPARE(pastedInto->document().cardsRegister()->cards().last()->value(QStringLiteral("Name")).toText(),
                 QStringLiteral("Zed"));
    }

    void textFromAnotherProgramPastesAsCards()
    {
        DocumentWindow *window = openWindow(kindsDocument());
        auto *mime = new QMimeData;
        // Tabs separate fields, which fill the columns in order, and line breaks separate cards.
        // Anna gets Name and Count, the blank line gives no card, and Bob follows, so two cards
        // join the two already there.
        mime->setText(QStringLiteral("Anna\t42\tignored\n\nBob\t4.50\n"));
        QApplication::clipboard()->setMimeData(mime);
        window->paste();
        window->finishEvent();
        const QList<CardPtr> cards = window->document().cardsRegister()->cards();
        QCOMPARE(cards.size(), 4);
        QCOMPARE(cards.at(2)->value(QStringLiteral("Name")).toText(), QStringLiteral("Anna"));
        // Typed text becomes a real even for 42, unlike the integer that kindsDocument stores
        // under the same key. Bob's 4.50 must read back with its final zero.
        QCOMPARE(cards.at(2)->value(QStringLiteral("Count")).type(), PlistType::Real);
        QCOMPARE(cards.at(3)->value(QStringLiteral("Count")).toText(), QStringLiteral("4.50"));
        // Name, Count and the "Date added" that adding gave it; the third field had no column.
        QCOMPARE(cards.at(2)->propertyList()->size(), 3);
    }

    void dropAnywhereOnTheTableAppendsTheCards_data()
    {
        // Each row runs the test once, with its own init and cleanup.
        QTest::addColumn<bool>("onARow");
        QTest::newRow("on a row") << true;
        QTest::newRow("below the last row") << false;
    }

    void dropAnywhereOnTheTableAppendsTheCards()
    {
        QFETCH(bool, onARow);
        DocumentWindow *source = openWindow(kindsDocument());
        DocumentWindow *target = openWindow(sampleDocument());
        CardsTableView *view = target->cardsTable();
        // The model hands its mime data to the caller, hence the unique_ptr. One index per row, in
        // the first column, is enough to name a card.
        std::unique_ptr<QMimeData> mime(
            source->cardsModel()->mimeData({source->cardsModel()->index(0, 0), source->cardsModel()->index(1, 0)}));
        QVERIFY(mime);
        const QList<CardPtr> before = target->document().cardsRegister()->cards();
        // Both points are in viewport coordinates. The second lies 5 pixels above the lower edge,
        // and the next check makes sure no row reaches that far, or both cases would test the same
        // thing.
        const QPoint at = onARow ? view->visualRect(target->cardsModel()->index(1, 0)).center()
                                 : QPoint(10, view->viewport()->height() - 5);
        QVERIFY(onARow || !view->indexAt(at).isValid());

        QVERIFY(dropOn(view, mime.get(), at));
        target->finishEvent();
        const QList<CardPtr> after = target->document().cardsRegister()->cards();
        QCOMPARE(after.size(), before.size() + 2);
        // Comparing the leading part with the old list shows that the same cards are still there
        // in the same order: a drop on row 1 neither inserts there nor replaces that card.
        QCOMPARE(after.mid(0, before.size()), before);
        QCOMPARE(after.at(before.size())->value(QStringLiteral("Name")).toText(), QStringLiteral("Kinds"));
        QCOMPARE(after.at(before.size() + 1)->value(QStringLiteral("Name")).toText(), QStringLiteral("Plain"));
        QCOMPARE(target->document().undoManager().undoActionName(), QStringLiteral("Add card"));
        // The dragged cards stay where they were.
        QCOMPARE(source->document().cardsRegister()->count(), 2);

        // A drag that carries none of the four types is refused.
        QMimeData image;
        image.setImageData(QImage(2, 2, QImage::Format_RGB32));
        QVERIFY(!dropOn(view, &image, at));
        QCOMPARE(target->document().cardsRegister()->count(), after.size());
    }

    void nothingIsDraggedOutOfTheInspector()
    {
        DocumentWindow *window = openWindow(sampleDocument());
        window->toggleInspector();
        window->cardsTable()->selectRow(0);
        // Runs the event loop briefly so that the inspector can catch up with the selection.
        QTest::qWait(20);
        QTableView *inspector = window->inspector()->table();
        // Without rows the index below would be invalid, and the check for a missing drag flag
        // could pass without testing anything.
        QVERIFY(window->inspector()->model()->rowCount() > 0);
        const QModelIndex index = window->inspector()->model()->index(0, InspectorModel::ValueColumn);
        QVERIFY(!(window->inspector()->model()->flags(index) & Qt::ItemIsDragEnabled));
        QVERIFY(!inspector->dragEnabled());
        // The cards table itself does offer its rows.
        QVERIFY(window->cardsModel()->flags(window->cardsModel()->index(0, 0)) & Qt::ItemIsDragEnabled);
        QVERIFY(window->cardsTable()->dragEnabled());
    }

    void printingToPdfGivesPagesWithTheHeaderOnEach()
    {
        auto doc = std::make_unique<RegisterDocument>();
        QList<CardSpec> many;
        // The number is padded to three digits, giving Person000 to Person149 with amounts from
        // 1000 to 1149. The first and last names are looked for on the first and last pages.
        for (int i = 0; i < 150; ++i)
            many.append({QStringLiteral("Person%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Town"), 1000 + i});
        many.append({QStringLiteral("Hidden"), QStringLiteral("Elsewhere"), 5});
        fillDocument(*doc, many);
        DocumentWindow *window = openWindow(std::move(doc));
        // Only the visible cards print: the filter leaves out the one in Elsewhere.
        window->document().setFilterText(QStringLiteral("Town"));
        window->finishEvent();
        QCOMPARE(window->cardsModel()->rowCount(), 150);

        // The directory and the PDF in it are deleted when this object goes out of scope, so it
        // has to outlive the pdftotext runs.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("cards.pdf"));
        QVERIFY(window->printToPdf(path));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF"));
        // Page objects are counted in the raw bytes. The line break or space after the word keeps
        // the page tree's "/Type /Pages" from being counted as a page.
        const qsizetype pages = bytes.count("/Type /Page\n") + bytes.count("/Type /Page ");
        QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));

        const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        // Skipping leaves the test here, so the checks that need no outside program come before
        // it.
        if (pdftotext.isEmpty())
            QSKIP("pdftotext is not installed; the pages were counted only");
        // pdftotext counts pages from 1. Giving the same number as first and last page yields the
        // text of that page alone, and the final dash sends it to standard output.
        for (int page = 1; page <= pages; ++page) {
            QProcess process;
            process.start(pdftotext,
                          {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                           QStringLiteral("-layout"), path, QStringLiteral("-")});
            QVERIFY(process.waitForFinished(20000));
            const QString text = QString::fromUtf8(process.readAllStandardOutput());
            QVERIFY2(text.contains(QStringLiteral("Name")) && text.contains(QStringLiteral("City"))
                         && text.contains(QStringLiteral("Amount")),
                     qPrintable(QStringLiteral("page %1 has no header").arg(page)));
            QVERIFY(!text.contains(QStringLiteral("Hidden")));
            if (page == 1) {
                QVERIFY(text.contains(QStringLiteral("Person000")));
                // Amounts print in their column's format, with grouping.
                QVERIFY(text.contains(QStringLiteral("1,000")));
                // Text prints at about the table's size on a printer of any resolution.
                QProcess boxes;
                boxes.start(pdftotext,
                            {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                             QStringLiteral("1"), path, QStringLiteral("-")});
                QVERIFY(boxes.waitForFinished(20000));
                const QString html = QString::fromUtf8(boxes.readAllStandardOutput());
                // The excluded ">" keeps both numbers within the tag that directly precedes the
                // name, so the height belongs to that word and not to a neighbour.
                const QRegularExpression word(QStringLiteral("yMin=\"([0-9.]+)\"[^>]*yMax=\"([0-9.]+)\">Person000<"));
                const QRegularExpressionMatch match = word.match(html);
                QVERIFY(match.hasMatch());
                const double height = match.captured(2).toDouble() - match.captured(1).toDouble();
                // The box is measured in points, 72 to the inch. Text laid out 12 device pixels
                // high on a 1200 dpi printer would be 12 / 1200 * 72 = 0.72 points and fail the
                // lower bound.
                QVERIFY2(height > 4 && height < 16, qPrintable(QString::number(height)));
            }
            if (page == pages)
                QVERIFY(text.contains(QStringLiteral("Person149")));
        }
    }
};

// Creates the application object that the windows and clipboard need, then runs the private slots.
// The .moc include after it is required because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(TransferTest)
#include "transfer_test.moc"
