// Printing the cards as the table shows them, checked in the PDF's text layout, and windows that
// open within their screen.

#include "windowfixture.h"

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

using namespace registers;
using namespace registers::test;

namespace {

// Prints small documents to PDF through a document window and reads the files back to check where
// the words landed. The pdftotext tool supplies the text and a box for every word, while the
// number of pages is counted in the file's bytes. Word boxes and the printable area are both in
// points from the page's top left, so they can be compared directly. Tests set the column widths
// before printing, because the layout follows from them, and switch fitting to the page width
// through the dialogs. Tests that read text are skipped without pdftotext; the others check
// dialogs and window placement.
struct Word
{
    QString text;
    QRectF box; // points, from the page's top left
};

// If pdftotext gives no output, the size stays invalid and the lists empty, so a failed run shows
// up as missing words in the test's own checks.
struct Page
{
    QSizeF size;
    QList<Word> words;
    QString text; // the page as laid out

    // Matches whole words exactly. A list is returned so that a test can tell a missing word from
    // one printed twice.
    QList<Word> named(const QString &text) const
    {
        QList<Word> found;
        for (const Word &w : words) {
            if (w.text == text)
                found.append(w);
        }
        return found;
    }
    // Gives 0 for a page without words, which would satisfy any upper limit, so the tests also
    // check that expected words are present.
    double rightmost() const
    {
        double x = 0;
        for (const Word &w : words)
            x = std::max(x, w.box.right());
        return x;
    }
};

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // False when the program fails to start as well as after 30 seconds, and both give an empty
    // string. The exit code and the error output are not looked at.
    if (!process.waitForFinished(30000))
        return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

int pagesOf(const QString &path)
{
    QFile pdf(path);
    if (!pdf.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = pdf.readAll();
    // Counts the page objects by their type entry. The newline or space after "/Page" keeps out
    // the page tree's "/Type /Pages", so a file with three pages and one tree node gives 3. A file
    // that cannot be opened counts as 0 pages.
    return int(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "));
}

// Runs the tool twice on the same page, as one mode keeps the lines together for phrase searches
// and the other gives positions. Pages are numbered from 1.
Page readPage(const QString &pdftotext, const QString &path, int number)
{
    Page page;
    // The same number as first and last page limits the output to that page. The lone "-" at the
    // end of each call sends the result to standard output.
    const QStringList range{QStringLiteral("-f"), QString::number(number), QStringLiteral("-l"),
                            QString::number(number)};
    page.text = run(pdftotext, range + QStringList{QStringLiteral("-layout"), path, QStringLiteral("-")});
    const QString html = run(pdftotext, range + QStringList{QStringLiteral("-bbox"), path, QStringLiteral("-")});
    const QRegularExpression size(QStringLiteral("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\""));
    const QRegularExpressionMatch sized = size.match(html);
    if (sized.hasMatch())
        page.size = QSizeF(sized.captured(1).toDouble(), sized.captured(2).toDouble());
    // The word's text is taken as it stands in the markup, with entities such as "&amp;" left
    // undecoded, so the tests look for words without such characters.
    const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // In this output y grows downwards, so the smaller pair is the top left corner, as QRectF
        // expects.
        const QPointF topLeft(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF bottomRight(m.captured(3).toDouble(), m.captured(4).toDouble());
        page.words.append({m.captured(5), QRectF(topLeft, bottomRight)});
    }
    return page;
}

// The printable area of the pages printToPdf makes, in points.
QRectF printableArea()
{
    // This is a new printer with default page settings, not the window's own, so the area holds as
    // long as the window prints with those defaults too.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The rectangle leaves out the margins but is still measured from the corner of the paper, so
    // its right edge compares directly with a word's.
    return printer.pageLayout().paintRect(QPageLayout::Point);
}

// Names are padded to three digits and amounts start at 1000: card 7 is "Person007" with 1007. A
// long name, if given, goes on an extra card in front, so that it prints on the first page.
std::unique_ptr<RegisterDocument> peopleDocument(int count, const QString &longName = QString())
{
    auto doc = std::make_unique<RegisterDocument>();
    QList<CardSpec> cards;
    if (!longName.isEmpty())
        cards.append({longName, QStringLiteral("Town"), 7});
    for (int i = 0; i < count; ++i)
        cards.append({QStringLiteral("Person%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Town"), 1000 + i});
    fillDocument(*doc, cards);
    return doc;
}

} // namespace

class PrintingTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { isolateSettings(); }

private:
    std::unique_ptr<ApplicationController> m_controller;
    // Found once for the whole run and empty when the tool is not installed; each test that reads
    // a page checks it first.
    QString m_pdftotext;
    // Shared by all the tests and deleted with its files when the test object goes.
    QTemporaryDir m_dir;

    DocumentWindow *openWindow(std::unique_ptr<RegisterDocument> doc)
    {
        return openTestWindow(*m_controller, std::move(doc));
    }

    // Widths are in screen pixels and go to the columns from the first on; columns beyond the end
    // of the list keep theirs.
    static void setWidths(DocumentWindow *window, const QList<int> &widths)
    {
        QHeaderView *header = window->cardsTable()->horizontalHeader();
        for (int i = 0; i < widths.size(); ++i)
            header->resizeSection(i, widths.at(i));
    }

    // Clicks the print preview's "Fit to page width" button, then closes the preview.
    static void toggleFitInPreview(DocumentWindow *window)
    {
        window->printPreview();
        auto *preview = qobject_cast<QPrintPreviewDialog *>(window->currentSheet());
        QVERIFY(preview);
        auto *action = preview->findChild<QAction *>(QStringLiteral("fitToPageWidth"));
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("Fit to page width"));
        auto *toolbar = preview->findChild<QToolBar *>();
        // An action cannot be clicked itself, so the toolbar is asked for the button it made for
        // it.
        QWidget *button = toolbar->widgetForAction(action);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // Closes the preview without printing. The choice stays with the window, and the tests
        // print with it afterwards.
        preview->reject();
        // The window may let go of the sheet only after a turn of the event loop, and callers go
        // on to print or open another.
        QTRY_VERIFY(!window->currentSheet());
    }

private slots:
    void initTestCase()
    {
        m_pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
        QVERIFY(m_dir.isValid());
    }

