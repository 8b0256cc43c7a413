// Speed and memory of the tab-separated import and of the export, beside sqlite3 importing the
// same file into an in-memory database.
//
//   exchange_bench [--lines N] [--runs R] [--work DIR] [--sqlite PATH] [--keep]
//
// A deterministic file of N lines (default 1 000 000) with ten fields is written to DIR. Every
// import runs in a fresh process, so that its peak resident memory (ru_maxrss from wait4) is
// its own; our import and sqlite3 run in rounds A B A B ..., and each figure is the median of
// its rounds. sqlite3 imports with `.mode ascii` and `.separator "\t" "\n"`: `.mode tabs`
// honours double quotes and merges the lines between two of them into one row, so it does not
// load every line (the bench shows the row counts of both).

#include "document/registerdocument.h"
#include "exchange/documentexchange.h"
#include "exchange/tabseparatedreader.h"
#include "exchange/tabulatedcardreader.h"
#include "model/atomicfile.h"
#include "model/register.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace registers;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// --- The file ---------------------------------------------------------------------------

// As a spreadsheet writes a number: the shortest text that reads back as it.
std::string realText(double value)
{
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof buffer, "%.15g", value);
    return std::string(buffer, size_t(n));
}

// Ten fields per line, as an export of a customer list would hold them: names and cities from
// pools (with non-ASCII ones), unique e-mail addresses, phone and customer numbers, a balance
// with cents, a birthday, a status, and notes that are often empty; about one value in twelve
// is missing, the first name included, so some lines start with a tab.
QByteArray generateFile(qint64 lines)
{
    static const char *first[] = {
        "Anna",    "Bernd", "Chloé",  "Dmitri",     "Émile",   "Fatima", "Günther", "Hana",      "Ivan",     "Jörg",
        "Kenji",   "Łucja", "María",  "Noah",       "Olga",    "Pierre", "Zoë",     "Ahmed",     "Beatriz",  "Carlos",
        "Dana",    "Eero",  "Freya",  "Giulia",     "Hiroshi", "Ines",   "Jakub",   "Katarzyna", "Lars",     "Mei",
        "Nikolai", "Oona",  "Paulo",  "Quentin",    "Rania",   "Sven",   "Tomás",   "Ulla",      "Viktor",   "Wen",
        "Xavier",  "Yusuf", "Zeynep", "Aleksander", "Björn",   "Cem",    "Dörte",   "Elif",      "François", "Grete",
        "Helmut",  "Ilse",  "José",   "Kai",        "Leonie",  "Mats",   "Nadia",   "Otto"};
    static const char *last[] = {
        "Müller",    "Smith",    "Smithson", "Nguyen",       "García",     "Kowalski",   "O'Brien",   "Ivanova",
        "Rossi",     "Dubois",   "Yamamoto", "Jones",        "Blacksmith", "Schäfer",    "Andersson", "Fernández",
        "Kim",       "Novák",    "Öztürk",   "Papadopoulos", "Quispe",     "Rasmussen",  "Silva",     "Tanaka",
        "Ulrich",    "Virtanen", "Wójcik",   "Xu",           "Yilmaz",     "Zimmermann", "Bauer",     "Costa",
        "Dahl",      "Eriksson", "Fischer",  "Gómez",        "Horváth",    "Ito",        "Jensen",    "Kaya",
        "Lindqvist", "Moreau",   "Nowak",    "Olsen",        "Petrović",   "Richter",    "Sato",      "Takahashi",
        "Weber",     "Åberg",    "Ødegaard"};
    static const char *cities[] = {"Berlin",    "São Paulo", "Łódź",      "Zürich",   "New York", "東京",    "Paris",
                                   "Wien",      "Reykjavík", "Kraków",    "Montréal", "Bern",     "München", "Göteborg",
                                   "København", "İstanbul",  "Málaga",    "Lyon",     "Köln",     "Porto",   "Dublin",
                                   "Oslo",      "Helsinki",  "Praha",     "Brno",     "Graz",     "Basel",   "Genève",
                                   "Sevilla",   "Napoli",    "Torino",    "Gdańsk",   "Tallinn",  "Rīga",    "Vilnius",
                                   "Αθήνα",     "Kyiv",      "Ljubljana", "Zagreb",   "Beograd"};
    static const char *status[] = {"active", "inactive", "pending", "VIP", "closed"};
    static const char *notes[] = {
        "Call back after 5 pm", "Prefers e-mail",          "Said \"no\" last time", "Pays by invoice; net 30",
        "Key account <A>",      "Moved from Bern & Basel", "Allergic to peanuts",   "\"Gold\" customer since 2019",
        "Wants the catalogue"};
    std::mt19937_64 random(20240611);
    auto pick = [&random](auto &list) { return list[random() % (sizeof list / sizeof list[0])]; };
    auto missing = [&random] { return random() % 100 < 8; };
    QByteArray out;
    out.reserve(lines * 120);
    out += "First name\tLast name\tCity\tE-mail\tPhone\tCustomer number\tBalance\tBirthday\tStatus\tNotes\n";
    std::string line;
    for (qint64 i = 1; i < lines; ++i) {
        const std::string f = pick(first), l = pick(last), number = std::to_string(100000 + i);
        line.clear();
        line += missing() ? "" : f;
        line += '\t';
        line += l;
        line += '\t';
        line += missing() ? "" : pick(cities);
        line += '\t';
        if (!missing())
            line += f + "." + l + "." + number + "@example.com";
        line += '\t';
        if (!missing())
            line += "+49 30 " + std::to_string(1000000 + random() % 9000000);
        line += '\t';
        line += number;
        line += '\t';
        if (!missing())
            line += realText(double(qint64(random() % 2000000) - 500000) / 100.0);
        line += '\t';
        if (!missing()) {
            char date[16];
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", int(1940 + random() % 65), int(1 + random() % 12),
                          int(1 + random() % 28));
            line += date;
        }
        line += '\t';
        line += pick(status);
        line += '\t';
        const unsigned kind = random() % 10;
        if (kind < 5)
            line += "";
        else if (kind < 9)
            line += pick(notes);
        else
            line += "See ticket #" + std::to_string(random() % 100000);
        line += '\n';
        out.append(line.data(), qsizetype(line.size()));
    }
    return out;
}

