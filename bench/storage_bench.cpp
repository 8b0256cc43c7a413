// Speed and memory of the storage forms on one large register file, side by side with
// programs nobody here wrote: pugixml's bare DOM parse, Python's plistlib and the bzip2 tool.
//
//   storage_bench FILE [--runs N] [--cli PATH | --no-cli] [--python PATH] [--work DIR]
//
// FILE is a plain register file (bench/generate_register.py writes one). Every group of
// commands runs in interleaved rounds (A B C, B C A, C A B, ...), and each figure is the median
// of its rounds, so a drift of the machine hits all of them alike. The results of our code are checked once before
// timing, so that a fast but wrong reader or writer shows up as a failed check, not as a figure.
//
// For a profiler, one operation alone in a fresh process:
//   storage_bench --child-read FILE            read and build the register
//   storage_bench --child-read-streaming FILE  the same with the streaming reader
//   storage_bench --child-count FILE           count the cards by streaming, keep none
//   storage_bench --child-write FILE           read, then write the plain form once

#include "model/plistxml.h"
#include "model/register.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <pugixml.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

using namespace registers;

#ifndef REGISTERS_BENCH_DIR
// Used when the build does not define the folder. The path is relative, so the Python helper is
// then found only when the program is started from the folder that contains bench.
#define REGISTERS_BENCH_DIR "bench"
#endif
#ifndef REGISTERS_PYTHON
// A bare name is enough, because posix_spawnp looks it up in PATH.
#define REGISTERS_PYTHON "python3"
#endif

namespace {

using Clock = std::chrono::steady_clock;
// Marks a failed or skipped measure. NaN passes through every later division and sum, so a ratio
// with one missing part becomes NaN by itself and is printed as "n/a". Test for it with
// std::isnan, since NaN compares unequal even to itself.
const double noFigure = std::nan("");

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reading, writing and counting all use this one key, so they cannot drift apart on where the
// register sits in the document.
const QString &keyCardsRegister()
{
    static const QString key = QStringLiteral("cardsRegister");
    return key;
}

// The non-ASCII letter takes the checks of the protected form through a password that is not plain
// ASCII.
const QString &benchPassword()
{
    static const QString password = QStringLiteral("bench pässword");
    return password;
}

// Leaves *bytes untouched when the file cannot be opened.
bool readFile(const std::string &path, QByteArray *bytes)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    *bytes = f.readAll();
    return true;
}

// The files of the other storage forms and of the card list; nothing can be compared without them.
void writeFile(const std::string &path, const QByteArray &bytes)
{
    QFile f(QString::fromStdString(path));
    // A full disk may show up only as a short write or at the flush, so both are checked along
    // with the open.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        std::fprintf(stderr, "storage_bench: cannot write %s (choose another folder with --work DIR)\n", path.c_str());
        std::exit(1);
    }
}

// --- child processes ---------------------------------------------------------------------

struct ProcessRun
{
    // The defaults describe a run that never started: exitCode stays -1 and seconds stays NaN, so
    // callers that test only for exitCode == 0 treat it as a failure too.
    bool started = false;
    int exitCode = -1; // -1 when the process died of a signal
    double seconds = noFigure;
    long maxRssKiB = 0;
    std::string output; // standard output, when asked for
};

