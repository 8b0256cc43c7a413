// Where the time of `registers-cli import` goes: the same steps the tool takes, each timed on
// its own, in one fresh process (run it once per figure wanted).
//
//   import_phases_bench FILE.tsv OUT.register
//
// Prints one JSON line: milliseconds of reading the text into cards, of adding them to a new
// document with its columns, of saving the register and of releasing the document, the cards,
// and the peak resident memory.

#include "benchsupport.h"

#include "document/registerdocument.h"
#include "exchange/importfile.h"
#include "model/log.h"

#include <QCoreApplication>
#include <QString>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace registers;

namespace {

using registers::bench::Clock;
const auto msSince = registers::bench::millisecondsSince;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: import_phases_bench FILE.tsv OUT.register\n", stderr);
        return 2;
    }
    QString error;
    Clock::time_point start = Clock::now();
    QList<CardPtr> cards;
    if (!ImportFile::readCards(QString::fromLocal8Bit(argv[1]), ImportFile::Format::TabSeparated, &cards, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double readMs = msSince(start);

    start = Clock::now();
    auto document = std::make_unique<RegisterDocument>();
    document->addCards(cards);
    cards = QList<CardPtr>();
    document->addColumnsForUsedKeys();
    document->finishEvent();
    const double addMs = msSince(start);

    start = Clock::now();
    if (!document->writeToFile(QString::fromLocal8Bit(argv[2]), &error, SaveOperation::SaveTo)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double saveMs = msSince(start);

    const qsizetype count = document->cardsRegister()->count();
    start = Clock::now();
    document.reset();
    const double releaseMs = msSince(start);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"read_ms\": %.1f, \"add_ms\": %.1f, \"save_ms\": %.1f, \"release_ms\": %.1f, \"cards\": %lld, "
                "\"peak_mib\": %.0f}\n",
                readMs, addMs, saveMs, releaseMs, static_cast<long long>(count), usage.ru_maxrss / 1024.0);
    return 0;
}
