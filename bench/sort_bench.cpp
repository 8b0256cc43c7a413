// Sorting 100 000 cards by a text key and by a number key, beside GNU sort on the same column.
//
//   sort_bench [FILE.tsv] [--runs N] [--threads N]
//
// Without FILE the cards come from a fixed-seed generator of realistic cards (names, cities,
// e-mail addresses, amounts, dates, some non-ASCII). FILE is tab-separated text with a header
// line of keys; its first column is the text key and the first all-numeric column the number key.
// Our sort and `sort -f -t<TAB> -k1,1` run in rounds (ours, sort, ours, sort, ...) and each
// figure is the median of its rounds. `sort -f` folds ASCII letters only and orders by code
// point, which is cheaper than the locale collation our sort does.

#include "model/registercard.h"
#include "views/registersorting.h"

#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Builds one list of cards, from the generator or from a TSV file, and times several sorts of it
// through RegisterSorting, in rounds with a whole GNU sort process. The Data value made at the
// start feeds both sides: its cards go to sortCards(), and their text goes to a temporary TSV file
// that sort reads. Before the rounds begin, the text order is checked once and a SortHint is
// filled for the hinted re-sort. Each round then adds one sample per variant, and the printed
// figures are the medians of those samples.
extern char **environ;

using namespace registers;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Works on its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: 1, 2, 3, 4 gives 3. No samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// `keys` holds the columns in order, and the two sort keys are names taken from it. The TSV file
// for GNU sort is written in the order of `keys`, so textKey has to stay first for `-k1,1` to sort
// by the same column. After readTsv(), numberKey is empty when no column is numeric.
struct Data
{
    QList<CardPtr> cards;
    QString textKey;
    QString numberKey;
    QStringList keys;
};

// The fixed seed gives the same cards on every run, which keeps figures comparable. All values
// come from one generator in statement order, so adding, removing or moving a draw changes the
// cards that follow.
Data generateCards(int count)
{
    const QStringList first = {
        QStringLiteral("Anna"),     QStringLiteral("Bernd"),    QStringLiteral("Chloé"),   QStringLiteral("Dmitri"),
        QStringLiteral("Émile"),    QStringLiteral("Fatima"),   QStringLiteral("Günther"), QStringLiteral("Hana"),
        QStringLiteral("Ivan"),     QStringLiteral("Jürgen"),   QStringLiteral("karin"),   QStringLiteral("Léa"),
        QStringLiteral("Mohammed"), QStringLiteral("Nina"),     QStringLiteral("Olaf"),    QStringLiteral("Paula"),
        QStringLiteral("Quentin"),  QStringLiteral("Renée"),    QStringLiteral("Søren"),   QStringLiteral("Tomás"),
        QStringLiteral("Ulrike"),   QStringLiteral("Vera"),     QStringLiteral("Wei"),     QStringLiteral("Xaver"),
        QStringLiteral("Yusuf"),    QStringLiteral("Zoë"),      QStringLiteral("Åsa"),     QStringLiteral("Ørjan"),
        QStringLiteral("José"),     QStringLiteral("Mary-Jane")};
    const QStringList last = {
        QStringLiteral("Müller"),       QStringLiteral("Schmidt"),     QStringLiteral("smith"),
        QStringLiteral("Johnson"),      QStringLiteral("Łukasiewicz"), QStringLiteral("García"),
        QStringLiteral("Nguyen"),       QStringLiteral("Öztürk"),      QStringLiteral("Brown"),
        QStringLiteral("Dubois"),       QStringLiteral("Rossi"),       QStringLiteral("Kowalski"),
        QStringLiteral("Andersson"),    QStringLiteral("O'Brien"),     QStringLiteral("van der Berg"),
        QStringLiteral("Yamamoto"),     QStringLiteral("Ivanov"),      QStringLiteral("Novák"),
        QStringLiteral("Fernández"),    QStringLiteral("Weiß"),        QStringLiteral("Jensen"),
        QStringLiteral("Papadopoulos"), QStringLiteral("Kim"),         QStringLiteral("Silva"),
        QStringLiteral("Dvořák"),       QStringLiteral("Lefèvre"),     QStringLiteral("Wagner"),
        QStringLiteral("Becker"),       QStringLiteral("Hoffmann"),    QStringLiteral("Schäfer"),
        QStringLiteral("Koch"),         QStringLiteral("Richter")};
    const QStringList cities = {QStringLiteral("Berlin"),    QStringLiteral("München"),   QStringLiteral("Köln"),
                                QStringLiteral("Zürich"),    QStringLiteral("Paris"),     QStringLiteral("Lyon"),
                                QStringLiteral("Kraków"),    QStringLiteral("São Paulo"), QStringLiteral("New York"),
                                QStringLiteral("Reykjavík"), QStringLiteral("Malmö"),     QStringLiteral("Düsseldorf")};
    QRandomGenerator rng(20240611);
    Data d;
    d.textKey = QStringLiteral("Name");
    d.numberKey = QStringLiteral("Amount");
    d.keys = {d.textKey, QStringLiteral("City"), QStringLiteral("E-mail"), d.numberKey, QStringLiteral("Born")};
    d.cards.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString f = first.at(rng.bounded(int(first.size())));
        const QString l = last.at(rng.bounded(int(last.size())));
        // Two given names now and then, so that names are mostly distinct.
        QString name = l + QStringLiteral(", ") + f;
        // One name in three gets a second given name, and each name ends in a number from 0 to
        // 999: "Koch, Nina 17" or "Koch, Nina Vera 17".
        if (rng.bounded(3) == 0)
            name += QLatin1Char(' ') + first.at(rng.bounded(int(first.size())));
        name += QLatin1Char(' ') + QString::number(rng.bounded(1000));
        PlistDict props;
        props.insert(d.keys[0], PlistValue::text(name));
        props.insert(d.keys[1], PlistValue::text(cities.at(rng.bounded(int(cities.size())))));
        // The running index makes each address unique even where the given names are equal.
        props.insert(
            d.keys[2],
            PlistValue::text(f.toLower() + QLatin1Char('.') + QString::number(i) + QStringLiteral("@example.org")));
        // About one amount in ten is a whole number from 0 to 99999 and the rest are reals from
        // 0.00 to 99999.99, so the number sort has to compare integers with reals.
        if (rng.bounded(10) == 0)
            props.insert(d.keys[3], PlistValue::integer(rng.bounded(100000)));
        else
            props.insert(d.keys[3], PlistValue::real(rng.bounded(10000000) / 100.0));
        // Values run from -500000000 to 1499999999, so the date column holds negative values too.
        props.insert(d.keys[4], PlistValue::date(PlistDate{qint64(rng.bounded(2000000000)) - 500000000}));
        d.cards.append(RegisterCard::createWithPropertyList(PlistValue::dict(props)));
    }
    return d;
}