// Runs a program to its end with standard output captured or sent to /dev/null.
//
// posix_spawn and not fork: a fork write-protects every page of this large process for
// copy-on-write, and the first write to each page afterwards faults, which would slow the
// in-process measure that follows a child by a tenth of a second and more. glibc's posix_spawn
// shares the memory until exec instead. The price: the child's ru_maxrss then starts from this
// process's peak, so peak memory is measured through measureProcess().
ProcessRun runProcess(const std::vector<std::string> &argv, bool captureOutput)
{
    ProcessRun run;
    int pipeFds[2] = {-1, -1};
    // With O_CLOEXEC the child loses both pipe ends at exec and keeps only the copy that dup2
    // makes as its standard output.
    if (captureOutput && pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (captureOutput)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the write end. While any copy is open, read() below
    // never reports the end of the output and the loop would wait forever.
    if (captureOutput)
        close(pipeFds[1]);
    if (spawned != 0) {
        if (captureOutput)
            close(pipeFds[0]);
        return run;
    }
    if (captureOutput) {
        char buffer[65536];
        // The output is drained before waiting for the child: a pipe holds a limited amount, and a
        // child that fills it stops until someone reads. The loop ends at end of file or on an
        // error other than an interrupted call.
        for (;;) {
            const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
            if (n > 0)
                run.output.append(buffer, size_t(n));
            else if (n == 0 || errno != EINTR)
                break;
        }
        close(pipeFds[0]);
    }
    int status = 0;
    struct rusage usage = {};
    // wait4 and not waitpid, because it also hands back the resource usage of this one child. An
    // interrupted wait is repeated.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Covers spawn to exit, and with captured output also the time spent reading the pipe.
    run.seconds = secondsSince(start);
    run.maxRssKiB = usage.ru_maxrss;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.started = true;
    return run;
}

// --- figures ------------------------------------------------------------------------------

struct Measure
{
    // Ties a label to a function that runs the operation once and answers its seconds.
    // runInterleaved() fills samples and pageFaults side by side, one entry each per round, and
    // main() reads the medians again later for the ratios, so a Measure must outlive its table.
    Measure(std::string l, std::function<double()> f)
        : label(std::move(l))
        , once(std::move(f))
    {
    }
    std::string label;
    std::function<double()> once; // seconds of one run, NaN when the run failed
    std::vector<double> samples;
    std::vector<double> pageFaults; // minor faults of this process during each run
    bool enabled = true;

    // Failed rounds are left out, not counted as slow ones, and the result is NaN only if no round
    // succeeded. An even count averages the two middle values: 1, 2, 4, 10 gives 3.
    double median() const
    {
        std::vector<double> ok;
        for (double s : samples)
            if (!std::isnan(s))
                ok.push_back(s);
        if (ok.empty())
            return noFigure;
        std::sort(ok.begin(), ok.end());
        const size_t n = ok.size();
        return n % 2 ? ok[n / 2] : (ok[n / 2 - 1] + ok[n / 2]) / 2;
    }
    // Starts from NaN, so the first good sample is taken whatever its size. The isnan(m) test is
    // needed because a comparison with NaN is false.
    double minimum() const
    {
        double m = noFigure;
        for (double s : samples)
            if (!std::isnan(s) && (std::isnan(m) || s < m))
                m = s;
        return m;
    }
    double maximum() const
    {
        double m = noFigure;
        for (double s : samples)
            if (!std::isnan(s) && (std::isnan(m) || s > m))
                m = s;
        return m;
    }
    int failures() const
    {
        return int(std::count_if(samples.begin(), samples.end(), [](double s) { return std::isnan(s); }));
    }
};

// The same rule as Measure::median(), for plain lists of samples: NaN entries are dropped first,
// because they would break the ordering that std::sort relies on.
double medianOf(std::vector<double> v)
{
    std::erase_if(v, [](double s) { return std::isnan(s); });
    if (v.empty())
        return noFigure;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs all enabled measures in rounds, then prints one line for each in the order given, whatever
// order they ran in. The measures are passed as pointers so that the samples stay with the
// caller's objects.
void runInterleaved(const char *title, std::vector<Measure *> measures, int rounds)
{
    std::printf("\n%s (median of %d interleaved rounds; min-max)\n", title, rounds);
    std::fflush(stdout);
    // Each round starts one measure later, so that no measure always follows the same one (a
    // large python process just before, for example).
    const size_t n = measures.size();
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < n; ++i) {
            // With three measures, round 0 runs 0 1 2, round 1 runs 1 2 0 and round 2 runs 2 0 1.
            // A disabled measure keeps its slot but does nothing in it.
            Measure *m = measures[(i + size_t(r)) % n];
            if (!m->enabled)
                continue;
            struct rusage before = {}, after = {};
            // RUSAGE_SELF leaves out child processes, so a measure that runs an outside program
            // shows only the few faults of starting it and reading its output.
            getrusage(RUSAGE_SELF, &before);
            m->samples.push_back(m->once());
            getrusage(RUSAGE_SELF, &after);
            m->pageFaults.push_back(double(after.ru_minflt - before.ru_minflt));
        }
    }
    for (const Measure *m : measures) {
        if (!m->enabled) {
            std::printf("  %-58s   skipped\n", m->label.c_str());
            continue;
        }
        const double med = m->median();
        if (std::isnan(med)) {
            std::printf("  %-58s   failed in every round\n", m->label.c_str());
            continue;
        }
        // Fresh memory costs a fault per page; on some machines that is a good part of a figure.
        const double faults = medianOf(m->pageFaults);
        // Below 100 faults the count is left out of the line, since so few pages do not explain a
        // difference in milliseconds.
        const std::string faultText = faults >= 100 ? ", " + std::to_string(long(faults)) + " faults" : std::string();
        std::printf("  %-58s %9.1f ms  (%.1f-%.1f%s)%s\n", m->label.c_str(), med * 1e3, m->minimum() * 1e3,
                    m->maximum() * 1e3, faultText.c_str(), m->failures() ? "  [some rounds failed]" : "");
    }
    std::fflush(stdout);
}

// Missed targets are only reported: the exit code of the program depends on checksFailed alone.
int targetsMissed = 0;

// Prints a ratio with its target; `atMost` says whether the ratio must stay below the target.
void printRatio(const char *what, double ratio, double target, bool atMost, const char *targetText)
{
    // NaN means that one of the measures behind the ratio was skipped or failed. That counts
    // neither as met nor as missed.
    if (std::isnan(ratio)) {
        std::printf("  %-58s      n/a   target %s\n", what, targetText);
        return;
    }
    // The limit itself still meets the target: with a target of 1.5, 1.50 is met and 1.51 is
    // missed.
    const bool met = atMost ? ratio <= target : ratio >= target;
    if (!met)
        ++targetsMissed;
    std::printf("  %-58s %8.2fx   target %-10s %s\n", what, ratio, targetText, met ? "met" : "MISSED");
}