    void init() { m_controller = freshController(); }
    void cleanup() { closeTestWindows(m_controller); }

    void everyPageHasTheFooterAndLongTextsEndInAnEllipsis()
    {
        if (m_pdftotext.isEmpty())
            QSKIP("pdftotext is not installed");
        // More than 250 characters, far too long for a column 160 pixels wide. The last word marks
        // the end of the text, so finding it would mean the name had been wrapped or had run on.
        const QString longName =
            QStringLiteral("Beginning") + QStringLiteral(" words").repeated(40) + QStringLiteral(" TAILEND");
        auto doc = peopleDocument(120, longName);
        doc->setFileName(m_dir.filePath(QStringLiteral("people.register")));
        DocumentWindow *window = openWindow(std::move(doc));
        setWidths(window, {160, 120, 90});
        const QString path = m_dir.filePath(QStringLiteral("footer.pdf"));
        QVERIFY(window->printToPdf(path));
        const int pages = pagesOf(path);
        // At least two pages are needed to show that the footer repeats and that its total is
        // known from the first page on.
        QVERIFY2(pages >= 2, qPrintable(QString::number(pages)));

        const QString date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
        for (int number = 1; number <= pages; ++number) {
            const Page page = readPage(m_pdftotext, path, number);
            QVERIFY2(page.text.contains(QStringLiteral("page %1 of %2").arg(number).arg(pages)), qPrintable(page.text));
            QVERIFY(page.text.contains(QStringLiteral("people.register")));
            QVERIFY(page.text.contains(date));
        }
        const Page first = readPage(m_pdftotext, path, 1);
        QVERIFY2(first.text.contains(QStringLiteral("Beginning words")), qPrintable(first.text.left(600)));
        QVERIFY(first.text.contains(QStringLiteral("…")));
        QVERIFY(!first.text.contains(QStringLiteral("TAILEND")));
        // Nothing is cut mid-letter: every word of the cells lies within its column.
        const QList<Word> city = first.named(QStringLiteral("City"));
        // The heading's left edge stands in for the start of the second column, so there must be
        // exactly one to measure from.
        QCOMPARE(city.size(), 1);
        for (const Word &w : first.words) {
            if (w.text.startsWith(QStringLiteral("Beginning")) || w.text == QStringLiteral("words"))
                QVERIFY2(w.box.right() <= city.first().box.left(), qPrintable(w.text));
        }
    }

    void aRegisterWithoutCardsOrColumnsPrintsOnePageWithItsFooter()
    {
        if (m_pdftotext.isEmpty())
            QSKIP("pdftotext is not installed");
        DocumentWindow *window = openWindow(std::make_unique<RegisterDocument>());
        // The window starts out fitting to the width, so the first round prints that way and the
        // toggle at the end of the round sets up the second. The variable itself just names the
        // file: empty1.pdf, then empty0.pdf.
        for (const bool fit : {true, false}) {
            const QString path = m_dir.filePath(QStringLiteral("empty%1.pdf").arg(fit));
            QVERIFY(window->printToPdf(path));
            // With nothing to lay out there is still one page, and its footer must count it as 1
            // of 1, not of 0.
            QCOMPARE(pagesOf(path), 1);
            QVERIFY(readPage(m_pdftotext, path, 1).text.contains(QStringLiteral("page 1 of 1")));
            toggleFitInPreview(window);
        }
    }