// Reads in two passes: the first splits the rows and finds out which columns are numeric, the
// second builds the cards, since a column's type is known only after its last row. An unreadable
// or empty file ends the program.
Data readTsv(const QString &path)
{
    Data d;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::exit(1);
    }
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        std::exit(1);
    d.keys = lines.first().split(QLatin1Char('\t'));
    // Each column counts as numeric until one cell fails to parse. With a header and no rows
    // nothing fails, and the first column also becomes the number key.
    std::vector<bool> numeric(size_t(d.keys.size()), true);
    std::vector<QStringList> rows;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        rows.push_back(lines.at(i).split(QLatin1Char('\t')));
        for (qsizetype k = 0; k < d.keys.size(); ++k) {
            bool ok = false;
            // value(k) gives an empty string for a row that is too short. That does not parse as a
            // number, so one missing cell turns the whole column into text.
            rows.back().value(k).toDouble(&ok);
            numeric[size_t(k)] = numeric[size_t(k)] && ok;
        }
    }
    d.textKey = d.keys.first();
    // The empty-string test makes the first numeric column win; later ones are still stored as
    // numbers.
    for (qsizetype k = 0; k < d.keys.size(); ++k)
        if (numeric[size_t(k)] && d.numberKey.isEmpty())
            d.numberKey = d.keys.at(k);
    for (const QStringList &row : rows) {
        PlistDict props;
        // Cells beyond the header have no key and are dropped, and a short row leaves its last
        // keys out of the card.
        for (qsizetype k = 0; k < d.keys.size() && k < row.size(); ++k)
            props.insert(d.keys.at(k),
                         numeric[size_t(k)] ? PlistValue::real(row.at(k).toDouble()) : PlistValue::text(row.at(k)));
        d.cards.append(RegisterCard::createWithPropertyList(PlistValue::dict(props)));
    }
    return d;
}

// Runs a program found through PATH, with its standard output going to outPath, and returns the
// wall time from just before the spawn until it has ended. Process start, reading and writing are
// therefore part of the figure. A program that cannot start, dies of a signal or exits with an
// error ends the benchmark, so no such time enters a median.
double timeProcess(const std::vector<std::string> &args, const char *outPath)
{
    std::vector<char *> argv;
    // The pointers lead into the strings of `args`, which outlives the call; posix_spawnp wants
    // them as char * and a null pointer at the end.
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = secondsSince(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return t;
}

} // namespace

