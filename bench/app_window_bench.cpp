// Speed of a document window with 100 000 generated cards, from the event to the end of the
// repaint, beside GNU grep -ci over the same cards written as tab-separated text:
//   - one keystroke in the search field (each letter of "smith", and a deletion);
//   - a header sort (the second click on a header, then the third, which reverses it);
//   - a scroll by one page.
//
//   app_window_bench [--cards N] [--runs R] [--work DIR]
//
// It runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise. Each figure is the
// median of R rounds; grep runs between the rounds, so that a drift of the machine hits both.

#include "cardstablemodel.h"
#include "cardstableview.h"
#include "applicationcontroller.h"
#include "documenttoolbar.h"
#include "documentwindow.h"

#include "document/registerdocument.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

using namespace registers;
using namespace registers::bench;

namespace {

const char *const firstNames[] = {"John", "Mary", "Anna",   "Peter",  "Jürgen",  "Zoë",   "Łukasz", "Sofia", "Liam",
                                  "Emma", "Noah", "Olivia", "Ingrid", "Hiroshi", "Chloé", "Mateo",  "Aisha"};
// Three of the 28 last names contain "smith" (Smith, Smithson, Blacksmith) and no first name or
// city does, so the full search text should leave about 3 / 28 of the cards, some 10,700 of
// 100,000. Adding or removing names shifts the row counts and grep's work.
const char *const lastNames[] = {"Smith",     "Jones",  "Müller",   "Brown",    "Taylor",   "Smithson", "Blacksmith",
                                 "Nguyen",    "García", "O'Brien",  "Kowalski", "Schmidt",  "Dubois",   "Rossi",
                                 "Andersson", "Novák",  "Yamamoto", "Williams", "Johnson",  "Lee",      "Martin",
                                 "Fischer",   "Weber",  "Wagner",   "Becker",   "Hoffmann", "Schäfer",  "Koch"};
const char *const cities[] = {"Berlin", "London", "São Paulo", "Łódź",    "New York", "Paris",  "東京",   "Madrid",
                              "Zürich", "Wien",   "Hamburg",   "München", "Köln",     "Kraków", "Lisboa", "Oslo"};
const char *const keys[] = {"First name", "Last name", "City", "E-mail", "Customer number", "Balance", "Birthday"};
// Runs parallel to keys: kinds[k] goes to makeColumn() with keys[k], so an entry added to one
// needs its partner at the same index in the other.
const int kinds[] = {0, 0, 0, 0, 1, 3, 5};

// Taking the table as an array reference lets the compiler deduce N, so the bound of the draw
// follows the table when names are added. A plain pointer would not compile here.
template<size_t N>
QString pick(Random &random, const char *const (&items)[N])
{
    return QString::fromUtf8(items[random.below(int(N))]);
}

std::unique_ptr<RegisterDocument> makeDocument(ApplicationController &controller, int count)
{
    std::unique_ptr<RegisterDocument> doc = controller.makeDocument();
    // The seed is constant so that runs can be compared. The cards depend on the order of the
    // draws too: a draw added or moved below changes every value after it.
    Random random(20241218);
    doc->undoManager().disableUndoRegistration();
    for (size_t k = 0; k < std::size(keys); ++k)
        doc->insertColumn(doc->makeColumn(QString::fromUtf8(keys[k]), QString::fromUtf8(keys[k]), kinds[k]), -1);
    for (int i = 0; i < count; ++i) {
        PlistDict d;
        // First and last name are drawn in statements of their own, which fixes the order of the
        // two draws, and are kept because the e-mail address is built from them. A Smith therefore
        // matches the search in two fields.
        const QString first = pick(random, firstNames);
        const QString last = pick(random, lastNames);
        d.append(QStringLiteral("First name"), PlistValue::text(first));
        d.append(QStringLiteral("Last name"), PlistValue::text(last));
        d.append(QStringLiteral("City"), PlistValue::text(pick(random, cities)));
        d.append(
            QStringLiteral("E-mail"),
            PlistValue::text(first.toLower() + QLatin1Char('.') + last.toLower() + QStringLiteral("@example.com")));
        d.append(QStringLiteral("Customer number"), PlistValue::integer(100000 + i));
        // Drawn in hundredths and then divided: a draw of 0 gives -2000.00, one of 1999999 gives
        // 17999.99. About one balance in ten is negative.
        d.append(QStringLiteral("Balance"), PlistValue::real(double(random.below(2000000) - 200000) / 100.0));
        // The base is negative and the range larger than its distance from zero, so the values
        // fall on both sides of zero.
        d.append(QStringLiteral("Birthday"),
                 PlistValue::date(PlistDate{-631152000 + qint64(random.below(1500000000))}));
        // This key is not in keys, so it gets no column here and is left out of the tab-separated
        // text.
        d.append(QStringLiteral("Date added"),
                 PlistValue::date(PlistDate{1700000000 + qint64(random.below(30000000))}));
        doc->addCard(RegisterCard::createWithPropertyList(PlistValue::dict(std::move(d))));
    }
    doc->undoManager().enableUndoRegistration();
    doc->finishEvent();
    // Clearing the undo stack and marking it clean come after finishEvent(), so that anything
    // registered while the event was finished is dropped as well.
    doc->undoManager().removeAllActions();
    doc->undoManager().setClean();
    return doc;
}

// Writes one line per card with the column values in the order of keys. Since grep -c counts
// lines, a card that matches in several fields counts once, as it does as a row of the table. The
// whole text is built in memory first; a write that takes fewer bytes than that returns false.
bool writeTsv(const QString &path, RegisterDocument &doc)
{
    QByteArray out;
    for (const CardPtr &card : doc.cardsRegister()->cards()) {
        for (size_t k = 0; k < std::size(keys); ++k) {
            if (k)
                out += '\t';
            out += card->stringForKey(QString::fromUtf8(keys[k])).toUtf8();
        }
        out += '\n';
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Counts the paint events of the table's viewport, so that a measurement ends when the
// table has been drawn.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    Clock::time_point lastPaintEnd;

protected:
    // An event filter sees the event before the viewport does, so the count rises just before the
    // drawing. Returning false passes the event on; true would keep the table from being drawn at
    // all.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};
// settleAndPaint() reads this without a check, so main() sets it before the first call.
PaintCounter *paintCounter = nullptr;

// Runs the event's deferred work (the zero timers) and the repaint it caused, as the event
// loop would; ends when the table has been drawn (or nothing was left to draw).
void settleAndPaint(DocumentWindow &window)
{
    Q_UNUSED(window);
    const int before = paintCounter->paints;
    // The limit of 20 rounds ends the wait when an event changes nothing on screen. The extra
    // round after the loop handles what the paint left queued, and its time belongs to the figure.
    for (int i = 0; i < 20 && paintCounter->paints == before; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void clickHeader(DocumentWindow &window, int section)
{
    QHeaderView *header = window.cardsTable()->horizontalHeader();
    // The section's position is in viewport coordinates, so a scrolled header is hit correctly.
    // Ten pixels in from the edge keeps the click off the border, where a header would take it as
    // the start of a resize.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(section) + 10, header->height() / 2));
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication is constructed, which is when Qt picks its platform plugin.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int cards = 100000;
    int runs = 7;
    QString work = QDir::tempPath();
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--cards") && i + 1 < args.size())
            cards = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--work") && i + 1 < args.size())
            work = args.at(++i);
        else {
            std::fprintf(stderr, "usage: app_window_bench [--cards N] [--runs R] [--work DIR]\n");
            return 2;
        }
    }

    ApplicationController controller;
    const Clock::time_point built = Clock::now();
    std::unique_ptr<RegisterDocument> doc = makeDocument(controller, cards);
    std::printf("%d cards generated in %.0f ms\n", cards, millisecondsSince(built));
    const QString tsvPath = work + QStringLiteral("/app_window_bench_cards.tsv");
    // The text is written while doc still owns the document; further down it is moved into the
    // window, and from then on it is reached through window->document().
    if (!writeTsv(tsvPath, *doc)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(tsvPath));
        return 1;
    }
    const std::string tsv = tsvPath.toStdString();

    auto *window = new DocumentWindow(controller, std::move(doc));
    window->resize(1200, 800);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        std::fprintf(stderr, "window not exposed\n");
    paintCounter = new PaintCounter;
    window->cardsTable()->viewport()->installEventFilter(paintCounter);
    settleAndPaint(*window);
    // The cost of drawing the table alone, without any change.
    std::vector<double> paintAlone;
    for (int i = 0; i < 20; ++i) {
        const Clock::time_point start = Clock::now();
        // repaint() draws at once, without the event loop, so this is the floor under each figure
        // that ends in a repaint.
        window->cardsTable()->viewport()->repaint();
        paintAlone.push_back(millisecondsSince(start));
    }
    QLineEdit *search = window->documentToolbar()->searchField();

    // Five letters and a deletion, so the search text runs s, sm, smi, smit, smith, smit. "<bs>"
    // is a marker that is compared again when the key is sent and when the results are labelled.
    const QStringList steps{QStringLiteral("s"), QStringLiteral("m"), QStringLiteral("i"),
                            QStringLiteral("t"), QStringLiteral("h"), QStringLiteral("<bs>")};
    std::vector<std::vector<double>> keystroke(size_t(steps.size()));

    std::vector<int> visible(size_t(steps.size()));
    // The document's own recompute inside each keystroke, to tell it from the window's share.
    std::vector<std::vector<double>> recompute(size_t(steps.size()));
    // Times the span between two notifications of the document. ms keeps its last value until the
    // next filterLabelChanged(), so it is read right after each keystroke has settled.
    struct FilterTimer : DocumentObserver
    {
        Clock::time_point start;
        double ms = 0;
        void visibleCardsAboutToReset() override { start = Clock::now(); }
        void filterLabelChanged(const QString &) override { ms = millisecondsSince(start); }
    } filterTimer;
    window->document().addObserver(&filterTimer);
    std::vector<double> grepTimes, sortAscending, sortDescending, pageDown;
    timeGrep(tsv); // warms the page cache
    for (int round = 0; round < runs; ++round) {
        grepTimes.push_back(timeGrep(tsv));

        search->setFocus();
        for (qsizetype s = 0; s < steps.size(); ++s) {
            const Clock::time_point start = Clock::now();
            if (steps.at(s) == QLatin1String("<bs>"))
                QTest::keyClick(search, Qt::Key_Backspace);
            else
                QTest::keyClicks(search, steps.at(s));
            settleAndPaint(*window);
            keystroke[size_t(s)].push_back(millisecondsSince(start));

            // Read after the clock has stopped. Each round types the same text over the same
            // cards, so keeping only the last round's count loses nothing.
            visible[size_t(s)] = window->cardsModel()->rowCount();
            recompute[size_t(s)].push_back(filterTimer.ms);
        }
        // Brings all cards back before the sort and the next round, outside any timing.
        search->clear();
        settleAndPaint(*window);

        // Sorting by another column each round, so that no round finds the cards in order.
        const int column = round % 3;
        // This click only selects the column and is not timed; the next two sort it ascending and
        // descending. Columns 0 to 2 are First name, Last name and City, so round 3 returns to the
        // first after two others have reordered the cards.
        clickHeader(*window, column);
        settleAndPaint(*window);
        Clock::time_point start = Clock::now();
        clickHeader(*window, column);
        settleAndPaint(*window);
        sortAscending.push_back(millisecondsSince(start));
        start = Clock::now();
        clickHeader(*window, column);
        settleAndPaint(*window);
        sortDescending.push_back(millisecondsSince(start));

        window->cardsTable()->setFocus();
        window->cardsTable()->selectRow(0);
        // Settles the repaint from the focus and selection change here, so that it is not charged
        // to the first page step.
        settleAndPaint(*window);
        for (int page = 0; page < 5; ++page) {
            start = Clock::now();
            window->cardsTable()->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
            settleAndPaint(*window);
            // Five samples per round: with the default 7 rounds the median is taken over 35 page
            // steps.
            pageDown.push_back(millisecondsSince(start));
        }
    }

    const double grep = median(grepTimes);
    std::printf("\ngrep -ci smith over the same cards as TSV (whole process): %.2f ms\n", grep);
    std::printf("drawing the table once, without a change: %.2f ms\n\n", median(paintAlone));
    std::printf("one keystroke in the search field, event to end of repaint (median of %d):\n", runs);
    bool within = true;
    QString typed;
    for (qsizetype s = 0; s < steps.size(); ++s) {
        // Rebuilds the search text as it stood after each step: the last one cuts "smith" to
        // "smit" and is printed as "<bs> -> smit".
        typed = steps.at(s) == QLatin1String("<bs>") ? typed.left(typed.size() - 1) : typed + steps.at(s);
        const double ms = median(keystroke[size_t(s)]);
        // Stays true only if the median of each step is strictly below grep's; one slow letter is
        // enough to miss the target.
        within = within && ms < grep;
        std::printf("  %-12s %8.2f ms  %6d rows   %.2f x grep   (the document's recompute %.2f ms)\n",
                    qPrintable(steps.at(s) == QLatin1String("<bs>") ? QStringLiteral("<bs> -> ") + typed : typed), ms,
                    visible[size_t(s)], ms / grep, median(recompute[size_t(s)]));
    }
    const double asc = median(sortAscending);
    const double desc = median(sortDescending);
    const double page = median(pageDown);
    std::printf("header sort, second click (ascending)   %8.2f ms   %.2f x grep\n", asc, asc / grep);
    std::printf("header sort, third click (descending)   %8.2f ms   %.2f x grep\n", desc, desc / grep);
    std::printf("scroll by one page                      %8.2f ms   %.2f x grep\n", page, page / grep);
    // The sort is judged by the slower of its two directions.
    std::printf("\ntarget (each under grep): keystrokes %s, sort %s, scroll %s\n", within ? "met" : "NOT met",
                std::max(asc, desc) < grep ? "met" : "NOT met", page < grep ? "met" : "NOT met");

    // Printing goes through every visible card once, as many pages as that takes.
    const QString pdfPath = work + QStringLiteral("/app_window_bench_cards.pdf");
    // Clears the filter and finishes the event before the clock starts, so the printing time holds
    // no recompute of the visible cards.
    window->document().setFilterText(QString());
    window->finishEvent();
    const Clock::time_point printStart = Clock::now();
    const bool printed = window->printToPdf(pdfPath);
    std::printf("\nprinting %d cards to PDF, fitted to the page width: %.0f ms, %.1f MiB%s\n",
                window->cardsModel()->rowCount(), millisecondsSince(printStart), QFileInfo(pdfPath).size() / 1048576.0,
                printed ? "" : " (NOT written)");
    QFile::remove(pdfPath);

    // The observer lives on this stack and the document goes with the window, so it is taken off
    // while both still exist. The window is deleted before main() returns because it was built on
    // the controller, which is destroyed at that point.
    window->document().removeObserver(&filterTimer);
    window->document().undoManager().setClean();
    delete window;
    QFile::remove(tsvPath);
    return 0;
}