    void thePrintDialogOffersFitToPageWidth()
    {
        DocumentWindow *window = openWindow(peopleDocument(3));
        QVERIFY(window->fitToPageWidth());
        window->print();
        QDialog *dialog = window->currentSheet();
        QVERIFY(dialog);
        auto *box = dialog->findChild<QCheckBox *>(QStringLiteral("fitToPageWidth"));
        QVERIFY(box);
        QCOMPARE(box->text(), QStringLiteral("Fit to page width"));
        QVERIFY(box->isChecked());
        // The box can be wider than its label, and a click in the blank part does nothing. Four
        // pixels from the left edge, at half height, lands on the indicator.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
        // The choice reaches the window at once, before the dialog is accepted, and rejecting the
        // dialog does not take it back.
        QVERIFY(!window->fitToPageWidth());
        dialog->reject();
        QTRY_VERIFY(!window->currentSheet());
        // The next dialog starts from the window's choice.
        window->print();
        // Looked up again, since this is a new dialog and the earlier box belonged to the closed
        // one.
        box = window->currentSheet()->findChild<QCheckBox *>(QStringLiteral("fitToPageWidth"));
        QVERIFY(box && !box->isChecked());
        window->currentSheet()->reject();
        QTRY_VERIFY(!window->currentSheet());
    }

    void headersAlignAsTheirColumns()
    {
        if (m_pdftotext.isEmpty())
            QSKIP("pdftotext is not installed");
        DocumentWindow *window = openWindow(peopleDocument(5));
        // Wide columns, so that a header on the wrong side of its column is far from its values.
        setWidths(window, {250, 250, 250});
        const QString path = m_dir.filePath(QStringLiteral("align.pdf"));
        QVERIFY(window->printToPdf(path));
        const Page page = readPage(m_pdftotext, path, 1);
        const QList<Word> name = page.named(QStringLiteral("Name"));
        const QList<Word> amount = page.named(QStringLiteral("Amount"));
        const QList<Word> firstName = page.named(QStringLiteral("Person000"));
        const QList<Word> firstAmount = page.named(QStringLiteral("1,000"));
        // Each word must occur exactly once, or first() might measure a different one.
        QVERIFY(name.size() == 1 && amount.size() == 1 && firstName.size() == 1 && firstAmount.size() == 1);
        // The text column's header starts where its texts start; the number column's header
        // ends where its numbers end, at the right of the column.
        QVERIFY2(std::abs(name.first().box.left() - firstName.first().box.left()) < 1.5,
                 qPrintable(QStringLiteral("%1 %2").arg(name.first().box.left()).arg(firstName.first().box.left())));
        QVERIFY2(
            std::abs(amount.first().box.right() - firstAmount.first().box.right()) < 1.5,
            qPrintable(QStringLiteral("%1 %2").arg(amount.first().box.right()).arg(firstAmount.first().box.right())));
        // Shows that the columns really are spread out. If they were close together, a header on
        // the wrong side could still pass the checks above.
        QVERIFY(amount.first().box.left() - name.first().box.left() > page.size.width() / 2);
    }

    void fitToPageWidthScalesTheColumnsToThePrintableWidth_data()
    {
        QTest::addColumn<QList<int>>("widths");
        // Three columns make 2100 pixels, which have to shrink to fit; the next row's 240 have to
        // grow.
        QTest::newRow("wider than the page") << QList<int>{700, 700, 700};
        QTest::newRow("narrower than the page") << QList<int>{80, 80, 80};
    }