// --- Child processes ----------------------------------------------------------------------

struct Run
{
    double wallSeconds = 0;   // the whole process
    double importSeconds = 0; // as the child measured it (ours only)
    long maxRssKb = 0;
    std::string output;
};

Run runProcess(const std::vector<std::string> &argv)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        std::exit(3);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        // sqlite3 reports every short line; the counts below say what was loaded.
        if (const int devNull = open("/dev/null", O_WRONLY); devNull >= 0)
            dup2(devNull, STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipeFds[1]);
    Run run;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.wallSeconds = secondsSince(start);
    run.maxRssKb = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "child failed: %s\n", argv[0].c_str());
        std::exit(3);
    }
    std::sscanf(run.output.c_str(), "%lf", &run.importSeconds);
    return run;
}

// What one fresh process does: prints "<seconds> <count>".
int child(const std::string &mode, const QString &path)
{
    if (mode == "idle") {
        std::printf("0 0\n");
        return 0;
    }
    const Clock::time_point start = Clock::now();
    QByteArray bytes;
    QString error;
    if (!AtomicFile::read(path, DocumentExchange::kMaximumImportSize, &bytes, &error))
        return 2;
    qint64 count = 0;
    // Kept alive to the end: the time is taken when the cards are in, and the process then
    // exits without tearing them down, as sqlite3's figures include no teardown of ours either.
    auto cards = std::make_unique<Register>();
    auto document = std::make_unique<RegisterDocument>();
    if (mode == "read") {
        TabSeparatedReader::readLines(bytes, [&count](QList<QString> &fields) {
            count += fields.size();
            return true;
        });
    } else if (mode == "register") {
        TabulatedCardReader::readCards(bytes, std::nullopt, [&cards](const CardPtr &card) { cards->addCard(card); });
        count = cards->count();
    } else if (mode == "document") {
        bytes = QByteArray(); // importFiles reads the file itself
        DocumentExchange::importFiles(*document, {path});
        document->finishEvent();
        count = document->cardsRegister()->count();
    } else {
        return 2;
    }
    std::printf("%.6f %lld\n", secondsSince(start), static_cast<long long>(count));
    std::fflush(stdout);
    _exit(0);
}

