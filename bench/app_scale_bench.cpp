// What a user meets in a freshly opened window on a large register, one process per run:
//   - opening the file as the application does, until the table has been painted with cards;
//   - peak resident memory while opening, and the resident memory once the window is idle;
//   - the first keystroke in the search field, then the later ones ("smith", letter by letter);
//   - a header sort by a text column: the first click (it selects the column), the second
//     (ascending), the third (descending) and a fourth (ascending again).
// Every figure runs from the event to the end of the repaint that it caused.
//
//   app_scale_bench FILE [--sort-column TITLE] [--search TEXT] [--type-at-once]
//
// --type-at-once types right after the first paint instead of after a moment's idle, while
// the work that the window starts after opening (the search texts) still runs.
//
// Prints one line of JSON. It runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise; bench/run_scale_bench.sh starts it beside its peers.

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documenttoolbar.h"
#include "documentwindow.h"

#include "document/registerdocument.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "appbenchsupport.h"
#include "benchsupport.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace registers;
using namespace registers::bench;

namespace {

// Runs the event's deferred work and the repaint it caused, as the event loop would; ends when
// the table has been drawn (or after a bounded number of rounds when nothing was left to draw).
void settleAndPaint(const PaintCounter &counter)
{
    const int before = counter.paints;
    for (int i = 0; i < 50 && counter.paints == before; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

int sectionOfTitle(DocumentWindow &window, const QString &title)
{
    QAbstractItemModel *model = window.cardsTable()->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title)
            return c;
    }
    return -1;
}

void clickHeader(DocumentWindow &window, int logical)
{
    QHeaderView *header = window.cardsTable()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(logical) + 10, header->height() / 2));
}

void usage()
{
    std::fprintf(stderr, "usage: app_scale_bench FILE [--sort-column TITLE] [--search TEXT] [--type-at-once]\n");
}

} // namespace

int main(int argc, char **argv)
{
    const IsolatedAppEnvironment environment;
    QApplication app(argc, argv);

    QString file;
    QString sortTitle = QStringLiteral("Last name");
    QString searchText = QStringLiteral("smith");
    bool typeAtOnce = false;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--sort-column") && i + 1 < args.size())
            sortTitle = args.at(++i);
        else if (args.at(i) == QLatin1String("--search") && i + 1 < args.size())
            searchText = args.at(++i);
        else if (args.at(i) == QLatin1String("--type-at-once"))
            typeAtOnce = true;
        else if (file.isEmpty() && !args.at(i).startsWith(QLatin1Char('-')))
            file = args.at(i);
        else {
            usage();
            return 2;
        }
    }
    if (file.isEmpty()) {
        usage();
        return 2;
    }

    ApplicationController controller;
    PaintCounter counter;

    // Opening: from the request to the first paint of a table that shows cards.
    const Clock::time_point openStart = Clock::now();
    DocumentWindow *window = controller.openFile(file);
    if (!window) {
        std::fprintf(stderr, "app_scale_bench: %s could not be opened\n", qPrintable(file));
        return 1;
    }
    const double openReturnedMs = millisecondsSince(openStart);
    window->resize(1200, 800);
    window->cardsTable()->viewport()->installEventFilter(&counter);
    for (int i = 0; i < 4000 && (counter.paints == 0 || window->cardsModel()->rowCount() == 0); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double openMs = millisecondsSince(openStart);
    const int rows = window->cardsModel()->rowCount();
    const double peakOpenMiB = statusMiB("VmHWM");

    // Idle for a moment, as a user reading the first rows would be: work that the window
    // starts after opening runs now.
    const Clock::time_point idle = Clock::now();
    while (!typeAtOnce && millisecondsSince(idle) < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    const double steadyMiB = statusMiB("VmRSS");

    QLineEdit *search = window->documentToolbar()->searchField();
    search->setFocus();
    std::vector<double> keys;
    std::vector<int> keyRows;
    for (const QChar letter : searchText) {
        const Clock::time_point start = Clock::now();
        QTest::keyClicks(search, QString(letter));
        settleAndPaint(counter);
        keys.push_back(millisecondsSince(start));
        keyRows.push_back(window->cardsModel()->rowCount());
    }
    search->clear();
    settleAndPaint(counter);

    const int section = sectionOfTitle(*window, sortTitle);
    double selectClick = -1, sortAscending = -1, sortDescending = -1, sortAgain = -1;
    if (section >= 0) {
        Clock::time_point start = Clock::now();
        clickHeader(*window, section); // the first click selects the column
        settleAndPaint(counter);
        selectClick = millisecondsSince(start);
        start = Clock::now();
        clickHeader(*window, section);
        settleAndPaint(counter);
        sortAscending = millisecondsSince(start);
        start = Clock::now();
        clickHeader(*window, section);
        settleAndPaint(counter);
        sortDescending = millisecondsSince(start);
        start = Clock::now();
        clickHeader(*window, section);
        settleAndPaint(counter);
        sortAgain = millisecondsSince(start);
    }
    const double peakMiB = statusMiB("VmHWM");

    std::string later, perKey;
    for (size_t i = 1; i < keys.size(); ++i)
        later += (i > 1 ? "," : "") + std::to_string(keys[i]);
    for (size_t i = 0; i < keyRows.size(); ++i)
        perKey += (i ? "," : "") + std::to_string(keyRows[i]);
    std::printf(
        "{\"open_returned_ms\":%.1f,\"open_ms\":%.1f,\"rows\":%d,\"peak_open_mib\":%.1f,"
        "\"steady_mib\":%.1f,\"first_key_ms\":%.2f,\"later_keys_ms\":[%s],\"rows_per_key\":[%s],"
        "\"select_click_ms\":%.2f,\"sort_ascending_ms\":%.2f,\"sort_descending_ms\":%.2f,\"sort_again_ms\":%.2f,"
        "\"peak_mib\":%.1f}\n",
        openReturnedMs, openMs, rows, peakOpenMiB, steadyMiB, keys.empty() ? -1.0 : keys.front(), later.c_str(),
        perKey.c_str(), selectClick, sortAscending, sortDescending, sortAgain, peakMiB);
    std::fflush(stdout);
    window->document().undoManager().setClean();
    // Tearing down a million cards is not what is measured.
    std::_Exit(0);
}
