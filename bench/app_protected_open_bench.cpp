// The wait of a user who opens a password protected register, in each protected form: from the
// OK of the password sheet to the table showing every card, in a real window. Beside it, the
// longest pause of the window's event loop during that wait (a 5 ms timer keeps ticking while
// the key is made in the worker; a key derivation on the main thread would show as a pause of
// its full length). The window waits for its worker without handling events for a short moment
// before it shows a progress dialog (LongOperation, 500 ms); --quiet-wait sets that moment, so
// that the pause can be told from the key derivation.
//
//   app_protected_open_bench [--cards N] [--runs R] [--quiet-wait MS]
//
// It runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise, with settings in a
// directory of its own. Each figure is the median of R rounds.

#include "applicationcontroller.h"
#include "cardstablemodel.h"
#include "documentwindow.h"
#include "longoperation.h"
#include "passwordsheet.h"

#include "document/registerdocument.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "appbenchsupport.h"
#include "benchsupport.h"

#include <cstdio>
#include <vector>

using namespace registers;
using namespace registers::bench;

namespace {

bool writeFile(const QString &path, int cards, Register::Protection protection, const QString &password)
{
    RegisterDocument doc;
    doc.undoManager().disableUndoRegistration();
    doc.insertColumn(doc.makeColumn(QStringLiteral("Name"), QStringLiteral("Name"), 0), -1);
    doc.insertColumn(doc.makeColumn(QStringLiteral("Number"), QStringLiteral("Number"), 1), -1);
    QList<CardPtr> list;
    for (int i = 0; i < cards; ++i) {
        PlistDict d;
        d.append(QStringLiteral("Name"), PlistValue::text(QStringLiteral("Card %1").arg(i)));
        d.append(QStringLiteral("Number"), PlistValue::integer(i));
        list.append(RegisterCard::createWithPropertyList(PlistValue::dict(std::move(d))));
    }
    doc.cardsRegister()->addCards(list);
    doc.setPassword(password);
    doc.setShouldCompressWhenSaving(true);
    doc.setProtection(protection);
    return doc.writeToFile(path);
}

struct Round
{
    double openMs = -1;
    double longestPauseMs = 0;
};

Round openOnce(ApplicationController &controller, const QString &path, const QString &password, int cards)
{
    Round round;
    QPointer<DocumentWindow> window = controller.openFile(path);
    if (!window)
        return round;
    auto *sheet = qobject_cast<PasswordSheet *>(window->currentSheet());
    if (!sheet)
        return round;
    sheet->passwordField()->setText(password);
    QPushButton *ok = sheet->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);

    Clock::time_point lastTick = Clock::now();
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        round.longestPauseMs = std::max(round.longestPauseMs, millisecondsSince(lastTick));
        lastTick = Clock::now();
    });
    const Clock::time_point start = Clock::now();
    ticker.start();
    lastTick = Clock::now();
    ok->click();
    while (window && window->cardsModel()->rowCount() != cards && millisecondsSince(start) < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The table is shown once the events after the change are handled.
    QCoreApplication::processEvents();
    if (window && window->cardsModel()->rowCount() == cards)
        round.openMs = millisecondsSince(start);
    ticker.stop();
    round.longestPauseMs = std::max(round.longestPauseMs, millisecondsSince(lastTick));
    if (window) {
        window->document().undoManager().setClean();
        window->close();
        delete window;
    }
    return round;
}

} // namespace

int main(int argc, char **argv)
{
    const IsolatedAppEnvironment environment;
    QApplication app(argc, argv);
    int cards = 10000;
    int runs = 5;
    const QStringList args = QApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--cards") && i + 1 < args.size())
            cards = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
        else if (args.at(i) == QLatin1String("--quiet-wait") && i + 1 < args.size())
            LongOperation::setDelayMilliseconds(std::max(0, args.at(++i).toInt()));
        else {
            std::fprintf(stderr, "usage: app_protected_open_bench [--cards N] [--runs R] [--quiet-wait MS]\n");
            return 2;
        }
    }
    std::printf("quiet wait before the progress dialog: %d ms\n", LongOperation::delayMilliseconds());
    QTemporaryDir work;
    ApplicationController controller;
    const QString password = QStringLiteral("correct horse battery");
    for (Register::Protection protection : {Register::Protection::Strong, Register::Protection::Compatible}) {
        const char *name = protection == Register::Protection::Strong ? "strong" : "compatible";
        const QString path = work.filePath(QStringLiteral("%1.register").arg(QString::fromLatin1(name)));
        if (!writeFile(path, cards, protection, password)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        std::vector<double> opens, pauses;
        for (int r = 0; r < runs; ++r) {
            const Round round = openOnce(controller, path, password, cards);
            if (round.openMs < 0) {
                std::fprintf(stderr, "%s: the window did not show the cards\n", name);
                return 1;
            }
            opens.push_back(round.openMs);
            pauses.push_back(round.longestPauseMs);
        }
        std::printf("%-10s %d cards: OK to table %.0f ms (median of %d), longest event-loop pause %.1f ms "
                    "(median; largest %.1f ms)\n",
                    name, cards, median(opens), runs, median(pauses), *std::max_element(pauses.begin(), pauses.end()));
    }
    return 0;
}