// --- the register file, seen through pugixml ------------------------------------------------

// The number of elements of cardsRegister/cards in the file, found without our reader.
long countCardsWithPugixml(const QByteArray &bytes)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(bytes.constData(), size_t(bytes.size())))
        return -1;
    // A plist dictionary is a flat row of key and value elements, so the value is the first
    // element after the matching key; text or comments in between are stepped over. A missing key
    // gives a null node, and pugixml answers calls on a null node with empty results. The nested
    // lookup below therefore needs no checks of its own.
    auto valueOfKey = [](pugi::xml_node dict, const char *key) {
        for (pugi::xml_node n = dict.first_child(); n; n = n.next_sibling()) {
            if (std::strcmp(n.name(), "key") == 0 && std::strcmp(n.child_value(), key) == 0) {
                pugi::xml_node v = n.next_sibling();
                while (v && v.type() != pugi::node_element)
                    v = v.next_sibling();
                return v;
            }
        }
        return pugi::xml_node();
    };
    const pugi::xml_node cards = valueOfKey(valueOfKey(doc.child("plist").child("dict"), "cardsRegister"), "cards");
    // A missing key anywhere on the way ends here too, because the name of a null node is an empty
    // string. The answer of -1 keeps "no such array" apart from an empty one.
    if (std::strcmp(cards.name(), "array") != 0)
        return -1;
    long n = 0;
    for (pugi::xml_node c = cards.first_child(); c; c = c.next_sibling())
        n += c.type() == pugi::node_element;
    return n;
}

// --- our side -----------------------------------------------------------------------------

struct ReadOutcome
{
    // `error` is filled only when parsing fails. A register that could not be built, for example
    // with the wrong password, shows as null `cards` with an empty `error`, so callers have to
    // test `cards`.
    PlistValue document;
    RegisterPtr cards;
    QString error;
    double parseSeconds = noFigure;
    double registerSeconds = noFigure;
};

// Parses the file and builds the register from its storage dictionary, timing the two steps apart.
// Without a password the caller passes std::nullopt. After a parse error the register step is
// skipped and registerSeconds stays NaN.
ReadOutcome readRegisterFile(const QByteArray &bytes, const std::optional<QString> &password,
                             const PlistXml::ReadOptions &options = {})
{
    ReadOutcome out;
    const Clock::time_point start = Clock::now();
    PlistXml::ReadResult parsed = PlistXml::read(QByteArrayView(bytes), options);
    out.parseSeconds = secondsSince(start);
    if (!parsed.ok()) {
        out.error = parsed.errorString;
        return out;
    }
    const Clock::time_point built = Clock::now();
    out.cards = Register::fromPropertyList(parsed.value.toDict().value(keyCardsRegister()), password);
    out.registerSeconds = secondsSince(built);
    // Moved only after the register is built, because fromPropertyList() above still reads
    // parsed.value. The move comes after both clocks have stopped.
    out.document = std::move(parsed.value);
    return out;
}

// The document as the application writes it: the keys read from the file, with the register's
// storage dictionary in place of the one that was read.
QByteArray writeRegisterFile(const PlistDict &document, Register &reg, const std::optional<QString> &password,
                             bool compression, QString *error, double *storageSeconds = nullptr)
{
    // The storage dictionary is timed on its own, because for the compressed and protected forms
    // the card list is serialized and packed in that step, not in PlistXml::write().
    const Clock::time_point start = Clock::now();
    // Only the plain form goes through propertyList(); a password or compression, or both, needs
    // toPropertyList().
    const PlistValue storage =
        (password || compression) ? reg.toPropertyList(password, compression) : reg.propertyList();
    if (storageSeconds)
        *storageSeconds = secondsSince(start);
    // `error` is written through without a test, so it must not be null. An empty result is how
    // callers see the failure.
    if (storage.isNone()) {
        *error = QStringLiteral("the register gave no storage dictionary");
        return QByteArray();
    }
    PlistDict top;
    top.reserve(document.size());
    // Keeps the keys in the order of the document and swaps just the one value, so everything else
    // in the file is written back as it was read. A document without the register key gets no
    // storage dictionary.
    for (qsizetype i = 0; i < document.size(); ++i)
        top.append(document.keyAt(i), document.keyAt(i) == keyCardsRegister() ? storage : document.valueAt(i));
    return PlistXml::write(PlistValue::dict(std::move(top)), error);
}

// --- peak memory in a fresh process ---------------------------------------------------------

const char *const maxRssMarker = "storage_bench-maxrss-kib=";

