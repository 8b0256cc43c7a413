// The inspector's summary on a large register, as the user meets it, one process per run:
// the window is opened on FILE with the drawer open and KEY chosen in the inspector table;
// then Select All (Ctrl+A in the cards table) selects every card, and the figure runs from
// that key press to the drawer's fields showing the new summary (Sum, Average, Min, Max,
// Count, the values ignored), and on to the drawer's repaint. It is done once, with a fresh
// selection: no warm repeat hides it.
// Beside it: the summary computation alone over the same selection (its first run, then the
// median of five), and grep -ci smith over the tab-separated text of the same cards, the
// whole process timed, its first run and the median of five.
//
//   app_inspector_bench FILE TSV [--key KEY]
//
// Prints one line of JSON, with the summary's texts and grep's count to check both did their
// work. It runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "cardstableview.h"
#include "documentwindow.h"
#include "inspectormodel.h"
#include "inspectorpanel.h"

#include "document/registerdocument.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QTableView>
#include <QTest>

#include "appbenchsupport.h"
#include "benchsupport.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using namespace registers;
using namespace registers::bench;

namespace {

void idle(double ms)
{
    const Clock::time_point start = Clock::now();
    while (millisecondsSince(start) < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

std::string json(const QString &text)
{
    std::string out;
    for (const char c : text.toStdString()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    const IsolatedAppEnvironment environment;
    QApplication app(argc, argv);

    QString file, tsv;
    QString key = QStringLiteral("Balance");
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--key") && i + 1 < args.size())
            key = args.at(++i);
        else if (file.isEmpty() && !args.at(i).startsWith(QLatin1Char('-')))
            file = args.at(i);
        else if (tsv.isEmpty() && !args.at(i).startsWith(QLatin1Char('-')))
            tsv = args.at(i);
        else
            file.clear(), i = int(args.size());
    }
    if (file.isEmpty() || tsv.isEmpty()) {
        std::fprintf(stderr, "usage: app_inspector_bench FILE TSV [--key KEY]\n");
        return 2;
    }

    ApplicationController controller;
    DocumentWindow *window = controller.openFile(file);
    if (!window) {
        std::fprintf(stderr, "app_inspector_bench: %s could not be opened\n", qPrintable(file));
        return 1;
    }
    window->resize(1400, 800);
    for (int i = 0; i < 4000 && window->cardsModel()->rowCount() == 0; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    RegisterDocument &doc = window->document();
    const int cards = int(doc.cardsRegister()->cards().size());

    window->action(DocumentWindow::Command::ToggleInspector)->trigger();
    idle(200);
    InspectorPanel *panel = window->inspector();
    const int keyRow = int(doc.usedKeys().indexOf(key));
    if (keyRow < 0) {
        std::fprintf(stderr, "app_inspector_bench: no key %s\n", qPrintable(key));
        return 1;
    }
    QTableView *inspectorTable = panel->table();
    inspectorTable->scrollTo(inspectorTable->model()->index(keyRow, 0));
    QTest::mouseClick(inspectorTable->viewport(), Qt::LeftButton, {},
                      inspectorTable->visualRect(inspectorTable->model()->index(keyRow, 0)).center());
    idle(1500); // as a user reading the window would; work started after opening runs now

    // The measured event: from the key press to the summary in the drawer, then its repaint.
    PaintCounter paints;
    panel->installEventFilter(&paints);
    for (QWidget *child : panel->findChildren<QWidget *>())
        child->installEventFilter(&paints);
    std::optional<Clock::time_point> summaryReady;
    QObject::connect(panel->model(), &InspectorModel::reverted, panel, [&summaryReady] {
        if (!summaryReady)
            summaryReady = Clock::now();
    });
    CardsTableView *table = window->cardsTable();
    table->setFocus();
    const Clock::time_point start = Clock::now();
    QTest::keyClick(table, Qt::Key_A, Qt::ControlModifier);
    for (int i = 0; i < 20000 && !summaryReady; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const int paintsBefore = paints.paints;
    for (int i = 0; i < 200 && paints.paints == paintsBefore; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double paintedMs = millisecondsSince(start);
    const double readyMs = summaryReady ? std::chrono::duration<double, std::milli>(*summaryReady - start).count() : -1;
    const int selected = int(doc.selectedCards().size());
    const InspectorState::Summary shown = doc.inspectorSummary();

    // The computation alone, over the same selection.
    std::vector<double> computeRuns;
    InspectorState::Summary computed;
    for (int i = 0; i < 6; ++i) {
        const Clock::time_point s = Clock::now();
        computed = doc.sumAndAverage(key);
        computeRuns.push_back(millisecondsSince(s));
    }
    const double computeFirst = computeRuns.front();
    const double computeMedian = median(std::vector<double>(computeRuns.begin() + 1, computeRuns.end()));

    std::string grepCount;
    std::vector<double> grepRuns;
    for (int i = 0; i < 6; ++i)
        grepRuns.push_back(timeGrep(tsv.toStdString(), &grepCount));
    const double grepFirst = grepRuns.front();
    const double grepMedian = median(std::vector<double>(grepRuns.begin() + 1, grepRuns.end()));
    while (!grepCount.empty() && (grepCount.back() == '\n'))
        grepCount.pop_back();

    std::printf("{\"cards\":%d,\"selected\":%d,\"key\":\"%s\",\"select_all_to_summary_ms\":%.2f,"
                "\"select_all_to_painted_ms\":%.2f,\"summary_compute_first_ms\":%.2f,"
                "\"summary_compute_median5_ms\":%.2f,\"grep_first_ms\":%.2f,\"grep_median5_ms\":%.2f,"
                "\"grep_count\":\"%s\",\"shown\":[\"%s\",\"%s\",\"%s\",\"%s\",\"%s\",\"%s\"],"
                "\"computed_count\":\"%s\"}\n",
                cards, selected, json(key).c_str(), readyMs, paintedMs, computeFirst, computeMedian, grepFirst,
                grepMedian, grepCount.c_str(), json(shown.sumText).c_str(), json(shown.averageText).c_str(),
                json(shown.minimumText).c_str(), json(shown.maximumText).c_str(), json(shown.countText).c_str(),
                json(shown.ignoredText).c_str(), json(computed.countText).c_str());
    std::fflush(stdout);
    for (DocumentWindow *w : controller.windows())
        w->document().undoManager().setClean();
    return 0;
}
