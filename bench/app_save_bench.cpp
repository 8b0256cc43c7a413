// A window's save of a large register, per storage form: the whole save from the command to its
// return, the encoding alone (the document's bytes, made outside any window), and the longest
// time this thread handled no event during the save (a 5 ms timer's largest gap; the progress
// dialog comes up after LongOperation's delay).
//
//   app_save_bench FILE.register [--runs R]
//
// The file is copied to a temporary folder first; the copy is saved over. Medians of R rounds.

#include "applicationcontroller.h"
#include "documentwindow.h"

#include "document/registerdocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "appbenchsupport.h"
#include "benchsupport.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace registers;
using namespace registers::bench;

int main(int argc, char **argv)
{
    const IsolatedAppEnvironment environment;
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: app_save_bench FILE.register [--runs R]\n");
        return 2;
    }
    int runs = 3;
    const int runsAt = int(args.indexOf(QStringLiteral("--runs")));
    if (runsAt > 0 && runsAt + 1 < args.size())
        runs = args.at(runsAt + 1).toInt();
    QTemporaryDir work;
    const QString path = work.filePath(QStringLiteral("bench.register"));
    if (!QFile::copy(args.at(1), path))
        return 1;

    ApplicationController controller;
    DocumentWindow *window = controller.openFile(path);
    if (!window)
        return 1;
    window->show();
    QApplication::processEvents();
    RegisterDocument &document = window->document();
    std::printf("%lld cards\n", static_cast<long long>(document.cardsRegister()->count()));

    struct Form
    {
        const char *name;
        std::optional<QString> password;
        bool compress;
    };
    for (const Form &form : {Form{"plain", std::nullopt, false}, Form{"compressed", std::nullopt, true},
                             Form{"protected", QStringLiteral("secret"), true}}) {
        std::vector<double> saves, encodings, gaps;
        for (int r = 0; r < runs; ++r) {
            document.setPassword(form.password);
            document.setShouldCompressWhenSaving(form.compress);
            auto start = Clock::now();
            if (!document.dataRepresentation())
                return 1;
            encodings.push_back(millisecondsSince(start));

            QElapsedTimer tick;
            qint64 largestGap = 0;
            QTimer timer;
            timer.setInterval(5);
            QObject::connect(&timer, &QTimer::timeout, [&] { largestGap = std::max(largestGap, tick.restart()); });
            tick.start();
            timer.start();
            start = Clock::now();
            if (!window->save())
                return 1;
            saves.push_back(millisecondsSince(start));
            largestGap = std::max(largestGap, tick.elapsed());
            timer.stop();
            gaps.push_back(double(largestGap));
            QApplication::processEvents();
        }
        std::printf("%-10s save %8.1f ms   encoding alone %8.1f ms   largest stall %8.1f ms\n", form.name,
                    median(saves), median(encodings), median(gaps));
    }
    document.undoManager().setClean();
    return 0;
}