// Runs a program under "--child-measure" and answers its run with the peak resident size of the
// program itself, and its output without the line the measuring process adds.
ProcessRun measureProcess(const std::string &self, const std::vector<std::string> &argv)
{
    // The started chain is this program, then a fresh copy of it in --child-measure mode, then the
    // program to be measured with its own arguments.
    std::vector<std::string> full = {self, "--child-measure"};
    full.insert(full.end(), argv.begin(), argv.end());
    ProcessRun run = runProcess(full, true);
    // Searches from the end, because the measuring process prints its line after the program has
    // finished.
    const std::string::size_type at = run.output.rfind(maxRssMarker);
    // Without the marker the measuring process itself did not get to its end, so the run is turned
    // into a failure whatever its exit code was.
    if (at == std::string::npos) {
        run.maxRssKiB = 0;
        run.exitCode = -1;
        return run;
    }
    run.maxRssKiB = std::atol(run.output.c_str() + at + std::strlen(maxRssMarker));
    // Cuts from the newline that the measuring process prints before the marker. A program that
    // printed "42\n" gives "42\n\n" and then the marker line; "42\n" is left, which is the form
    // peakLine() compares with.
    run.output.erase(at > 0 ? at - 1 : at);
    return run;
}

// Hidden modes: this program run again to measure one reader alone, without the memory of the
// parent's earlier work.
int childMode(int argc, char **argv)
{
    // Each mode does its one job and answers through the exit code: 0 for success, 1 for a failed
    // operation and 2 for an unknown mode or a missing file name. Modes that print a number print
    // nothing else, since peakLine() compares the whole output.
    const std::string mode = argv[1];
    // Gives the memory that this program and its libraries take before any file is loaded, as the
    // base line for the other peaks.
    if (mode == "--child-baseline")
        return 0;
    if (mode == "--child-measure" && argc >= 3) {
        // Started fresh, so the program it starts inherits almost nothing: a fork copies the
        // parent's resident pages, and the kernel counts them in the child's peak.
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid < 0)
            return 127;
        if (pid == 0) {
            // execvp returns only on failure. The child then leaves through _exit, so that it does
            // not run the exit handlers or flush the buffers it shares with its parent by the
            // fork.
            execvp(argv[2], argv + 2);
            _exit(127);
        }
        int status = 0;
        struct rusage usage = {};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        // The leading newline puts the marker on a line of its own even when the program's output
        // does not end with one. ru_maxrss is in KiB on Linux.
        std::printf("\n%s%ld\n", maxRssMarker, usage.ru_maxrss);
        // The program's own exit code is passed on, so the caller sees it as if nothing stood in
        // between; 126 stands for death by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
    }
    if (argc < 3)
        return 2;
    // The loaded file stays in memory during the operation, so its size is part of the peak of
    // each mode below.
    QByteArray bytes;
    if (!readFile(argv[2], &bytes))
        return 1;
    if (mode == "--child-pugixml") {
        pugi::xml_document doc;
        return doc.load_buffer(bytes.constData(), size_t(bytes.size())) ? 0 : 1;
    }
    if (mode == "--child-count") {
        // What a caller that needs only the number of cards can do: stream, keep no card.
        PlistXml::ReadOptions options;
        options.streaming = true;
        // The path of keys from the top dictionary down to the array whose elements are counted.
        options.countedArrayPath = QStringList{keyCardsRegister(), QStringLiteral("cards")};
        const PlistXml::ReadResult r = PlistXml::read(QByteArrayView(bytes), options);
        if (!r.ok())
            return 1;
        std::printf("%lld\n", static_cast<long long>(r.countedElements));
        return 0;
    }
    if (mode == "--child-write") {
        // One read and one plain write; for a profiler.
        const ReadOutcome r = readRegisterFile(bytes, std::nullopt);
        if (!r.cards)
            return 1;
        QString error;
        // Neither password nor compression, so this goes through propertyList() and leaves packing
        // out of the profile.
        const QByteArray written = writeRegisterFile(r.document.toDict(), *r.cards, std::nullopt, false, &error);
        std::printf("%lld\n", static_cast<long long>(written.size()));
        return written.isEmpty() ? 1 : 0;
    }
    if (mode == "--child-read" || mode == "--child-read-streaming") {
        PlistXml::ReadOptions options;
        // The two read modes differ in this flag alone, which makes their peaks directly
        // comparable.
        options.streaming = mode == "--child-read-streaming";
        const ReadOutcome r = readRegisterFile(bytes, std::nullopt, options);
        if (!r.cards)
            return 1;
        std::printf("%lld\n", static_cast<long long>(r.cards->count()));
        return 0;
    }
    return 2;
}

std::string selfPath()
{
    char path[4096] = {};
    // readlink does not end the path with a zero byte, so the string is built from the returned
    // length. On failure the result is empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

struct Options
{
    std::string file;
    std::string cli; // default: registers-cli beside this program
    std::string python = REGISTERS_PYTHON;
    std::string work;
    int runs = 5;
    bool skipCli = false;
};

// Answers false for an unknown option, an option without its value, a second file name, no file
// name at all, or fewer than one run. `--runs abc` falls under the last case, as atoi gives 0.
bool parseOptions(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument as the option's value and moves `i` past it, so the loop
        // does not see it again as an option or a file name.
        auto next = [&](std::string *v) {
            if (i + 1 >= argc)
                return false;
            *v = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--runs") {
            if (!next(&v))
                return false;
            o->runs = std::atoi(v.c_str());
        } else if (a == "--cli") {
            if (!next(&o->cli))
                return false;
        } else if (a == "--no-cli") {
            o->skipCli = true;
        } else if (a == "--python") {
            if (!next(&o->python))
                return false;
        } else if (a == "--work") {
            if (!next(&o->work))
                return false;
        } else if (!a.empty() && a[0] == '-') {
            return false;
        } else if (o->file.empty()) {
            o->file = a;
        } else {
            return false;
        }
    }
    // Filled in after the loop, because the default folder for the work files depends on FILE,
    // which may come after the options.
    if (o->cli.empty())
        o->cli = QFileInfo(QString::fromStdString(selfPath())).absolutePath().toStdString() + "/registers-cli";
    if (o->work.empty())
        o->work = QFileInfo(QString::fromStdString(o->file)).absolutePath().toStdString();
    return !o->file.empty() && o->runs >= 1;
}