int main(int argc, char **argv)
{
    QString file;
    int runs = 7;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        // Anything that is not a known option with a value after it is taken as the file name, and
        // the last such argument wins.
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == QLatin1String("--runs") && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == QLatin1String("--threads") && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else
            file = a;
    }
    // The default thread count of 0 is passed on to setPreparationThreads() and shown as "auto" in
    // the report.
    const Data d = file.isEmpty() ? generateCards(100000) : readTsv(file);
    std::printf("cards: %lld  text key: %s  number key: %s  collation: %s\n", (long long)d.cards.size(),
                qPrintable(d.textKey), qPrintable(d.numberKey), qPrintable(QLocale().bcp47Name()));

    QTemporaryDir dir;
    const QString tsvPath = dir.filePath(QStringLiteral("cards.tsv"));
    {
        QFile out(tsvPath);
        if (!out.open(QIODevice::WriteOnly))
            return 1;
        QByteArray bytes;
        // No header line is written, since sort would order it among the cards.
        for (const CardPtr &card : d.cards) {
            QStringList fields;
            for (const QString &k : d.keys)
                fields.append(card->stringForKey(k));
            bytes += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
        }
        out.write(bytes);
        std::printf("tsv: %.1f MB\n", bytes.size() / 1e6);
    }
    const std::string outPath = dir.filePath(QStringLiteral("sorted.tsv")).toStdString();
    // `-k1,1` ends the key at the first tab; with `-k1` the key would run on to the end of the
    // line.
    const std::vector<std::string> sortArgs = {"sort", "-f", "-t\t", "-k1,1", tsvPath.toStdString()};

    RegisterSorting byText;
    byText.setPreparationThreads(threads);
    byText.addKey(d.textKey, true);
    RegisterSorting byTextOneThread;
    byTextOneThread.setPreparationThreads(1);
    byTextOneThread.addKey(d.textKey, true);
    // The number sort keeps the default preparation threads; `--threads` reaches only the text
    // sort.
    RegisterSorting byNumber;
    byNumber.addKey(d.numberKey, true);

    // Check once that the result is ordered, so that a fast wrong sort cannot pass for a figure.
    {
        const QList<CardPtr> sorted = byText.sortCards(d.cards);
        // Comparing neighbours is enough to prove the order of the whole list. Equal neighbours
        // give 0 and pass.
        for (qsizetype i = 1; i < sorted.size(); ++i)
            if (byText.compareCard(sorted.at(i - 1), sorted.at(i)) > 0) {
                std::fprintf(stderr, "text sort out of order at %lld\n", (long long)i);
                return 1;
            }
        if (sorted.size() != d.cards.size())
            return 1;
    }

    std::vector<double> ours, oursOne, number, hinted, gnu;
    SortHint hint;
    // This call fills the hint through its third argument; the timed rounds hand it back as the
    // second.
    byText.sortCards(d.cards, nullptr, &hint);
    // A few changed values, as after editing, for the hinted re-sort.
    QList<CardPtr> edited = d.cards;
    // The stride of 97 spreads the edits: with 100 000 cards they fall on indexes 0, 97, 194 and
    // so on to 9603, all different. The copied list holds pointers to the same cards, so the new
    // values show through d.cards as well.
    for (int i = 0; i < 100 && i < edited.size(); ++i)
        edited.at(i * 97 % edited.size())->setValue(PlistValue::text(QStringLiteral("Edited %1").arg(i)), d.textKey);
    // The variants take turns within a round, so a slow spell of the machine touches all of them
    // and not just one. The result lists live until the end of the round, which keeps freeing them
    // out of the timed spans.
    for (int r = 0; r < runs; ++r) {
        Clock::time_point t = Clock::now();
        QList<CardPtr> a = byText.sortCards(d.cards);
        ours.push_back(secondsSince(t));
        gnu.push_back(timeProcess(sortArgs, outPath.c_str()));
        t = Clock::now();
        QList<CardPtr> b = byTextOneThread.sortCards(d.cards);
        oursOne.push_back(secondsSince(t));
        t = Clock::now();
        QList<CardPtr> c = byNumber.sortCards(d.cards);
        number.push_back(secondsSince(t));
        t = Clock::now();
        QList<CardPtr> e = byText.sortCards(edited, &hint);
        hinted.push_back(secondsSince(t));
        // A sort that loses or doubles a card changes the total and ends the run without figures.
        if (a.size() + b.size() + c.size() + e.size() != 4 * d.cards.size())
            return 1;
    }
    const double g = median(gnu);
    std::printf("median of %d rounds, seconds:\n", runs);
    std::printf("  sortCards by text key (%s threads): %.4f  (%.2f of sort -f)\n",
                threads > 0 ? std::to_string(threads).c_str() : "auto", median(ours), median(ours) / g);
    std::printf("  sortCards by text key (1 thread):    %.4f  (%.2f of sort -f)\n", median(oursOne),
                median(oursOne) / g);
    std::printf("  sortCards by text key, hint, 100 values changed: %.4f\n", median(hinted));
    std::printf("  sortCards by number key:              %.4f\n", median(number));
    std::printf("  GNU sort -f -t<TAB> -k1,1 (whole process): %.4f\n", g);
    return 0;
}
