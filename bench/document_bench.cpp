// Speed of the document on 100 000 generated cards, beside GNU grep over the same cards
// written as tab-separated text:
//   - the recompute of the visible cards for each keystroke of typing "smith";
//   - the recompute after a single card change (with the filter, and with a sort as well);
//   - adding 100 000 (and 1 000 000) cards in one event.
//
//   document_bench [--cards N] [--runs R] [--work DIR]
//
// The cards come from a fixed generator, so every run measures the same register. Each figure
// is the median of R rounds; grep and the keystrokes run in alternating rounds so that a drift
// of the machine hits both alike. grep reads its output through a pipe: with /dev/null as its
// output it would stop at the first match.

#include "document/registerdocument.h"
#include "model/registercard.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "benchsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char **environ;

using namespace registers;
using namespace registers::bench;

namespace {

// The lengths of these tables are part of the generator: pick() takes the next random number
// modulo the length, so adding or removing one entry changes the generated cards, and figures can
// no longer be compared with earlier ones.
const char *const firstNames[] = {"John",  "Mary",  "Anna",  "Peter", "Jürgen",  "Zoë",    "Łukasz",
                                  "Sofia", "Liam",  "Emma",  "Noah",  "Olivia",  "Ingrid", "Hiroshi",
                                  "Chloé", "Mateo", "Aisha", "Ole",   "Siobhán", "Dmitri", "Marie",
                                  "Paul",  "Karin", "Tomás", "Yuki"};
// Three of the 40 names contain "smith" (Smith, Smithson, Blacksmith), so about 7 500 of 100 000
// cards match the typed word. With 40 names, each one is shared by about 2 500 cards, which gives
// the sort by last name its many ties.
const char *const lastNames[] = {"Smith",     "Jones",   "Müller",   "Brown",    "Taylor",   "Smithson",   "Blacksmith",
                                 "Nguyen",    "García",  "O'Brien",  "Kowalski", "Schmidt",  "Dubois",     "Rossi",
                                 "Andersson", "Novák",   "Yamamoto", "Williams", "Johnson",  "Lee",        "Martin",
                                 "Fischer",   "Weber",   "Wagner",   "Becker",   "Hoffmann", "Schäfer",    "Koch",
                                 "Richter",   "Klein",   "Wolf",     "Neumann",  "Schwarz",  "Zimmermann", "Braun",
                                 "Krüger",    "Hofmann", "Hartmann", "Lange",    "Schmitt"};
const char *const cities[] = {"Berlin", "London", "São Paulo", "Łódź",    "New York", "Paris",   "東京",
                              "Madrid", "Zürich", "Wien",      "Hamburg", "München",  "Köln",    "Kraków",
                              "Lisboa", "Oslo",   "Reykjavík", "Dublin",  "Praha",    "Göteborg"};
// No entry may contain a tab or a line break, because writeTsv() writes the values without
// escaping them.
const char *const notes[] = {"Prefers e-mail",
                             "Call after 5 pm",
                             "VIP & partner",
                             "Invoice <monthly>",
                             "Met at the fair",
                             "Ask about the \"special\" offer",
                             "",
                             "Moved in 2019",
                             "Two kids; dog named Rex",
                             "Pays in advance",
                             "Überweisung bevorzugt",
                             "Needs a reminder",
                             "Old customer",
                             "Referred by a friend",
                             "Late payer"};

QString u(const char *s)
{
    return QString::fromUtf8(s);
}

// The result depends on count and seed alone. The draws happen in a fixed order, so a new or moved
// draw changes what follows it.
QList<CardPtr> generateCards(int count, quint64 seed)
{
    Random random(seed);
    QList<CardPtr> cards;
    cards.reserve(count);
    const qint64 base = 1700000000; // November 2023
    for (int i = 0; i < count; ++i) {
        PlistDict d;
        const QString first = u(random.pick(firstNames));
        const QString last = u(random.pick(lastNames));
        // About one card in six lacks one or two properties.
        const int missing = random.below(6) == 0 ? random.below(10) : -1;
        // Drawn independently of the first, so both may name the same property, and then just one
        // is left out. -1 equals no index and leaves nothing out.
        const int missing2 = random.below(12) == 0 ? random.below(10) : -1;
        // The caller works out the value before put() decides whether to keep it. A dropped
        // property therefore uses up the same random numbers as a kept one. Index must stay within
        // 0 to 9, the range that missing and missing2 are drawn from.
        auto put = [&](int index, const char *key, const PlistValue &value) {
            if (index != missing && index != missing2)
                d.append(QString::fromLatin1(key), value);
        };
        put(0, "First name", PlistValue::text(first));
        put(1, "Last name", PlistValue::text(last));
        put(2, "City", PlistValue::text(u(random.pick(cities))));
        // Built from the names even when the card lacks the name itself. A card without "Last
        // name" can thus still contain "smith" in its address.
        QString mail = first.toLower() + QLatin1Char('.') + last.toLower() + QLatin1Char('@')
            + (random.below(2) ? QStringLiteral("example.com") : QStringLiteral("mail.example.org"));
        put(3, "E-mail", PlistValue::text(mail));
        // The second number is padded with zeros to seven digits, so 1234 becomes "0001234"; the
        // first lies between 30 and 99.
        put(4, "Phone",
            PlistValue::text(QStringLiteral("+49 %1 %2")
                                 .arg(30 + random.below(70))
                                 .arg(random.below(10000000), 7, 10, QLatin1Char('0'))));
        // The one property that differs on every card that has it: 100000 for the first card,
        // 199999 for the last of 100 000.
        put(5, "Customer number", PlistValue::integer(100000 + i));
        // Runs from -2000.00 to 17999.99, so negative amounts occur too.
        put(6, "Balance", PlistValue::real(double(random.below(2000000) - 200000) / 100.0));
        // Spans -631152000 to 868847999, so the dates include negative values as well as positive
        // ones.
        put(7, "Birthday", PlistValue::date(PlistDate{-631152000 + qint64(random.below(1500000000))}));
        put(8, "Date added", PlistValue::date(PlistDate{base + qint64(random.below(30000000))}));
        put(9, "Notes", PlistValue::text(u(random.pick(notes))));
        cards.append(RegisterCard::createWithPropertyList(PlistValue::dict(std::move(d))));
    }
    return cards;
}

// The order matters: main() takes the column at index 1 as the one for "Last name", and writeTsv()
// writes its fields in this order.
const char *const columnKeys[] = {"First name",      "Last name", "City",     "E-mail",     "Phone",
                                  "Customer number", "Balance",   "Birthday", "Date added", "Notes"};

void addColumns(RegisterDocument &doc)
{
    for (const char *key : columnKeys)
        doc.insertColumn(doc.makeColumn(QString::fromLatin1(key), QString::fromLatin1(key)), -1);
}

// Sets up the state that the measurements start from: columns first, then the cards, with no undo
// history. Registration is off while the cards go in, so they leave no undo records behind, and
// the stack is emptied after the event is finished. timeAdding() does not use this function
// because it wants the recording in its figure.
void fillDocument(RegisterDocument &doc, const QList<CardPtr> &cards)
{
    doc.undoManager().disableUndoRegistration();
    addColumns(doc);
    for (const CardPtr &card : cards)
        doc.addCard(card);
    doc.undoManager().enableUndoRegistration();
    doc.finishEvent();
    doc.undoManager().removeAllActions();
}

// Writes one line for each card, so the count that grep -c prints is a number of cards: a card
// with "smith" in both its name and its address counts once.
bool writeTsv(const QString &path, const QList<CardPtr> &cards)
{
    QByteArray out;
    out.reserve(cards.size() * 160);
    for (const CardPtr &card : cards) {
        bool first = true;
        for (const char *key : columnKeys) {
            // The tab depends only on the position and not on the value, so an empty field still
            // keeps its place in the line.
            if (!first)
                out += '\t';
            first = false;
            out += card->stringForKey(QString::fromLatin1(key)).toUtf8();
        }
        out += '\n';
    }
    QFile file(path);
    // A short write counts as failure. The file is closed when the function returns, so its size
    // and grep's input are complete by the time main() uses them.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

} // namespace

int main(int argc, char **argv)
{
    int cardCount = 100000;
    int runs = 7;
    QString work = QDir::tempPath();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last fails the i + 1 test and falls through to
        // the usage message, as an unknown option does.
        if (arg == "--cards" && i + 1 < argc)
            cardCount = std::atoi(argv[++i]);
        else if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (arg == "--work" && i + 1 < argc)
            work = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr, "usage: document_bench [--cards N] [--runs R] [--work DIR]\n");
            return 2;
        }
    }

    const QList<CardPtr> cards = generateCards(cardCount, 20241218);
    const QString tsvPath = work + QStringLiteral("/document_bench_cards.tsv");
    if (!writeTsv(tsvPath, cards)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(tsvPath));
        return 1;
    }
    const std::string tsv = tsvPath.toStdString();
    const qint64 tsvBytes = QFile(tsvPath).size();

    RegisterDocument doc;
    fillDocument(doc, cards);
    std::printf("%d cards, %zu columns; the same cards as TSV: %.1f MB\n", cardCount, std::size(columnKeys),
                double(tsvBytes) / 1e6);

    // The first keystroke before the search texts exist pays for making them; the window
    // prepares them when it is idle after opening.
    {
        // Has to come before any other filtering of doc, since a filter set earlier would already
        // have made the search texts. The filter is then cleared again so that later parts start
        // with all cards.
        const Clock::time_point start = Clock::now();
        doc.setFilterText(QStringLiteral("s"));
        const double cold = millisecondsSince(start);
        doc.finishEvent();
        doc.setFilterText(QString());
        doc.finishEvent();
        // For scale: reading the same document from its file bytes.
        const QByteArray file = *doc.dataRepresentation();
        // A second document is needed here, because doc has its search texts by now. Loading and
        // preparing are timed apart, so the cost of the texts can be set against that of opening
        // the file.
        RegisterDocument fresh;
        const Clock::time_point loadStart = Clock::now();
        fresh.loadDataRepresentation(file);
        const double load = millisecondsSince(loadStart);
        const Clock::time_point prepareStart = Clock::now();
        fresh.prepareSearchIndex();
        const double prepare = millisecondsSince(prepareStart);
        std::printf("first keystroke before the search texts exist: %.2f ms; preparing them alone: %.2f ms "
                    "(reading the document from its %.1f MB file: %.2f ms)\n",
                    cold, prepare, double(file.size()) / 1e6, load);
    }

    // --- Typing "smith", one keystroke at a time, alternating with grep.
    const QStringList prefixes = {QStringLiteral("s"), QStringLiteral("sm"), QStringLiteral("smi"),
                                  QStringLiteral("smit"), QStringLiteral("smith")};
    // Indexed by prefix first and round second, so that each keystroke gets a median of its own
    // across the rounds.
    std::vector<std::vector<double>> keystroke(size_t(prefixes.size()));
    std::vector<double> grepTimes;
    std::vector<qsizetype> visibleCounts(size_t(prefixes.size()));
    std::string grepOutput;
    timeGrep(tsv, &grepOutput); // warm the page cache
    for (int round = 0; round < runs; ++round) {
        grepTimes.push_back(timeGrep(tsv, &grepOutput));
        // Each round starts from the unfiltered document, so "s" is never measured as a step from
        // the "smith" of the round before. Within the round the filter is left standing, and each
        // prefix extends the previous one as it does in real typing.
        doc.setFilterText(QString());
        doc.finishEvent();
        for (qsizetype p = 0; p < prefixes.size(); ++p) {
            const Clock::time_point start = Clock::now();
            doc.setFilterText(prefixes.at(p));
            // Asking for the visible cards belongs inside the timed part: the figure then includes
            // the recompute even if it is put off until somebody asks. finishEvent() comes after
            // the clock has stopped.
            visibleCounts[size_t(p)] = doc.visibleCards().size();
            keystroke[size_t(p)].push_back(millisecondsSince(start));
            doc.finishEvent();
        }
    }
    const double grepMs = median(grepTimes);
    // No line break is needed at the end of the format, because grep's own output ends with one.
    std::printf("\ngrep -ci smith (whole process, output through a pipe): %.2f ms, count %s", grepMs,
                grepOutput.c_str());
    std::printf("typing \"smith\" (filter over %zu columns, median of %d):\n", std::size(columnKeys), runs);
    bool keystrokesWithin = true;
    for (qsizetype p = 0; p < prefixes.size(); ++p) {
        const double ms = median(keystroke[size_t(p)]);
        // One prefix at or above grep's time makes this false for good, so the target is met only
        // if all five stay below it.
        keystrokesWithin = keystrokesWithin && ms < grepMs;
        std::printf("  %-6s %8.2f ms  %6lld visible  %.2f x grep\n", qPrintable(prefixes.at(p)), ms,
                    qlonglong(visibleCounts[size_t(p)]), ms / grepMs);
    }

    // --- A single card change and the recompute after it, in four states of the document.
    const QString lastName = QStringLiteral("Last name");
    // Measures one change in whatever state the caller has put the document: change a last name,
    // ask for the visible cards, stop the clock, then put the old name back. The stride spreads
    // the rounds over the register instead of taking neighbours. With 100 000 cards and a stride
    // of 104729, rounds 0, 1 and 2 take cards 0, 4729 and 9458.
    auto timeChange = [&](quint64 stride) {
        std::vector<double> times;
        for (int round = 0; round < runs; ++round) {
            const CardPtr card = cards.at(qsizetype((quint64(round) * stride) % quint64(cards.size())));
            const PlistValue old = card->value(lastName);
            const Clock::time_point start = Clock::now();
            // "Smithers" contains "smith", so under that filter a changed card belongs among the
            // visible ones whatever its name was before, and under the sort it has to move to a
            // new place.
            doc.setValue(PlistValue::text(QStringLiteral("Smithers")), lastName, card);
            (void)doc.visibleCards();
            times.push_back(millisecondsSince(start));
            doc.finishEvent();
            // Restored outside the timed part, and with the visible cards recomputed, so that the
            // next round does not pay for this change and later measurements find the same cards.
            doc.setValue(old, lastName, card);
            doc.finishEvent();
            (void)doc.visibleCards();
        }
        return median(times);
    };
    // Before each series the new state is set, its event finished and the visible cards asked for
    // once. Without that, the first timed change would also carry the cost of switching the
    // filter.
    doc.setFilterText(QString());
    doc.finishEvent();
    (void)doc.visibleCards();
    const double changePlainMs = timeChange(7919);
    doc.setFilterText(QStringLiteral("smith"));
    doc.finishEvent();
    (void)doc.visibleCards();
    const double changeFilteredMs = timeChange(7927);

    // Sorted by last name (two header clicks), without and with the filter.
    doc.setFilterText(QString());
    doc.finishEvent();
    const ColumnPtr lastNameColumn = doc.columns().at(1);
    doc.didClickTableColumn(lastNameColumn);
    doc.didClickTableColumn(lastNameColumn);
    // The clock starts after both clicks, so this figure covers just the first request for the
    // visible cards under the new sorting. It is printed beside the change times, which start from
    // cards already in order.
    const Clock::time_point firstSortStart = Clock::now();
    (void)doc.visibleCards();
    const double firstSortMs = millisecondsSince(firstSortStart);
    doc.finishEvent();
    const double changeSortedMs = timeChange(104729);
    // The same with one card selected, timing the change back: the card returns among the
    // cards of its last name (about 2 500 ties, placed in register order) and the selection
    // finds its card's row again.
    std::vector<double> backTimes;
    for (int round = 0; round < runs; ++round) {
        const CardPtr card = cards.at(qsizetype((quint64(round) * 104723) % quint64(cards.size())));
        // The selection is given as rows, not cards, so the card's present row is looked up first.
        // It must be looked up anew in each round, and the search stays outside the timed part.
        doc.setSelectedRows({int(doc.visibleCards().indexOf(card))});
        doc.finishEvent();
        const PlistValue old = card->value(lastName);
        // The way out to "Smithers" is only preparation. Finishing the event and asking for the
        // selected rows settles it before the clock starts, which leaves the way back as the one
        // thing measured.
        doc.setValue(PlistValue::text(QStringLiteral("Smithers")), lastName, card);
        doc.finishEvent();
        (void)doc.selectedRows();
        const Clock::time_point start = Clock::now();
        doc.setValue(old, lastName, card);
        (void)doc.visibleCards();
        (void)doc.selectedRows();
        backTimes.push_back(millisecondsSince(start));
        doc.finishEvent();
    }
    // The selection is dropped so that the next series, like the earlier ones, runs without the
    // work of following a selected card.
    doc.setSelectedRows({});
    doc.finishEvent();
    const double changeBackSelectedMs = median(backTimes);
    doc.setFilterText(QStringLiteral("smith"));
    doc.finishEvent();
    (void)doc.visibleCards();
    // The sorting from the header clicks is still in force here, so this is the state with both.
    // For 100 000 cards the stride gives cards 0, 85863, 71726 and so on.
    const double changeBothMs = timeChange(15485863);

    // Typing once more with the sorting standing: each keystroke now also sorts what passed.
    std::vector<std::vector<double>> sortedKeystroke(size_t(prefixes.size()));
    // The same round as in the first typing test, clearing the filter before "s", but here the
    // visible cards are also asked for, so the full sorted list exists before typing begins.
    for (int round = 0; round < runs; ++round) {
        doc.setFilterText(QString());
        doc.finishEvent();
        (void)doc.visibleCards();
        for (qsizetype p = 0; p < prefixes.size(); ++p) {
            const Clock::time_point start = Clock::now();
            doc.setFilterText(prefixes.at(p));
            sortedKeystroke[size_t(p)].push_back(millisecondsSince(start));
            doc.finishEvent();
        }
    }

    std::printf("\nrecompute after one card change (median of %d):\n", runs);
    std::printf("  no filter, register order        %8.2f ms  %.2f x grep\n", changePlainMs, changePlainMs / grepMs);
    std::printf("  filter \"smith\"                   %8.2f ms  %.2f x grep\n", changeFilteredMs,
                changeFilteredMs / grepMs);
    std::printf("  sorted by last name              %8.2f ms  %.2f x grep  (first sort %.2f ms)\n", changeSortedMs,
                changeSortedMs / grepMs, firstSortMs);
    std::printf("  sorted and filter \"smith\"        %8.2f ms  %.2f x grep\n", changeBothMs, changeBothMs / grepMs);
    std::printf("  sorted, selected, back to ties   %8.2f ms  %.2f x grep\n", changeBackSelectedMs,
                changeBackSelectedMs / grepMs);
    std::printf("\ntyping \"smith\" with the cards sorted by last name:\n");
    for (qsizetype p = 0; p < prefixes.size(); ++p) {
        const double ms = median(sortedKeystroke[size_t(p)]);
        std::printf("  %-6s %8.2f ms  %.2f x grep\n", qPrintable(prefixes.at(p)), ms, ms / grepMs);
    }

    // --- A save: the snapshot taken on the main thread (the time the user waits before the
    // worker starts) against the bytes made from it in the worker.
    std::vector<double> snapshotTimes;
    std::vector<double> bytesTimes;
    qsizetype savedBytes = 0;
    // At most five rounds even if more were asked for: the default of 7 gives 5 here. The printed
    // count below uses the same limit and must change along with it.
    for (int round = 0; round < std::min(runs, 5); ++round) {
        const Clock::time_point start = Clock::now();
        // The snapshot and the bytes made from it are timed separately, because only the first
        // holds up the main thread. The bytes come from the snapshot alone, without going back to
        // doc.
        SaveSnapshot snapshot = doc.saveSnapshot();
        snapshotTimes.push_back(millisecondsSince(start));
        const Clock::time_point bytesStart = Clock::now();
        const std::optional<QByteArray> bytes = snapshot.fileData();
        bytesTimes.push_back(millisecondsSince(bytesStart));
        savedBytes = bytes ? bytes->size() : -1;
    }
    // Counts the register and not the visible cards, since the filter "smith" and the sorting are
    // still set on doc at this point.
    std::printf("\nsaving %lld cards (median of %d): snapshot on the main thread %.2f ms, bytes from it %.2f ms "
                "(%.1f MB)\n",
                static_cast<long long>(doc.cardsRegister()->count()), std::min(runs, 5), median(snapshotTimes),
                median(bytesTimes), double(savedBytes) / 1e6);

    // --- Adding cards in one event, with undo recording, then the first recompute.
    auto timeAdding = [&](int count) {
        std::vector<double> times;
        const QList<CardPtr> fresh = generateCards(count, 99);
        // Three rounds at most, as one round of the larger case handles a million cards.
        for (int round = 0; round < std::min(runs, 3); ++round) {
            RegisterDocument target;
            addColumns(target);
            target.finishEvent();
            // Copies, so that each round adds cards that have no "Date added" yet.
            QList<CardPtr> batch;
            batch.reserve(fresh.size());
            for (const CardPtr &card : fresh)
                batch.append(RegisterCard::createWithPropertyList(card->propertyListValue()));
            const Clock::time_point start = Clock::now();
            for (const CardPtr &card : batch)
                target.addCard(card);
            target.finishEvent();
            (void)target.visibleCards();
            times.push_back(millisecondsSince(start));
        }
        return median(times);
    };
    const double add100k = timeAdding(100000);
    const double add1m = timeAdding(1000000);
    std::printf("\nadding cards in one event (undo recorded, then the visible cards):\n");
    std::printf("  100 000 cards   %9.2f ms  (%.2f us per card)\n", add100k, add100k * 1000.0 / 100000);
    // The last figure shows how the cost grows: about 10 means that time rises in step with the
    // number of cards, and clearly more means that the cost per card rises too. A time of 250 ms
    // for 100 000 cards would be 2.50 us per card.
    std::printf("  1 000 000 cards %9.2f ms  (%.2f us per card; %.1f x the time for 10 x the cards)\n", add1m,
                add1m * 1000.0 / 1000000, add1m / add100k);

    // The targets are relative to grep on the same machine: if grep takes 4 ms, a keystroke must
    // stay under 4 ms and a change under 12 ms. A missed target is only printed, and the exit
    // status remains 0. The change back with a selection and the typing with sorted cards have no
    // target.
    std::printf("\ntargets: each keystroke < grep: %s; change < 3 x grep: plain %s, filter %s, sorted %s, both %s\n",
                keystrokesWithin ? "met" : "NOT met", changePlainMs < 3 * grepMs ? "met" : "NOT met",
                changeFilteredMs < 3 * grepMs ? "met" : "NOT met", changeSortedMs < 3 * grepMs ? "met" : "NOT met",
                changeBothMs < 3 * grepMs ? "met" : "NOT met");
    QFile::remove(tsvPath);
    return 0;
}