void exportFigures(const QByteArray &file, int runs)
{
    // The first 100 000 lines (header included) as a document with a column per key.
    qsizetype end = 0;
    for (int line = 0; line <= 100000 && end >= 0; ++line)
        end = file.indexOf('\n', end + 1);
    if (end < 0)
        end = file.size() - 1;
    RegisterDocument document;
    DocumentExchange::addCardsFromTabulatedBytes(document, QByteArrayView(file).first(end + 1), std::nullopt);
    document.addColumnsForUsedKeys();
    document.finishEvent();
    const qsizetype cards = document.visibleCards().size();
    for (TableExport::Format format : {TableExport::Format::Text, TableExport::Format::Html}) {
        std::vector<double> times;
        qsizetype size = 0;
        for (int r = 0; r < runs; ++r) {
            const Clock::time_point start = Clock::now();
            const QByteArray bytes = DocumentExchange::exportBytes(document, format);
            times.push_back(secondsSince(start));
            size = bytes.size();
        }
        std::printf("export %-5s %lld cards, %lld columns: median %.3f s (%d runs), %.1f MB\n",
                    format == TableExport::Format::Text ? "text" : "html", static_cast<long long>(cards),
                    static_cast<long long>(document.columns().size()), median(times), runs, size / 1e6);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0)
        return child(argv[2], QString::fromLocal8Bit(argv[3]));

    qint64 lines = 1000000;
    int runs = 5;
    QString work = QDir::tempPath();
    std::string sqlite = "sqlite3";
    bool keep = false;
    for (int i = 1; i < argc; ++i)
        keep |= !std::strcmp(argv[i], "--keep");
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--lines"))
            lines = std::atoll(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--work"))
            work = QString::fromLocal8Bit(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--sqlite"))
            sqlite = argv[i + 1];
    }

    const QString path = QDir(work).filePath(QStringLiteral("exchange_bench_%1.tsv").arg(lines));
    qint64 fileSize = 0;
    {
        // Released before any child starts: a child's ru_maxrss counts what it inherited at fork.
        const QByteArray file = generateFile(lines);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
            return 1;
        fileSize = file.size();
    }
    const std::string pathText = path.toStdString();
    std::printf("file: %s, %lld lines, %.1f MB\n", pathText.c_str(), static_cast<long long>(lines), fileSize / 1e6);

    const std::string self = argv[0];
    auto ours = [&](const char *mode) { return std::vector<std::string>{self, "--child", mode, pathText}; };
    const std::vector<std::string> sqliteAscii{
        sqlite, ":memory:", "-cmd", ".mode ascii", "-cmd", ".separator \"\\t\" \"\\n\"", ".import " + pathText + " t"};

    // Row counts: what each sqlite mode loads, and how many cards we make.
    auto rows = [&](const char *mode) {
        const std::vector<std::string> argv{sqlite,
                                            ":memory:",
                                            "-cmd",
                                            mode,
                                            "-cmd",
                                            ".separator \"\\t\" \"\\n\"",
                                            "-cmd",
                                            ".import " + pathText + " t",
                                            "select count(*) from t;"};
        return runProcess(argv).output;
    };
    std::printf("rows loaded: sqlite .mode ascii %s", rows(".mode ascii").c_str());
    {
        const std::vector<std::string> tabs{
            sqlite, ":memory:", "-cmd", ".mode tabs", "-cmd", ".import " + pathText + " t", "select count(*) from t;"};
        std::printf("rows loaded: sqlite .mode tabs  %s", runProcess(tabs).output.c_str());
    }
    std::printf("cards made:  ours               %s", runProcess(ours("register")).output.substr(9).c_str());

    const long idleKb = runProcess(ours("idle")).maxRssKb;
    struct Series
    {
        const char *name;
        std::vector<std::string> argv;
        std::vector<double> wall, inner, rss;
    };
    std::vector<Series> series{{"ours: reader only (fields made, dropped)", ours("read"), {}, {}, {}},
                               {"ours: cards into a register", ours("register"), {}, {}, {}},
                               {"ours: import into a document", ours("document"), {}, {}, {}},
                               {"sqlite3 :memory: .import (ascii)", sqliteAscii, {}, {}, {}}};
    for (int r = 0; r < runs; ++r) {
        for (Series &s : series) {
            const Run run = runProcess(s.argv);
            s.wall.push_back(run.wallSeconds);
            s.inner.push_back(run.importSeconds);
            s.rss.push_back(double(run.maxRssKb));
        }
    }
    const double fileMb = fileSize / 1e6;
    std::printf("\nimport, median of %d interleaved runs (process floor %.1f MB resident)\n", runs,
                idleKb * 1024 / 1e6);
    std::printf("%-42s %9s %9s %11s %8s\n", "", "process", "inside", "peak RSS", "x file");
    const double sqliteWall = median(series.back().wall);
    for (const Series &s : series) {
        const double rssMb = median(s.rss) * 1024 / 1e6;
        std::printf("%-42s %8.2fs %8.2fs %8.1f MB %7.2fx", s.name, median(s.wall), median(s.inner), rssMb,
                    rssMb / fileMb);
        std::printf("   (%.2fx sqlite time)\n", median(s.wall) / sqliteWall);
    }
    std::printf("\n");
    QByteArray file;
    QString error;
    if (!AtomicFile::read(path, DocumentExchange::kMaximumImportSize, &file, &error))
        return 1;
    exportFigures(file, runs);
    if (!keep)
        QFile::remove(path);
    return 0;
}