    void fitToPageWidthScalesTheColumnsToThePrintableWidth()
    {
        if (m_pdftotext.isEmpty())
            QSKIP("pdftotext is not installed");
        QFETCH(QList<int>, widths);
        DocumentWindow *window = openWindow(peopleDocument(3));
        setWidths(window, widths);
        const QRectF printable = printableArea();
        const QString fitted = m_dir.filePath(QStringLiteral("fitted.pdf"));
        QVERIFY(window->printToPdf(fitted));
        {
            const Page page = readPage(m_pdftotext, fitted, 1);
            // Fitted columns never continue on a page beside the first, so three cards take a
            // single page.
            QCOMPARE(pagesOf(fitted), 1);
            // Every column is on the page, and the number column's right edge, where its
            // numbers end, is that of the printable area.
            for (const QString &header : {QStringLiteral("Name"), QStringLiteral("City"), QStringLiteral("Amount")})
                QVERIFY2(page.named(header).size() == 1, qPrintable(header));
            QVERIFY2(page.rightmost() <= printable.right() + 0.5, qPrintable(QString::number(page.rightmost())));
            // If the number is missing, value(0) gives an empty word whose right edge is 0, and
            // the check below fails instead of reading past the list.
            const double numbersEnd = page.named(QStringLiteral("1,000")).value(0).box.right();
            // The 8 points leave room for the padding between a number and the edge of its cell.
            QVERIFY2(printable.right() - numbersEnd < 8, qPrintable(QString::number(numbersEnd)));
        }

        toggleFitInPreview(window);
        const QString asOnScreen = m_dir.filePath(QStringLiteral("screen.pdf"));
        QVERIFY(window->printToPdf(asOnScreen));
        const Page page = readPage(m_pdftotext, asOnScreen, 1);
        // Tells the two data rows apart: 700 takes the first branch and 80 the second.
        if (widths.first() > 600) {
            // At their widths on screen the columns go on pages side by side.
            QVERIFY(pagesOf(asOnScreen) >= 3);
            QVERIFY(page.named(QStringLiteral("Name")).size() == 1);
            // The first page holds the first column, and the last column has moved to a later one.
            QVERIFY(page.named(QStringLiteral("Amount")).isEmpty());
            QVERIFY(page.rightmost() <= printable.right() + 0.5);
        } else {
            QCOMPARE(pagesOf(asOnScreen), 1);
            const double numbersEnd = page.named(QStringLiteral("1,000")).value(0).box.right();
            // Unscaled narrow columns leave a wide blank strip at the right; fitted, the same
            // columns ended within 8 points of the edge.
            QVERIFY2(printable.right() - numbersEnd > 100, qPrintable(QString::number(numbersEnd)));
        }
    }

    void columnFontsPrint()
    {
        if (m_pdftotext.isEmpty())
            QSKIP("pdftotext is not installed");
        auto doc = peopleDocument(3);
        // Taken before the pointer is moved into the window. The document stays at the same
        // address, so the reference remains good while the window keeps it.
        RegisterDocument &document = *doc;
        DocumentWindow *window = openWindow(std::move(doc));
        const QFont base = window->cardsTable()->font();
        // The family stays that of the table, so size is the one difference between the two
        // columns.
        document.setColumnFont(document.columns().at(1), base.family(), 24);
        window->finishEvent();
        // The City column is wide enough for its larger text; a shortened "Town" would not be
        // found as a word.
        setWidths(window, {120, 200, 90});
        const QString path = m_dir.filePath(QStringLiteral("fonts.pdf"));
        QVERIFY(window->printToPdf(path));
        const Page page = readPage(m_pdftotext, path, 1);
        const QList<Word> town = page.named(QStringLiteral("Town"));
        const QList<Word> person = page.named(QStringLiteral("Person000"));
        QVERIFY(!town.isEmpty() && !person.isEmpty());
        // Fitting to the page scales both columns alike, so the ratio of the heights is what
        // counts. Against a base font of 12 points, 24 gives about 2.
        QVERIFY2(town.first().box.height() > 1.8 * person.first().box.height(),
                 qPrintable(QStringLiteral("%1 %2").arg(town.first().box.height()).arg(person.first().box.height())));
    }

    void windowsAndThePreviewOpenWithinTheScreen()
    {
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        // Larger than the screen, as at a scale of two, and partly off it.
        DocumentWindow *first = m_controller->newDocument();
        // The frame's size is known once the window system has shown the window, so the geometry
        // is read after that.
        QVERIFY(QTest::qWaitForWindowExposed(first));
        QVERIFY2(available.contains(first->frameGeometry()),
                 qPrintable(QStringLiteral("%1x%2").arg(first->width()).arg(first->height())));
        first->resize(available.width() + 400, available.height() + 300);
        first->move(available.right() - 100, available.bottom() - 100);
        // The move off the screen is allowed in itself; hiding and showing again sends the window
        // back through its opening, which has to bring it inside.
        first->hide();
        first->show();
        QVERIFY(available.contains(first->frameGeometry()));

        // A second window placed after one at the bottom right of the screen stays on it.
        first->move(available.bottomRight() - QPoint(50, 50));
        DocumentWindow *second = m_controller->newDocument();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QVERIFY(available.contains(second->frameGeometry()));

        second->printPreview();
        QWidget *preview = second->currentSheet();
        QVERIFY(qobject_cast<QPrintPreviewDialog *>(preview));
        QVERIFY(QTest::qWaitForWindowExposed(preview));
        // The frame is compared, not the contents alone, so a title bar pushed off the screen
        // would fail as well.
        QVERIFY2(available.contains(preview->frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(preview->x())
                                .arg(preview->y())
                                .arg(preview->width())
                                .arg(preview->height())));
        // The cast needs no check of its own, as the sheet was shown above to be a print preview
        // dialog.
        static_cast<QDialog *>(preview)->reject();
        QTRY_VERIFY(!second->currentSheet());
    }
};

QTEST_MAIN(PrintingTest)
#include "printing_test.moc"
