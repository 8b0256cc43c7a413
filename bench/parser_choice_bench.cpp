// Compares the XML parsers the property-list reader could sit on, and measures the reader and
// writer themselves, on a large plain register file.
//
// usage: parser_choice_bench [FILE] [--rounds N]
// Without FILE, make_register_file.py (next to this file) writes a 100 000-card file with
// Python's plistlib and times plistlib's own load and dump on it.
//
// Every figure comes from a fresh child process ("--child MODE FILE") that loads the file, runs
// the operation once and prints its time and its peak memory, so that no measurement inherits
// the warm heap or the high-water mark of another. Children of all modes take turns, round
// after round, and the medians are printed.

#include "model/plistxml.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QXmlStreamReader>

#include <expat.h>
#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

using namespace registers;

namespace {

long statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The flags PlistXml::read gives pugixml: text kept in its element, references left undecoded.
constexpr unsigned readerFlags = pugi::parse_eol | pugi::parse_cdata | pugi::parse_ws_pcdata_single
    | pugi::parse_embed_pcdata | pugi::parse_fragment | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration
    | pugi::parse_doctype;

bool pugiParse(pugi::xml_document &doc, const QByteArray &bytes, unsigned flags)
{
    return bool(doc.load_buffer(bytes.constData(), size_t(bytes.size()), flags, pugi::encoding_utf8));
}

bool expatParse(const QByteArray &bytes)
{
    XML_Parser p = XML_ParserCreate("UTF-8");
    size_t elements = 0;
    XML_SetUserData(p, &elements);
    XML_SetElementHandler(
        p, [](void *u, const XML_Char *, const XML_Char **) { ++*static_cast<size_t *>(u); },
        [](void *, const XML_Char *) {});
    XML_SetCharacterDataHandler(p, [](void *, const XML_Char *, int) {});
    // Bounded chunks, as a streaming reader feeds it.
    bool ok = true;
    constexpr qsizetype chunk = 256 * 1024;
    for (qsizetype at = 0; ok && at < bytes.size(); at += chunk) {
        const qsizetype n = std::min(chunk, bytes.size() - at);
        ok = XML_Parse(p, bytes.constData() + at, int(n), at + n == bytes.size()) == XML_STATUS_OK;
    }
    XML_ParserFree(p);
    return ok && elements > 0;
}

bool qtParse(const QByteArray &bytes)
{
    QXmlStreamReader r(bytes);
    size_t elements = 0;
    while (!r.atEnd()) {
        if (r.readNext() == QXmlStreamReader::StartElement)
            ++elements;
        else if (r.isCharacters())
            (void)r.text();
    }
    return !r.hasError() && elements > 0;
}

PlistXml::ReadOptions countingCards()
{
    PlistXml::ReadOptions o;
    o.countedArrayPath = QStringList{QStringLiteral("cardsRegister"), QStringLiteral("cards")};
    return o;
}

// Runs one operation; prints "<ms> <peak KiB above the loaded file, or -1>".
int child(const QString &mode, const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray bytes = f.readAll();
    // Writing needs a value tree to start from; making it is not part of the figure.
    PlistXml::ReadResult loaded;
    if (mode == QLatin1String("write"))
        loaded = PlistXml::read(bytes);
    const long base = statusKiB("VmHWM");
    // Results live on past the clock: building is timed, tearing down is not.
    PlistXml::ReadResult result;
    QByteArray written;
    pugi::xml_document doc;
    bool ok = false;
    const auto t0 = std::chrono::steady_clock::now();
    if (mode == QLatin1String("pugixml-default"))
        ok = pugiParse(doc, bytes, pugi::parse_default);
    else if (mode == QLatin1String("pugixml-minimal"))
        ok = pugiParse(doc, bytes, pugi::parse_minimal);
    else if (mode == QLatin1String("pugixml-reader"))
        ok = pugiParse(doc, bytes, readerFlags);
    else if (mode == QLatin1String("expat"))
        ok = expatParse(bytes);
    else if (mode == QLatin1String("qxmlstreamreader"))
        ok = qtParse(bytes);
    else if (mode == QLatin1String("read"))
        ok = (result = PlistXml::read(bytes)).ok();
    else if (mode == QLatin1String("read-streaming")) {
        PlistXml::ReadOptions o;
        o.streaming = true;
        ok = (result = PlistXml::read(bytes, o)).ok();
    } else if (mode == QLatin1String("read-counting"))
        ok = (result = PlistXml::read(bytes, countingCards())).countedElements > 0;
    else if (mode == QLatin1String("write"))
        ok = !(written = PlistXml::write(loaded.value)).isEmpty();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    if (!ok)
        return 1;
    // Writing starts from a heap that reading has left large: its peak would say nothing.
    std::printf("%.1f %ld\n", ms, mode == QLatin1String("write") ? -1L : statusKiB("VmHWM") - base);
    return 0;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double figure(const QByteArray &lines, const char *key)
{
    for (const QByteArray &line : lines.split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).toDouble();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--child"))
        return child(args.at(2), args.at(3));

    int rounds = 5;
    const qsizetype r = args.indexOf(QLatin1String("--rounds"));
    if (r > 0 && r + 1 < args.size()) {
        rounds = std::max(1, args.at(r + 1).toInt());
        args.remove(r, 2);
    }
    QString path;
    QByteArray plistlibFigures;
    if (args.size() >= 2) {
        path = args.at(1);
    } else {
        path = QStringLiteral("/tmp/registers-parser-choice-100k.plist");
        QProcess py;
        py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        py.start(QStringLiteral(REGISTERS_PYTHON),
                 {QStringLiteral(REGISTERS_BENCH_DIR "/make_register_file.py"), path, QStringLiteral("--time")});
        if (!py.waitForFinished(-1) || py.exitCode() != 0) {
            std::fprintf(stderr, "could not generate %s\n", qPrintable(path));
            return 1;
        }
        plistlibFigures = py.readAllStandardOutput();
    }
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
            return 1;
        }
        const PlistXml::ReadResult counted = PlistXml::read(f.readAll(), countingCards());
        std::printf("file: %s, %.1f MiB, %lld cards\n", qPrintable(path), double(f.size()) / (1024 * 1024),
                    static_cast<long long>(counted.countedElements));
    }
    if (!plistlibFigures.isEmpty())
        std::printf("%s", plistlibFigures.constData());