double mib(long kib)
{
    return double(kib) / 1024.0;
}

// Decides the exit code of a full run: one failed check is enough for 1, though the measuring
// still goes on.
int checksFailed = 0;

void check(bool ok, const std::string &what)
{
    std::printf("  %-6s %s\n", ok ? "ok" : "FAILED", what.c_str());
    if (!ok)
        ++checksFailed;
}

// Takes the time that the helper reports about itself, not the run time of the process, so
// starting the interpreter and importing modules stay out of the figure. A helper that fails or
// reports no time gives NaN.
double pythonSeconds(const Options &o, const char *mode, const std::string &file)
{
    const ProcessRun run =
        runProcess({o.python, std::string(REGISTERS_BENCH_DIR) + "/plistlib_timing.py", mode, file}, true);
    const std::string::size_type at = run.output.find("seconds=");
    if (run.exitCode != 0 || at == std::string::npos)
        return noFigure;
    // 8 is the length of "seconds=", so the number is read from just behind it.
    return std::atof(run.output.c_str() + at + 8);
}

} // namespace

// First makes every storage form once and checks it, then times reading, then writing, then
// measures peak memory in fresh processes, and last compares the medians with the targets. The
// order matters: the checking pass writes the files and byte arrays that the later parts read, and
// its results decide which measures are enabled.
int main(int argc, char **argv)
{
    // Has to come before parseOptions(), which rejects any argument it does not know that begins
    // with a dash.
    if (argc >= 2 && std::strncmp(argv[1], "--child-", 8) == 0)
        return childMode(argc, argv);

    Options o;
    if (!parseOptions(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: storage_bench FILE [--runs N] [--cli PATH | --no-cli] [--python PATH] [--work DIR]\n");
        return 2;
    }

    QByteArray plainBytes;
    if (!readFile(o.file, &plainBytes)) {
        std::fprintf(stderr, "storage_bench: cannot read %s\n", o.file.c_str());
        return 1;
    }
    // This count comes from pugixml alone and is the yardstick for all later reads. It is -1 when
    // the file has no card array.
    const long expectedCards = countCardsWithPugixml(plainBytes);
    std::printf("Register file %s: %.1f MiB, %ld cards (counted by pugixml)\n", o.file.c_str(),
                plainBytes.size() / 1048576.0, expectedCards);

    // --- one checked pass of every operation, which also makes the other forms' files ---
    std::printf("\nChecks\n");
    ReadOutcome plain = readRegisterFile(plainBytes, std::nullopt);
    check(plain.error.isEmpty(),
          "PlistXml::read parses the file"
              + (plain.error.isEmpty() ? std::string() : ": " + plain.error.toStdString()));
    // The last condition keeps an empty register, or a failed count of -1, from passing as
    // correct.
    check(plain.cards && plain.cards->count() == expectedCards && expectedCards > 0,
          "the register holds every card of the file");
    if (!plain.cards) {
        std::printf("\nNothing to measure without a register.\n");
        return 1;
    }
    // `reg` refers to the register held by `plain`, so `plain` has to live until the last write is
    // measured.
    Register &reg = *plain.cards;
    const PlistDict &document = plain.document.toDict();
    // The cards of the plain form serve as the reference that the compressed and protected forms
    // must reproduce.
    const PlistArray originalCards = reg.cardPropertyLists();

    QString error;
    const QByteArray writtenPlain = writeRegisterFile(document, reg, std::nullopt, false, &error);
    check(!writtenPlain.isEmpty() && error.isEmpty(),
          "the plain form is written" + (error.isEmpty() ? std::string() : ": " + error.toStdString()));
    // Compares the whole document, so a key lost or changed outside the register would be noticed
    // as well.
    check(PlistXml::read(QByteArrayView(writtenPlain)).value == plain.document,
          "the written plain file reads back as the same document");
    const std::string writtenPlainPath = o.work + "/bench-written-plain.plist";
    writeFile(writtenPlainPath, writtenPlain);
    const ProcessRun same = runProcess(
        {o.python, std::string(REGISTERS_BENCH_DIR) + "/plistlib_timing.py", "same", o.file, writtenPlainPath}, true);
    // rfind with position 0 tests how the output begins. Either word proves that the helper ran. A
    // missing Python thus only skips the plistlib figures, while a helper that finds a difference
    // is a failed check.
    const bool havePython = same.output.rfind("same", 0) == 0 || same.output.rfind("differ", 0) == 0;
    if (havePython)
        check(same.exitCode == 0,
              "plistlib reads the written plain file as the same document ("
                  + same.output.substr(0, same.output.find('\n')) + ")");
    else
        std::printf("  skip   %s does not run the plistlib helper: plistlib figures are skipped\n", o.python.c_str());

    // The bare card list, without the document around it, is the input that the bzip2 tool gets
    // for comparison with the compressed form.
    const QByteArray cardList = PlistXml::write(PlistValue::array(originalCards), &error);
    const std::string cardListPath = o.work + "/bench-card-list.plist";
    const std::string cardListBz2Path = cardListPath + ".bz2";
    writeFile(cardListPath, cardList);
    // `-k` keeps the uncompressed list, which the writing measure feeds to bzip2 again later, and
    // `-f` replaces a .bz2 file left by an earlier run.
    const ProcessRun bz = runProcess({"bzip2", "-6", "-k", "-f", cardListPath}, false);
    const bool haveBzip2 = bz.exitCode == 0;
    if (haveBzip2) {
        const ProcessRun back = runProcess({"bzip2", "-d", "-c", cardListBz2Path}, true);
        // The sizes are compared before memcmp, so it cannot read past the end of the shorter
        // buffer.
        check(back.exitCode == 0 && back.output.size() == size_t(cardList.size())
                  && std::memcmp(back.output.data(), cardList.constData(), back.output.size()) == 0,
              "bzip2 -d gives back the serialized card list");
    } else {
        std::printf("  skip   bzip2 -6 did not run: the bzip2 figures are skipped\n");
    }

    const QByteArray compressedBytes = writeRegisterFile(document, reg, std::nullopt, true, &error);
    const std::string compressedPath = o.work + "/bench-compressed.plist";
    writeFile(compressedPath, compressedBytes);
    const ReadOutcome compressed = readRegisterFile(compressedBytes, std::nullopt);
    // wasCompressed() is asked as well, because a writer that ignored the compression flag would
    // still give back the same cards.
    check(compressed.cards && compressed.cards->wasCompressed()
              && compressed.cards->cardPropertyLists() == originalCards,
          "the compressed form reads back as the same cards");

    // The protected form is written with compression too, so that protected against compressed
    // shows what the password adds.
    const QByteArray protectedBytes = writeRegisterFile(document, reg, benchPassword(), true, &error);
    const std::string protectedPath = o.work + "/bench-protected.plist";
    writeFile(protectedPath, protectedBytes);
    const ReadOutcome protectedRead = readRegisterFile(protectedBytes, benchPassword());
    check(protectedRead.cards && protectedRead.cards->cardPropertyLists() == originalCards,
          "the protected form reads back as the same cards with its password");
    // The only check that wants a failure: a read that ignored the password would pass the check
    // before it, but not this one.
    check(!readRegisterFile(protectedBytes, QStringLiteral("another password")).cards,
          "the protected form gives no register with another password");

    QFileInfo bz2Info(QString::fromStdString(cardListBz2Path));
    std::printf("\nSizes: plain file %.1f MiB; serialized card list %.1f MiB, bzip2 -6 of it %.2f MiB; "
                "compressed file %.2f MiB; protected file %.2f MiB\n",
                plainBytes.size() / 1048576.0, cardList.size() / 1048576.0,
                haveBzip2 ? bz2Info.size() / 1048576.0 : noFigure, compressedBytes.size() / 1048576.0,
                protectedBytes.size() / 1048576.0);

    // --- reading -------------------------------------------------------------------------
    const bool readable = compressed.cards && protectedRead.cards;
    // Times one full read and accepts it only if the register holds the expected number of cards;
    // otherwise the round counts as failed. The parts go to `parse` and `build` when those are
    // given, and only for accepted rounds.
    auto timedRead = [](const QByteArray &bytes, const std::optional<QString> &password, long expected,
                        std::vector<double> *parse, std::vector<double> *build,
                        const PlistXml::ReadOptions &options = {}) {
        const Clock::time_point start = Clock::now();
        double total = noFigure;
        {
            ReadOutcome r = readRegisterFile(bytes, password, options);
            total = secondsSince(start);
            if (!r.cards || r.cards->count() != expected)
                return noFigure;
            if (parse)
                parse->push_back(r.parseSeconds);
            if (build)
                build->push_back(r.registerSeconds);
        } // freeing the cards is not part of reading
        return total;
    };
    // Filled by the measures through captured references, one value for each good round.
    std::vector<double> plainParse, plainBuild, compressedParse, compressedBuild;
    Measure readOurs{"PlistXml::read + Register::fromPropertyList, plain",
                     [&] { return timedRead(plainBytes, std::nullopt, expectedCards, &plainParse, &plainBuild); }};
    Measure readPugixml{"pugixml load_buffer, default flags (DOM only)", [&] {
                            pugi::xml_document doc;
                            const Clock::time_point start = Clock::now();
                            const bool ok = doc.load_buffer(plainBytes.constData(), size_t(plainBytes.size()));
                            // Taken before the lambda returns, so tearing down the DOM is not
                            // timed, just as timedRead() leaves out freeing the cards.
                            const double s = secondsSince(start);
                            return ok ? s : noFigure;
                        }};
    PlistXml::ReadOptions streaming;
    streaming.streaming = true;
    Measure readStreaming{"the same, PlistXml::read streaming (expat, no tree)", [&] {
                              return timedRead(plainBytes, std::nullopt, expectedCards, nullptr, nullptr, streaming);
                          }};
    Measure readPlistlib{"plistlib.loads (timed inside python3)", [&] { return pythonSeconds(o, "load", o.file); }};
    readPlistlib.enabled = havePython;
    Measure readCompressed{
        "read, compressed form",
        [&] { return timedRead(compressedBytes, std::nullopt, expectedCards, &compressedParse, &compressedBuild); }};
    // Switched off when the checking pass could not read one of these forms back, as every round
    // would only fail again.
    readCompressed.enabled = readable;
    Measure readProtected{"read, protected form",
                          [&] { return timedRead(protectedBytes, benchPassword(), expectedCards, nullptr, nullptr); }};
    readProtected.enabled = readable;
    // The whole process is timed, with its output going to /dev/null, so no time is spent here on
    // reading a pipe.
    Measure bunzip{"bzip2 -d of the serialized card list (process)", [&] {
                       const ProcessRun r = runProcess({"bzip2", "-d", "-c", cardListBz2Path}, false);
                       return r.exitCode == 0 ? r.seconds : noFigure;
                   }};
    bunzip.enabled = haveBzip2;
    runInterleaved("Reading",
                   {&readOurs, &readPugixml, &readStreaming, &readPlistlib, &readCompressed, &readProtected, &bunzip},
                   o.runs);
    // Each part is a median of its own, so the parts need not add up exactly to the median of the
    // whole read.
    std::printf("  of which, plain: parse %.1f ms, register %.1f ms; compressed: parse %.1f ms, "
                "decompress + cards %.1f ms\n",
                medianOf(plainParse) * 1e3, medianOf(plainBuild) * 1e3, medianOf(compressedParse) * 1e3,
                medianOf(compressedBuild) * 1e3);

    // --- writing -------------------------------------------------------------------------
    std::vector<double> plainStorage, compressedStorage;
    // Writes into memory only, so disk speed plays no part. An empty result marks the round as
    // failed. `storage`, when given, collects the share spent on the storage dictionary.
    auto timedWrite = [&](const std::optional<QString> &password, bool compression, std::vector<double> *storage) {
        QString err;
        double storageSeconds = noFigure;
        const Clock::time_point start = Clock::now();
        const QByteArray bytes = writeRegisterFile(document, reg, password, compression, &err, &storageSeconds);
        const double s = secondsSince(start);
        if (storage)
            storage->push_back(storageSeconds);
        return bytes.isEmpty() ? noFigure : s;
    };
    Measure writeOurs{"Register::propertyList + PlistXml::write, plain",
                      [&] { return timedWrite(std::nullopt, false, &plainStorage); }};
    Measure writePlistlib{"plistlib.dumps (timed inside python3)", [&] { return pythonSeconds(o, "dump", o.file); }};
    writePlistlib.enabled = havePython;
    Measure writeCompressed{"save, compressed form",
                            [&] { return timedWrite(std::nullopt, true, &compressedStorage); }};
    Measure writeProtected{"save, protected form", [&] { return timedWrite(benchPassword(), true, nullptr); }};
    Measure bzip{"bzip2 -6 of the serialized card list (process)", [&] {
                     const ProcessRun r = runProcess({"bzip2", "-6", "-c", cardListPath}, false);
                     return r.exitCode == 0 ? r.seconds : noFigure;
                 }};
    bzip.enabled = haveBzip2;
    runInterleaved("Writing", {&writeOurs, &writePlistlib, &writeCompressed, &writeProtected, &bzip}, o.runs);
    // The time for writing the document is not measured directly: it is the median of the whole
    // save less the median of the storage step.
    std::printf("  of which, plain: storage dictionary %.1f ms, document written %.1f ms; compressed: storage "
                "dictionary (card list written, compressed) %.1f ms\n",
                medianOf(plainStorage) * 1e3, (writeOurs.median() - medianOf(plainStorage)) * 1e3,
                medianOf(compressedStorage) * 1e3);

    // --- peak memory ---------------------------------------------------------------------
    std::printf("\nPeak resident memory of a fresh process (wait4 ru_maxrss, median of 3)\n");
    const std::string me = selfPath();
    // Answers the median peak of three fresh runs. A failed run counts as NaN and is dropped, so
    // one good run is enough for a figure. `last` keeps the final run for the caller, who checks
    // its output.
    auto peak = [&me](const std::vector<std::string> &argv, ProcessRun *last) {
        std::vector<double> kib;
        for (int i = 0; i < 3; ++i) {
            *last = measureProcess(me, argv);
            kib.push_back(last->exitCode == 0 ? double(last->maxRssKiB) : noFigure);
        }
        return medianOf(kib);
    };
    ProcessRun last;
    // `expected`: what the child must print for its figure to count (empty: anything).
    auto peakLine = [&](const char *label, const std::vector<std::string> &argv, const std::string &expected) {
        const double kib = peak(argv, &last);
        // The expected text is the card count with its newline, so a reader that saves memory by
        // losing cards gets no figure.
        if (std::isnan(kib) || (!expected.empty() && last.output != expected + "\n"))
            std::printf("  %-58s   no figure: exit %d, output %.60s\n", label, last.exitCode, last.output.c_str());
        else
            std::printf("  %-58s %8.1f MiB\n", label, mib(long(kib)));
    };
    const std::string count = std::to_string(expectedCards);
    peakLine("this program doing nothing", {me, "--child-baseline"}, {});
    peakLine("pugixml load_buffer of the plain file", {me, "--child-pugixml", o.file}, {});
    peakLine("our read of the plain file (register built)", {me, "--child-read", o.file}, count);
    peakLine("the same, PlistXml::read streaming", {me, "--child-read-streaming", o.file}, count);
    peakLine("our streaming count of the cards, plain file (none kept)", {me, "--child-count", o.file}, count);
    peakLine("our read of the compressed file", {me, "--child-read", compressedPath}, count);

    // Only the run on the plain file sets this. It stays NaN when the command-line program is
    // skipped or gives no usable answer, and the target line then shows "n/a".
    double cliPeakKiB = noFigure;
    if (o.skipCli) {
        std::printf("  registers-cli info: skipped (--no-cli)\n");
    } else if (access(o.cli.c_str(), X_OK) != 0) {
        std::printf("  registers-cli info: skipped, %s does not exist (pass --cli PATH)\n", o.cli.c_str());
    } else {
        // The word boundary at the end stops a count from matching the start of a longer one: 100
        // does not match "cards": 1000.
        const std::regex cardCount("\"cards\"\\s*:\\s*" + std::to_string(expectedCards) + "\\b");
        for (const auto &[label, path] :
             {std::pair<const char *, std::string>{"registers-cli info, plain file", o.file},
              {"registers-cli info, compressed file", compressedPath}}) {
            const double kib = peak({o.cli, "info", path}, &last);
            if (std::isnan(kib) || !std::regex_search(last.output, cardCount)) {
                std::printf("  %-58s   no figure: exit %d, output does not report %ld cards: %.120s\n", label,
                            last.exitCode, expectedCards, last.output.c_str());
                continue;
            }
            // The time is that of the last run alone and includes the measuring process around the
            // program, so it is a rough figure beside the memory.
            std::printf("  %-58s %8.1f MiB  (%.0f ms)\n", label, mib(long(kib)), last.seconds * 1e3);
            if (path == o.file)
                cliPeakKiB = kib;
        }
    }

    // --- against the targets ---------------------------------------------------------------
    std::printf("\nRatios\n");
    // A ratio whose parts include a disabled or failed measure is NaN here, and printRatio() shows
    // it as "n/a".
    printRatio("read: ours / pugixml parse", readOurs.median() / readPugixml.median(), 1.5, true, "<= 1.5");
    // The peer's time is on top here, so a larger number is better and the target is a lower
    // limit: 2000 ms against 160 ms gives 12.5.
    printRatio("read: plistlib / ours (times faster)", readPlistlib.median() / readOurs.median(), 10.0, false,
               ">= ~10");
    printRatio("write: plistlib / ours (times faster)", writePlistlib.median() / writeOurs.median(), 10.0, false,
               ">= 10");
    // The sum stands for doing the same work in two steps with the outside tool. If bzip2 took 2.0
    // s and the plain write 0.5 s, a compressed save could take up to 2.75 s and still meet the
    // target.
    printRatio("compressed save / (bzip2 -6 + plain write)",
               writeCompressed.median() / (bzip.median() + writeOurs.median()), 1.1, true, "<= 1.1");
    std::printf("  %-58s %8.2fx   (no target)\n", "compressed read / (bzip2 -d + plain read)",
                readCompressed.median() / (bunzip.median() + readOurs.median()));
    std::printf("  %-58s %8.2fx   (no target)\n", "protected save / compressed save",
                writeProtected.median() / writeCompressed.median());
    std::printf("  %-58s %8.2fx   (no target)\n", "protected read / compressed read",
                readProtected.median() / readCompressed.median());
    if (std::isnan(cliPeakKiB)) {
        std::printf("  %-58s      n/a   target < 100 MiB\n", "registers-cli info peak memory");
    } else {
        // The limit itself does not count as met here, unlike in printRatio().
        const bool met = mib(long(cliPeakKiB)) < 100.0;
        targetsMissed += !met;
        std::printf("  %-58s %7.1f MiB target < 100 MiB  %s\n", "registers-cli info peak memory", mib(long(cliPeakKiB)),
                    met ? "met" : "MISSED");
    }

    std::printf("\n%d check(s) failed, %d target(s) missed\n", checksFailed, targetsMissed);
    // Missed targets do not change the exit code, as they depend on the machine; a failed check
    // does.
    return checksFailed ? 1 : 0;
}
