// Where the time of `registers-cli export` goes: the same steps the tool takes, each timed on
// its own, in one fresh process (run it once per figure wanted).
//
//   export_phases_bench FILE.register OUT [--format text|csv|html] [--filter TEXT] [--sort KEY[:desc]]...
//                       [--streamed yes]
//
// Prints one JSON line: milliseconds of the read, of making the visible cards (the filter and the
// sort), of making the export's bytes, of writing them and of releasing the document, the visible cards, the bytes
// and the peak resident memory. With --streamed, the bytes are written while they are made, as
// the tool writes a file: one figure for both (bytes_ms 0, write_ms the whole).

#include "benchsupport.h"

#include "document/registerdocument.h"
#include "exchange/documentexchange.h"
#include "model/atomicfile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

using namespace registers;

namespace {

using registers::bench::Clock;
const auto msSince = registers::bench::millisecondsSince;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fputs("usage: export_phases_bench FILE.register OUT [--format text|csv|html] [--filter TEXT] "
                   "[--sort KEY[:desc]]...\n",
                   stderr);
        return 2;
    }
    const QString in = QString::fromLocal8Bit(argv[1]);
    const QString out = QString::fromLocal8Bit(argv[2]);
    TableExport::Format format = TableExport::Format::Text;
    std::optional<QString> filter;
    QList<SortingRule> sorts;
    bool streamed = false;
    for (int i = 3; i + 1 < argc; i += 2) {
        const QString value = QString::fromLocal8Bit(argv[i + 1]);
        if (!std::strcmp(argv[i], "--format")) {
            format = value == QLatin1String("html") ? TableExport::Format::Html
                : value == QLatin1String("csv")     ? TableExport::Format::Csv
                                                    : TableExport::Format::Text;
        } else if (!std::strcmp(argv[i], "--filter")) {
            filter = value;
        } else if (!std::strcmp(argv[i], "--streamed")) {
            streamed = value == QLatin1String("yes");
        } else if (!std::strcmp(argv[i], "--sort")) {
            const bool descending = value.endsWith(QLatin1String(":desc"));
            sorts.append(SortingRule{descending ? value.chopped(5) : value, !descending});
        }
    }

    Clock::time_point start = Clock::now();
    auto owned = std::make_unique<RegisterDocument>();
    RegisterDocument &document = *owned;
    QString error;
    if (!document.readFromFile(in, RegisterDocument::LoadOptions(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double readMs = msSince(start);

    // In the tool's order: the rules, then the filter, which makes the visible cards.
    start = Clock::now();
    for (const SortingRule &rule : sorts)
        DocumentExchange::addSortingRule(document, rule);
    if (filter)
        document.setFilterText(*filter);
    const qsizetype visible = document.visibleCards().size();
    const double visibleMs = msSince(start);

    start = Clock::now();
    const QByteArray bytes = streamed ? QByteArray() : DocumentExchange::exportBytes(document, format);
    const double bytesMs = msSince(start);

    start = Clock::now();
    if (!(streamed ? DocumentExchange::exportToFile(document, format, out, &error)
                   : AtomicFile::write(out, bytes, &error))) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const double writeMs = msSince(start);
    const qint64 written = streamed ? QFileInfo(out).size() : bytes.size();

    // What the end of the process costs: giving back the document's memory.
    start = Clock::now();
    owned.reset();
    const double releaseMs = msSince(start);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("{\"read_ms\": %.1f, \"filter_and_sort_ms\": %.1f, \"bytes_ms\": %.1f, \"write_ms\": %.1f, "
                "\"release_ms\": %.1f, "
                "\"visible\": %lld, \"bytes\": %lld, \"peak_mib\": %.0f}\n",
                readMs, visibleMs, bytesMs, writeMs, releaseMs, static_cast<long long>(visible),
                static_cast<long long>(written), usage.ru_maxrss / 1024.0);
    return 0;
}