    const std::vector<const char *> modes = {"pugixml-default", "pugixml-minimal",  "pugixml-reader",
                                             "expat",           "qxmlstreamreader", "read",
                                             "read-streaming",  "read-counting",    "write"};
    std::map<QString, std::vector<double>> ms, mib;
    for (int round = 0; round < rounds; ++round) {
        for (const char *mode : modes) {
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--child"), QLatin1String(mode), path});
            p.waitForFinished(-1);
            const QList<QByteArray> out = p.readAllStandardOutput().trimmed().split(' ');
            if (p.exitCode() != 0 || out.size() != 2) {
                std::fprintf(stderr, "%s failed\n", mode);
                continue;
            }
            ms[QLatin1String(mode)].push_back(out.at(0).toDouble());
            mib[QLatin1String(mode)].push_back(out.at(1).toDouble() / 1024.0);
        }
    }

    std::printf("medians of %d fresh processes each: time, and peak memory above the loaded file\n", rounds);
    const double reference = median(ms[QStringLiteral("pugixml-default")]);
    for (const char *mode : modes) {
        const double t = median(ms[QLatin1String(mode)]);
        const double m = median(mib[QLatin1String(mode)]);
        std::printf("  %-18s %8.1f ms  %5.2f x pugixml", mode, t, t / reference);
        if (m >= 0)
            std::printf("  %7.1f MiB", m);
        std::printf("\n");
    }
    if (!plistlibFigures.isEmpty()) {
        std::printf("plistlib load / PlistXml::read: %.1f x; plistlib dump / PlistXml::write: %.1f x\n",
                    figure(plistlibFigures, "plistlib_load_ms=") / median(ms[QStringLiteral("read")]),
                    figure(plistlibFigures, "plistlib_dump_ms=") / median(ms[QStringLiteral("write")]));
    }
    return 0;
}
