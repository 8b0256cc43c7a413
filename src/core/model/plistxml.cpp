#include "plistxml.h"

#include "plistxmlbuilder.h"
#include "plistxmlwriter.h"
#include "xmlcharacters.h"
#include "model/allocator.h"
#include "model/cores.h"
#include "model/memorybudget.h"

#include <QStringDecoder>

#include <expat.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <pugixml.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace registers::PlistXml {

using namespace XmlCharacters;

namespace {

// ---------------------------------------------------------------------------------------------
// Encodings. Writers use UTF-8; XML also allows UTF-16 with a byte-order mark. Both parsers are
// then given UTF-8 and told so.

bool startsWith(QByteArrayView b, const char *prefix, qsizetype n)
{
    return b.size() >= n && std::memcmp(b.data(), prefix, size_t(n)) == 0;
}

// The encoding named in the XML declaration, empty when there is none.
QByteArray declaredEncoding(QByteArrayView doc)
{
    if (!startsWith(doc, "<?xml", 5))
        return {};
    const QByteArrayView head = doc.first(std::min<qsizetype>(doc.size(), 256));
    const qsizetype end = head.indexOf("?>");
    const QByteArrayView decl = end < 0 ? head : head.first(end);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    while (i < decl.size() && isSpace(decl[i]))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return {};
    ++i;
    while (i < decl.size() && isSpace(decl[i]))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return {};
    const char quote = decl[i];
    const qsizetype close = decl.indexOf(quote, i + 1);
    if (close < 0)
        return {};
    return decl.sliced(i + 1, close - i - 1).toByteArray().toLower();
}

int lineAt(QByteArrayView doc, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, doc.size());
    return int(std::count(doc.begin(), doc.begin() + offset, '\n')) + 1;
}

QString located(int line, const QString &message)
{
    return QStringLiteral("line %1: ").arg(line) + message;
}

bool isUtf16Name(const QByteArray &name)
{
    return name == "utf-16" || name == "utf-16le" || name == "utf-16be" || name == "utf16";
}

// The names and aliases of the character-set registry, in lower case.
bool isAsciiName(const QByteArray &name)
{
    static const char *const names[] = {
        "us-ascii",  "ascii", "ansi_x3.4-1968", "ansi_x3.4-1986", "iso-ir-6", "iso_646.irv:1991",
        "iso646-us", "us",    "ibm367",         "cp367",          "csascii"};
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return name == n; });
}

bool isLatin1Name(const QByteArray &name)
{
    static const char *const names[] = {"iso-8859-1", "iso_8859-1", "iso_8859-1:1987", "iso8859-1", "latin1",
                                        "latin-1",    "l1",         "iso-ir-100",      "ibm819",    "cp819",
                                        "csisolatin1"};
    return std::any_of(std::begin(names), std::end(names), [&](const char *n) { return name == n; });
}

bool unsupported(const QByteArray &name, QString *error)
{
    *error = QStringLiteral("unsupported encoding: ") + QString::fromLatin1(name);
    return false;
}

qsizetype firstHighByte(QByteArrayView b)
{
    const auto *p = reinterpret_cast<const unsigned char *>(b.data());
    for (qsizetype i = 0; i < b.size(); ++i)
        if (p[i] >= 0x80)
            return i;
    return -1;
}

// Every byte is its own character; those from 0x80 on take two bytes in UTF-8.
QByteArray latin1ToUtf8(QByteArrayView b, qsizetype firstHigh)
{
    QByteArray out;
    out.reserve(b.size() + (b.size() - firstHigh) / 4 + 16);
    out.append(b.first(firstHigh));
    for (qsizetype i = firstHigh; i < b.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(b[i]);
        if (c < 0x80) {
            out.append(char(c));
        } else {
            out.append(char(0xC0 | (c >> 6)));
            out.append(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Answers the document as UTF-8 (in place when it already is), or an error.
bool toUtf8(QByteArrayView bytes, QByteArrayView *doc, QByteArray *storage, QString *error)
{
    bool fromUtf16 = false;
    if (startsWith(bytes, "\x00\x00\xFE\xFF", 4) || startsWith(bytes, "\xFF\xFE\x00\x00", 4)) {
        *error = QStringLiteral("unsupported encoding: UTF-32");
        return false;
    }
    if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
        *doc = bytes.sliced(3);
    } else if (startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\xFE\xFF", 2)) {
        const bool le = bytes[0] == '\xFF';
        QStringDecoder decoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        const QString text = decoder(bytes.sliced(2));
        if (decoder.hasError() || (bytes.size() % 2) != 0) {
            *error = QStringLiteral("invalid UTF-16");
            return false;
        }
        if (!isWritableText(text)) {
            // Unpaired surrogates would turn into replacement characters on the way to UTF-8.
            *error = QStringLiteral("the document holds a character that XML does not allow");
            return false;
        }
        *storage = text.toUtf8();
        *doc = *storage;
        fromUtf16 = true;
    } else if (startsWith(bytes, "<\0", 2) || startsWith(bytes, "\0<", 2)) {
        *error = QStringLiteral("unsupported encoding: UTF-16 without a byte-order mark");
        return false;
    } else {
        *doc = bytes;
    }
    const QByteArray declared = declaredEncoding(*doc);
    if (declared.isEmpty() || declared == "utf-8" || declared == "utf8")
        return true;
    if (fromUtf16)
        return isUtf16Name(declared) || unsupported(declared, error);
    // Single-byte encodings only where no byte-order mark says otherwise.
    if (doc->size() != bytes.size())
        return unsupported(declared, error);
    const qsizetype high = firstHighByte(*doc);
    if (isAsciiName(declared)) {
        if (high < 0)
            return true;
        *error = located(lineAt(*doc, high), QStringLiteral("byte above 127 in a US-ASCII document"));
        return false;
    }
    if (!isLatin1Name(declared))
        return unsupported(declared, error);
    if (high >= 0) { // plain ASCII reads as it is
        *storage = latin1ToUtf8(*doc, high);
        *doc = *storage;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// expat: the streaming reader, and the judge of the prolog for the tree reader.

struct ExpatContext
{
    XML_Parser parser = nullptr;
    PlistXmlBuilder *builder = nullptr; // nullptr: check the syntax only
    QString error;                      // a refusal of our own, beyond the builder's
    // From 0: the bytes are wrapped in an element of our own, which the builder does not see;
    // the depth of elements inside it. -1 when nothing is wrapped.
    int wrapped = -1;
};

void stopWith(ExpatContext *c, const QString &message)
{
    if (c->error.isEmpty())
        c->error = message;
    XML_StopParser(c->parser, XML_FALSE);
}

// A parser that hands its events to the context's builder and refuses entity declarations and
// references to entities it does not know. External entities are never loaded.
XML_Parser createExpat(ExpatContext *context)
{
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (!p)
        return nullptr;
    context->parser = p;
    XML_SetUserData(p, context);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(
        p,
        [](void *u, const XML_Char *name, const XML_Char **) {
            auto *c = static_cast<ExpatContext *>(u);
            if (c->wrapped >= 0 && c->wrapped++ == 0)
                return;
            if (c->builder && !c->builder->startElement(name))
                XML_StopParser(c->parser, XML_FALSE);
        },
        [](void *u, const XML_Char *) {
            auto *c = static_cast<ExpatContext *>(u);
            if (c->wrapped >= 0 && --c->wrapped == 0)
                return;
            if (c->builder && !c->builder->endElement())
                XML_StopParser(c->parser, XML_FALSE);
        });
    XML_SetCharacterDataHandler(p, [](void *u, const XML_Char *s, int len) {
        auto *c = static_cast<ExpatContext *>(u);
        if (c->builder && !c->builder->characters(std::string_view(s, size_t(len)), false))
            XML_StopParser(c->parser, XML_FALSE);
    });
    XML_SetEntityDeclHandler(p,
                             [](void *u, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                const XML_Char *, const XML_Char *, const XML_Char *) {
                                 stopWith(static_cast<ExpatContext *>(u),
                                          QStringLiteral("entity declarations are not supported"));
                             });
    // With an external DTD named, expat reports unknown entities here instead of failing.
    XML_SetSkippedEntityHandler(p, [](void *u, const XML_Char *name, int) {
        stopWith(static_cast<ExpatContext *>(u),
                 QStringLiteral("undefined entity &") + QString::fromUtf8(name) + QLatin1Char(';'));
    });
    return p;
}

QString expatError(ExpatContext &context)
{
    QString message = context.builder ? context.builder->error() : QString();
    if (message.isEmpty())
        message = context.error;
    if (message.isEmpty())
        message = QString::fromLatin1(XML_ErrorString(XML_GetErrorCode(context.parser)));
    return located(int(XML_GetCurrentLineNumber(context.parser)), message);
}

// Hands the bytes to the parser in bounded chunks; false when it stopped on an error.
bool feed(XML_Parser p, QByteArrayView bytes, bool last)
{
    constexpr qsizetype chunk = qsizetype(256) * 1024;
    qsizetype offset = 0;
    do {
        const qsizetype n = std::min(chunk, bytes.size() - offset);
        if (XML_Parse(p, bytes.data() + offset, int(n), last && offset + n == bytes.size()) != XML_STATUS_OK)
            return false;
        offset += n;
    } while (offset < bytes.size());
    return true;
}

struct ExpatParser
{
    explicit ExpatParser(ExpatContext *context)
        : parser(createExpat(context))
    {
    }
    ~ExpatParser()
    {
        if (parser)
            XML_ParserFree(parser);
    }
    ExpatParser(const ExpatParser &) = delete;
    ExpatParser &operator=(const ExpatParser &) = delete;
    XML_Parser parser;
};

ReadResult readStreaming(QByteArrayView doc, const ReadOptions &options)
{
    ReadResult result;
    PlistXmlBuilder builder(options, true);
    ExpatContext context;
    context.builder = &builder;
    XML_Parser p = createExpat(&context);
    if (!p) {
        result.errorString = QStringLiteral("out of memory");
        return result;
    }
    constexpr qsizetype chunk = qsizetype(256) * 1024;
    qsizetype offset = 0;
    bool parsed = true;
    do {
        const qsizetype n = std::min(chunk, doc.size() - offset);
        const bool last = offset + n == doc.size();
        if (XML_Parse(p, doc.data() + offset, int(n), last) != XML_STATUS_OK) {
            parsed = false;
            break;
        }
        offset += n;
    } while (offset < doc.size());
    if (!parsed) {
        result.errorString = expatError(context);
    } else if (!builder.finish()) {
        result.errorString = builder.error();
    } else {
        result.value = builder.takeResult();
        result.countedElements = builder.countedElements();
    }
    XML_ParserFree(p);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The fast reader: pugixml builds a document tree, which we walk without recursion.
//
// pugixml is lenient where XML is not, so we hold the tree to expat's verdict: expat reads the
// prolog (declaration, DOCTYPE with any internal subset, the root's start tag), and the walk
// checks what pugixml lets through in the body. Entity references are left undecoded by pugixml
// and decoded by the builder, so that an unknown one is an error rather than literal text.

// Where the start tag of the root element ends, or -1.
qsizetype endOfStartTag(QByteArrayView doc, qsizetype nameOffset)
{
    char quote = 0;
    for (qsizetype i = nameOffset; i < doc.size(); ++i) {
        const char c = doc[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

QString checkProlog(QByteArrayView doc, qsizetype end)
{
    ExpatContext context;
    XML_Parser p = createExpat(&context);
    if (!p)
        return QStringLiteral("out of memory");
    if (end < 0)
        end = doc.size();
    QString error;
    if (XML_Parse(p, doc.data(), int(std::min<qsizetype>(end, std::numeric_limits<int>::max())), XML_FALSE)
        != XML_STATUS_OK)
        error = expatError(context);
    XML_ParserFree(p);
    return error;
}

bool isReservedTarget(const char *name)
{
    return (name[0] == 'x' || name[0] == 'X') && (name[1] == 'm' || name[1] == 'M')
        && (name[2] == 'l' || name[2] == 'L') && name[3] == 0;
}

// What pugixml does not check in the markup it keeps aside.
QString checkMarkup(const pugi::xml_node &node)
{
    const char *value = node.value();
    switch (node.type()) {
    case pugi::node_comment: {
        const std::string_view s(value);
        if (scanText(s, false) == Scan::Invalid || s.find("--") != std::string_view::npos
            || (!s.empty() && s.back() == '-'))
            return QStringLiteral("malformed comment");
        return {};
    }
    case pugi::node_pi:
        if (!isName(node.name()) || isReservedTarget(node.name()) || scanText(value, false) == Scan::Invalid)
            return QStringLiteral("malformed processing instruction");
        return {};
    case pugi::node_declaration:
        return node.parent().type() == pugi::node_document && !node.previous_sibling()
            ? QString()
            : QStringLiteral("XML declaration not at the start of the document");
    case pugi::node_doctype:
        // The one before the root has passed expat already.
        for (pugi::xml_node n = node.previous_sibling(); n; n = n.previous_sibling()) {
            if (n.type() == pugi::node_element)
                return QStringLiteral("DOCTYPE after the root element");
        }
        return {};
    case pugi::node_element:
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            if (!isName(a.name()) || !isWellFormedAttribute(a.value()))
                return QStringLiteral("malformed attribute");
            for (pugi::xml_attribute b = node.first_attribute(); b != a; b = b.next_attribute()) {
                if (std::strcmp(a.name(), b.name()) == 0)
                    return QStringLiteral("duplicate attribute");
            }
        }
        return {};
    default:
        return {};
    }
}

// How a walk over part of the tree ended.
struct Walk
{
    enum class End { Done, Failed, NeedsStreaming };
    End end = End::Done;
    pugi::xml_node failedAt; // the node to locate the error at; null for the document's end
    QString error;
};

Walk walkNodes(PlistXmlBuilder &builder, pugi::xml_node first, pugi::xml_node end, bool parallel);

// Arrays with at least this many elements (the cards of a register) are built by several
// threads; below it, starting them costs more than it saves.
constexpr qsizetype kParallelElements = 4096;
constexpr unsigned kMaximumWalkers = 16;

// The elements of a large array, just opened in `builder`: the first one is built here, so
// that its keys are interned once for all; the rest in runs, one thread each, with forks of
// the builder; the runs' elements are then handed back in document order. The first run that
// did not end well decides, as it would have when read in order.
bool walkArrayInParallel(PlistXmlBuilder &builder, pugi::xml_node array, Walk *outcome)
{
    std::vector<pugi::xml_node> elements;
    for (pugi::xml_node n = array.first_child(); n; n = n.next_sibling())
        if (n.type() == pugi::node_element)
            elements.push_back(n);
    const unsigned cores = std::min(usableCores(), kMaximumWalkers);
    if (cores < 2 || qsizetype(elements.size()) < kParallelElements)
        return false;

    struct Run
    {
        std::unique_ptr<PlistXmlBuilder> builder;
        pugi::xml_node first, end;
        Walk walk;
    };
    std::vector<Run> runs;
    runs.push_back({builder.fork(), array.first_child(), elements[1], {}});
    runs[0].walk = walkNodes(*runs[0].builder, runs[0].first, runs[0].end, false);
    if (runs[0].walk.end == Walk::End::Done) {
        const size_t rest = elements.size() - 1;
        const size_t count = std::min<size_t>(cores, rest / 1024 + 1);
        for (size_t r = 0; r < count; ++r) {
            const size_t from = 1 + rest * r / count, to = 1 + rest * (r + 1) / count;
            runs.push_back(
                {runs[0].builder->fork(), elements[from], to < elements.size() ? elements[to] : pugi::xml_node(), {}});
        }
        runInParallel(count, [&runs](size_t r) {
            Run &run = runs[r + 1];
            run.walk = walkNodes(*run.builder, run.first, run.end, false);
        });
    }
    for (Run &run : runs) {
        if (run.walk.end != Walk::End::Done) {
            *outcome = std::move(run.walk);
            return true;
        }
        builder.appendElements(run.builder->takeElements());
        run.builder.reset(); // its keys and lists, before the next run's are moved
    }
    outcome->end = Walk::End::Done;
    return true;
}

constexpr unsigned kTreeFlags = pugi::parse_eol | pugi::parse_cdata | pugi::parse_ws_pcdata_single
    | pugi::parse_embed_pcdata | pugi::parse_fragment | pugi::parse_comments | pugi::parse_pi | pugi::parse_declaration
    | pugi::parse_doctype;

// Feeds the builder the node `first`, its following siblings up to `end` (exclusive; null for
// all), and everything inside them, in document order and without recursion. `parallel` lets
// a large array be built by several threads.
Walk walkNodes(PlistXmlBuilder &builder, pugi::xml_node first, pugi::xml_node end, bool parallel)
{
    Walk walk;
    const pugi::xml_node top = first.parent();
    pugi::xml_node node = first;
    bool ok = true;
    QString markupError;
    while (node && ok) {
        bool descended = false;
        switch (node.type()) {
        case pugi::node_element: {
            ok = builder.startElement(node.name());
            if (ok && node.first_attribute())
                ok = (markupError = checkMarkup(node)).isEmpty();
            const char *embedded = node.value();
            if (ok && *embedded)
                ok = builder.characters(embedded, true);
            if (!ok)
                break;
            if (pugi::xml_node child = node.first_child()) {
                // Comments or CDATA inside a string: pugixml drops white space next to them.
                // Rare enough to hand the whole document to the streaming reader.
                if (builder.inLeaf()) {
                    walk.end = Walk::End::NeedsStreaming;
                    return walk;
                }
                Walk elements;
                if (parallel && builder.inOpenArray() && walkArrayInParallel(builder, node, &elements)) {
                    if (elements.end != Walk::End::Done)
                        return elements;
                    ok = builder.endElement();
                    break;
                }
                node = child;
                descended = true;
            } else {
                ok = builder.endElement();
            }
            break;
        }
        case pugi::node_pcdata:
            ok = builder.characters(node.value(), true);
            break;
        case pugi::node_cdata:
            ok = builder.characters(node.value(), false);
            break;
        default:
            ok = (markupError = checkMarkup(node)).isEmpty();
            break;
        }
        if (!ok || descended)
            continue;
        // On to the next node in document order, closing the elements left behind.
        while (node) {
            if (node.parent() == top) {
                node = node.next_sibling();
                if (node == end)
                    node = {};
                break;
            }
            if (pugi::xml_node next = node.next_sibling()) {
                node = next;
                break;
            }
            node = node.parent();
            if (!builder.endElement()) {
                ok = false;
                break;
            }
        }
    }
    if (!ok) {
        walk.end = Walk::End::Failed;
        walk.failedAt = node;
        walk.error = markupError.isEmpty() ? builder.error() : markupError;
    }
    return walk;
}

ReadResult readWithTree(QByteArrayView doc, const ReadOptions &options)
{
    ReadResult result;
    // pugixml takes a NUL byte for the end of the text and would quietly ignore what follows.
    if (const void *nul = std::memchr(doc.data(), 0, size_t(doc.size()))) {
        const qsizetype at = static_cast<const char *>(nul) - doc.data();
        result.errorString = located(lineAt(doc, at), QStringLiteral("the document holds a NUL byte"));
        return result;
    }
    pugi::xml_document tree;
    const pugi::xml_parse_result parsed =
        tree.load_buffer(doc.data(), size_t(doc.size()), kTreeFlags, pugi::encoding_utf8);
    if (!parsed) {
        result.errorString = located(lineAt(doc, qsizetype(parsed.offset)), QString::fromLatin1(parsed.description()));
        return result;
    }
    if (const pugi::xml_node root = tree.child(PUGIXML_TEXT("plist"))) {
        const QString error = checkProlog(doc, endOfStartTag(doc, root.offset_debug()));
        if (!error.isEmpty()) {
            result.errorString = error;
            return result;
        }
    }

    PlistXmlBuilder builder(options, false);
    Walk walk;
    if (const pugi::xml_node first = tree.first_child())
        walk = walkNodes(builder, first, {}, true);
    if (walk.end == Walk::End::NeedsStreaming) {
        tree.reset();
        return readStreaming(doc, options);
    }
    if (walk.end == Walk::End::Done && !builder.finish())
        walk = {Walk::End::Failed, {}, builder.error()};
    if (walk.end == Walk::End::Failed) {
        result.errorString =
            walk.failedAt ? located(lineAt(doc, walk.failedAt.offset_debug()), walk.error) : walk.error;
        return result;
    }
    result.value = builder.takeResult();
    result.countedElements = builder.countedElements();
    return result;
}

// Start tags, and those of them that are keys: every element is one, so this bounds what a
// read makes before anything is made. One pass without branches, which compilers vectorize.
struct StartTags
{
    qint64 elements = 0;
    qint64 keys = 0;
};

// Those whose '<' lies in [from, to); the byte after a '<' is looked at even past `to`. Made
// also for processors with a population count instruction, which the baseline lacks: without
// it each count is a library call.
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target_clones("popcnt", "default")))
#endif
StartTags
countStartTagsIn(QByteArrayView doc, qsizetype from, qsizetype to)
{
    const auto *p = reinterpret_cast<const unsigned char *>(doc.data());
    const qsizetype n = std::min(to, doc.size() - 1);
    qint64 opens = 0, others = 0, keys = 0;
    qsizetype i = from;
#ifdef __SSE2__
    // Sixteen bytes at a time, each compared with the byte after it.
    const __m128i lt = _mm_set1_epi8('<'), slash = _mm_set1_epi8('/'), question = _mm_set1_epi8('?'),
                  bang = _mm_set1_epi8('!'), k = _mm_set1_epi8('k');
    for (; i + 16 <= n; i += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        const unsigned open = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, lt)));
        if (!open)
            continue;
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i + 1));
        const unsigned other = unsigned(_mm_movemask_epi8(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(next, slash), _mm_cmpeq_epi8(next, question)), _mm_cmpeq_epi8(next, bang))));
        const unsigned key = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(next, k)));
        opens += __builtin_popcount(open);
        others += __builtin_popcount(open & other);
        keys += __builtin_popcount(open & key);
    }
#endif
    for (; i < n; ++i) {
        const unsigned open = p[i] == '<';
        const unsigned char next = p[i + 1];
        opens += open;
        others += open & unsigned(next == '/' || next == '?' || next == '!');
        keys += open & unsigned(next == 'k');
    }
    return {opens - others, keys};
}

// Below this many bytes a pass over them is quicker on one thread than on several.
constexpr qsizetype kBytesPerScanner = qsizetype(8) * 1024 * 1024;

// Splits [0, size) into ranges for scan(i, from, to), run side by side; answers how many.
template<typename Scan>
size_t scanInParallel(qsizetype size, const Scan &scan)
{
    const size_t count = size_t(std::clamp<qsizetype>(size / kBytesPerScanner, 1, qsizetype(usableCores())));
    runInParallel(count, [&](size_t i) {
        scan(i, size * qsizetype(i) / qsizetype(count), size * qsizetype(i + 1) / qsizetype(count));
    });
    return count;
}

StartTags countStartTags(QByteArrayView doc)
{
    std::vector<StartTags> parts(std::max<qsizetype>(1, qsizetype(usableCores())));
    const size_t count = scanInParallel(
        doc.size(), [&](size_t i, qsizetype from, qsizetype to) { parts[i] = countStartTagsIn(doc, from, to); });
    StartTags all;
    for (size_t i = 0; i < count; ++i) {
        all.elements += parts[i].elements;
        all.keys += parts[i].keys;
    }
    return all;
}

bool holdsNul(QByteArrayView doc)
{
    std::atomic<bool> found = false;
    scanInParallel(doc.size(), [&](size_t, qsizetype from, qsizetype to) {
        // In steps, so that the others stop soon once one has found it.
        constexpr qsizetype step = qsizetype(1) << 20;
        for (qsizetype at = from; at < to && !found.load(std::memory_order_relaxed); at += step) {
            if (std::memchr(doc.data() + at, 0, size_t(std::min(step, to - at))))
                found.store(true, std::memory_order_relaxed);
        }
    });
    return found;
}

// ---------------------------------------------------------------------------------------------
// The parallel reader. The elements of a large array (the cards of a register) are read by
// several expat parsers at once, each given a run of them, while one more reads the rest of the
// document around the array. Where the runs begin is found by a quick scan of the markup that
// knows no more of XML than is needed to tell elements apart, and gives up on what it does
// not know (a DOCTYPE with an internal subset). Nothing depends on the scan being right: the
// parsers check every byte, and when any of them refuses its part the whole document is read
// again by one parser, whose verdict and line numbers are the ones given.

// The array with the most elements, and where some of them start.
struct ArraySplit
{
    qsizetype contentStart = -1; // just after the array's start tag
    qsizetype contentEnd = -1;   // at its end tag
    qsizetype elements = 0;
    std::vector<qsizetype> starts; // of the second element, then of about every kStartsEvery-th, in order
};

constexpr qsizetype kStartsEvery = 256;

// The '>' that ends a tag begun before `from`, quoted attribute values skipped (they may hold
// '>'); -1 at a '<' (and at a '[' with `refuseBracket`, a DOCTYPE's internal subset) or at the
// end of the bytes.
qsizetype tagEnd(const char *p, qsizetype n, qsizetype from, bool refuseBracket)
{
    char quote = 0;
    for (qsizetype j = from; j < n; ++j) {
        const char c = p[j];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<' || (refuseBracket && c == '[')) {
            return -1;
        } else if (c == '>') {
            return j;
        }
    }
    return -1;
}

// What the scan of one part of the bytes found. A part starts at a byte of its own choosing,
// not knowing the elements open there: it counts the children of those it sees and where they
// end, and the parts are then joined in order. A part that began inside markup (a comment
// that crosses its start, say) reads nonsense; the join sees that from where the part before
// stopped, and the whole is then scanned from the start.
struct PartScan
{
    struct Frame
    {
        bool array;
        qsizetype contentStart;
        qsizetype elements = 0;
        std::vector<qsizetype> starts;
    };
    // An element open where the part began: its children in the part, some of their starts
    // (index in the part, offset) and where it ends; outer[0] is the innermost.
    struct Outer
    {
        qsizetype elements = 0;
        std::vector<std::pair<qsizetype, qsizetype>> starts;
        qsizetype end = -1;
    };
    qsizetype first = 0;   // the first '<' from the part's start on (the end of the bytes when none)
    qsizetype stop = 0;    // just after the last markup read
    bool failed = false;   // what the scan of the whole would give up on (unless the part began inside markup)
    qsizetype deepest = 0; // elements open at most, beyond those open at the part's start
    std::vector<Outer> outer;
    std::vector<Frame> open; // opened in the part and still open at its end, outermost first
    ArraySplit best;         // of the arrays opened and ended in the part
};

// The markup that begins in [from, to), and whatever of it reaches beyond.
PartScan scanPart(QByteArrayView doc, qsizetype from, qsizetype to)
{
    const char *const p = doc.data();
    const qsizetype n = doc.size();
    auto find = [doc](qsizetype at, QByteArrayView what) -> qsizetype {
        const qsizetype found = doc.sliced(std::min(at, doc.size())).indexOf(what);
        return found < 0 ? -1 : at + found;
    };
    PartScan part;
    std::vector<PartScan::Frame> &open = part.open;
    size_t closedOuter = 0;
    auto outer = [&part, &closedOuter]() -> PartScan::Outer & {
        if (part.outer.size() <= closedOuter)
            part.outer.resize(closedOuter + 1);
        return part.outer[closedOuter];
    };
    auto fail = [&part] {
        part.failed = true;
        return part;
    };
    const void *firstLt = from < n ? std::memchr(p + from, '<', size_t(n - from)) : nullptr;
    part.first = firstLt ? static_cast<const char *>(firstLt) - p : n;
    qsizetype i = from;
    part.stop = from;
    while (i < to) {
        const void *lt = std::memchr(p + i, '<', size_t(n - i));
        if (!lt)
            break;
        i = static_cast<const char *>(lt) - p;
        if (i >= to)
            break;
        if (i + 1 >= n)
            return fail();
        const char next = p[i + 1];
        if (next == '?') { // the declaration and processing instructions
            const qsizetype end = find(i + 2, "?>");
            if (end < 0)
                return fail();
            i = end + 2;
        } else if (next == '!') {
            const QByteArrayView at = doc.sliced(i);
            if (at.startsWith("<!--")) {
                const qsizetype end = find(i + 4, "-->");
                if (end < 0)
                    return fail();
                i = end + 3;
            } else if (at.startsWith("<![CDATA[")) {
                const qsizetype end = find(i + 9, "]]>");
                if (end < 0)
                    return fail();
                i = end + 3;
            } else { // a DOCTYPE: only one without an internal subset
                const qsizetype j = tagEnd(p, n, i + 2, true);
                if (j < 0)
                    return fail();
                i = j + 1;
            }
        } else if (next == '/') {
            const void *gt = std::memchr(p + i, '>', size_t(n - i));
            if (!gt)
                return fail();
            if (open.empty()) {
                // More than a whole scan would have open: an end tag without its start.
                if (closedOuter > size_t(4 * maximumDepth))
                    return fail();
                outer().end = i;
                ++closedOuter;
            } else {
                PartScan::Frame &closed = open.back();
                if (closed.array && closed.elements > part.best.elements) {
                    part.best.contentStart = closed.contentStart;
                    part.best.contentEnd = i;
                    part.best.elements = closed.elements;
                    part.best.starts = std::move(closed.starts);
                }
                open.pop_back();
            }
            i = static_cast<const char *>(gt) - p + 1;
        } else {
            // A start tag; attribute values may hold '>' but never '<'.
            const qsizetype j = tagEnd(p, n, i + 1, false);
            if (j < 0)
                return fail();
            if (!open.empty()) {
                PartScan::Frame &parent = open.back();
                if (parent.array) {
                    if (parent.elements == 1 || (parent.elements > 0 && parent.elements % kStartsEvery == 0))
                        parent.starts.push_back(i);
                    ++parent.elements;
                }
            } else {
                PartScan::Outer &parent = outer();
                if (parent.elements <= 1 || parent.elements % kStartsEvery == 0)
                    parent.starts.emplace_back(parent.elements, i);
                ++parent.elements;
            }
            if (p[j - 1] != '/') {
                const QByteArrayView tag = doc.sliced(i + 1, j - i - 1);
                const bool isArray = tag.startsWith("array") && (tag.size() == 5 || isSpace(tag[5]));
                open.push_back({isArray, j + 1, 0, {}});
                part.deepest = std::max(part.deepest, qsizetype(open.size()) - qsizetype(closedOuter));
                // Deeper than a whole scan goes, wherever the part began (this also bounds the frames).
                if (part.deepest > qsizetype(4) * maximumDepth)
                    return fail();
            }
            i = j + 1;
        }
        part.stop = i;
    }
    return part;
}

// The parts joined in order: what one scan of the whole would have found, or nothing where it
// would have given up. False when a part began inside markup.
bool joinParts(std::vector<PartScan> &parts, std::optional<ArraySplit> *found)
{
    std::vector<PartScan::Frame> open;
    ArraySplit best;
    // Arrays of as many elements: the first to end, as in one scan.
    auto consider = [&best](ArraySplit &&candidate) {
        if (candidate.elements > best.elements
            || (candidate.elements == best.elements && candidate.elements > 0
                && candidate.contentEnd < best.contentEnd))
            best = std::move(candidate);
    };
    found->reset();
    for (size_t k = 0; k < parts.size(); ++k) {
        PartScan &part = parts[k];
        if (k > 0 && parts[k - 1].stop > part.first)
            return false;
        if (part.failed || qsizetype(open.size()) + part.deepest > qsizetype(4) * maximumDepth)
            return true;
        for (PartScan::Outer &outer : part.outer) {
            if (open.empty()) {
                if (outer.end >= 0)
                    return true; // an end tag without its start
                break;
            }
            PartScan::Frame &frame = open.back();
            if (frame.array) {
                for (const auto &[index, offset] : outer.starts) {
                    if (frame.elements + index > 0)
                        frame.starts.push_back(offset);
                }
                frame.elements += outer.elements;
            }
            if (outer.end < 0)
                break;
            if (frame.array)
                consider({frame.contentStart, outer.end, frame.elements, std::move(frame.starts)});
            open.pop_back();
        }
        consider(std::move(part.best));
        for (PartScan::Frame &frame : part.open)
            open.push_back(std::move(frame));
    }
    if (best.elements > 0)
        *found = std::move(best);
    return true;
}

std::optional<ArraySplit> findLargestArray(QByteArrayView doc)
{
    std::vector<PartScan> parts(std::max<qsizetype>(1, qsizetype(usableCores())));
    const size_t count =
        scanInParallel(doc.size(), [&](size_t i, qsizetype from, qsizetype to) { parts[i] = scanPart(doc, from, to); });
    parts.resize(count);
    std::optional<ArraySplit> found;
    if (joinParts(parts, &found))
        return found;
    std::vector<PartScan> whole;
    whole.push_back(scanPart(doc, 0, doc.size()));
    joinParts(whole, &found);
    return found;
}

// Reads a run of elements of the array that `builder` (a fork) stands in.
bool readRun(PlistXmlBuilder &builder, QByteArrayView run)
{
    ExpatContext context;
    context.builder = &builder;
    context.wrapped = 0;
    ExpatParser expat(&context);
    if (!expat.parser)
        return false;
    static constexpr char open[] = "<r>", close[] = "</r>";
    return XML_Parse(expat.parser, open, 3, XML_FALSE) == XML_STATUS_OK && feed(expat.parser, run, false)
        && XML_Parse(expat.parser, close, 4, XML_TRUE) == XML_STATUS_OK && context.error.isEmpty()
        && builder.error().isEmpty();
}

// The same with a document tree, which pugixml builds several times faster than expat reads:
// the elements of a run are parsed a few hundred KiB at a time, each tree freed before the
// next, so that a thread holds little beside the values it makes.
constexpr qsizetype kTreePiece = qsizetype(256) * 1024;
// How many times a run gives back the pages of the bytes it has read, and the most it keeps
// read before it does: few long runs (on few cores) keep no more than many short ones.
constexpr qsizetype kReleasesPerRun = 16;
constexpr qsizetype kLargestRelease = qsizetype(2) * 1024 * 1024;
// The least a run of the parallel read is given: below it, a thread's own pages cost more
// memory than its share of the work saves time (10 000 cards are read in three runs).
constexpr size_t kElementsPerRun = 3072;

bool readRunWithTrees(PlistXmlBuilder &builder, QByteArrayView run, const std::vector<qsizetype> &starts,
                      qsizetype offset, std::atomic<bool> *released)
{
    const qsizetype end = offset + run.size();
    auto at = std::upper_bound(starts.begin(), starts.end(), offset);
    // The next element start at least `length` bytes after `from`, or the end of the run.
    auto nextStart = [&](qsizetype from, qsizetype length) {
        for (; at != starts.end() && *at < end; ++at) {
            if (*at - from >= length)
                return *at;
        }
        return end;
    };
    // Bytes that may be given back are parsed where they are, and given back once their tree
    // is gone. Others are parsed in a copy of this thread's own, kept from piece to piece: a
    // fresh buffer for each would be mapped, faulted in and unmapped each time, and such calls
    // stop every thread of the process.
    std::vector<char> copy;
    const char *unreleased = run.data();
    const qsizetype releaseStep = std::clamp(run.size() / kReleasesPerRun, kTreePiece, kLargestRelease);
    qsizetype from = offset;
    while (from < end) {
        const qsizetype to = nextStart(from, kTreePiece);
        const char *bytes = run.data() + (from - offset);
        char *text = nullptr;
        if (released) {
            // From here on the bytes change: a caller that would read them again must not.
            released->store(true, std::memory_order_relaxed);
            text = const_cast<char *>(bytes);
        } else {
            copy.assign(bytes, bytes + (to - from));
            text = copy.data();
        }
        {
            pugi::xml_document tree;
            if (!tree.load_buffer_inplace(text, size_t(to - from), kTreeFlags, pugi::encoding_utf8))
                return false;
            if (const pugi::xml_node first = tree.first_child()) {
                if (walkNodes(builder, first, {}, false).end != Walk::End::Done)
                    return false;
            }
        }
        // In a few steps a run: each makes every core that runs a thread of the process drop
        // its view of the pages, which costs more the more often it is done.
        if (released && (to == end || bytes + (to - from) - unreleased >= releaseStep))
            unreleased = Allocator::releasePages(unreleased, bytes + (to - from));
        from = to;
    }
    return true;
}

// The document read with its largest array in runs on several threads; nothing when it has
// none large enough, or when any part was refused (the caller then reads it on one thread).
// With one core there is one run: its pieces are still parsed and freed one after another,
// so that the whole document is never one tree.
std::optional<ReadResult> readInParallel(QByteArrayView doc, const ReadOptions &options, std::atomic<bool> *released)
{
    const unsigned cores = std::clamp(usableCores(), 1u, kMaximumWalkers);
    // pugixml would take a NUL byte for the end of the text.
    if (holdsNul(doc))
        return std::nullopt;
    const std::optional<ArraySplit> split = findLargestArray(doc);
    if (!split || split->elements < kParallelElements)
        return std::nullopt;

    PlistXmlBuilder builder(options, true);
    ExpatContext context;
    context.builder = &builder;
    ExpatParser expat(&context);
    if (!expat.parser || !feed(expat.parser, doc.first(split->contentStart), false) || !builder.inOpenArray())
        return std::nullopt;

    // The first element alone, so that its keys are interned once for all runs.
    const qsizetype second = split->starts.front();
    std::vector<std::unique_ptr<PlistXmlBuilder>> runs;
    runs.push_back(builder.fork());
    if (!readRun(*runs[0], doc.sliced(split->contentStart, second - split->contentStart)))
        return std::nullopt;
    std::vector<qsizetype> bounds{second};
    const qsizetype rest = split->contentEnd - second;
    // Every thread keeps pages of values and trees of its own: worth it only for a share of
    // a large array.
    const size_t count = std::clamp<size_t>(size_t(split->elements - 1) / kElementsPerRun, 1, cores);
    for (size_t r = 1; r < count; ++r) {
        const qsizetype target = second + qsizetype(double(rest) * double(r) / double(count));
        const auto at = std::lower_bound(split->starts.begin(), split->starts.end(), target);
        if (at != split->starts.end() && *at > bounds.back())
            bounds.push_back(*at);
    }
    bounds.push_back(split->contentEnd);
    for (size_t r = 1; r < bounds.size(); ++r)
        runs.push_back(runs[0]->fork(false)); // the texts stay in each tree while they are read
    std::vector<char> ok(bounds.size() - 1, 0);
    runInParallel(bounds.size() - 1, [&](size_t r) {
        ok[r] = readRunWithTrees(*runs[r + 1], doc.sliced(bounds[r], bounds[r + 1] - bounds[r]), split->starts,
                                 bounds[r], options.releaseInput ? released : nullptr);
    });
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        return std::nullopt;
    for (std::unique_ptr<PlistXmlBuilder> &run : runs) {
        builder.appendFrom(*run);
        run.reset(); // its keys and lists, before the next run's are moved
    }
    if (!feed(expat.parser, doc.sliced(split->contentEnd), true) || !builder.finish())
        return std::nullopt;
    ReadResult result;
    result.value = builder.takeResult();
    result.countedElements = builder.countedElements();
    return result;
}

// What the values of a UTF-8 document would take, as the budget of one read counts them.
qint64 valuesEstimate(QByteArrayView doc)
{
    const StartTags tags = countStartTags(doc);
    return MemoryBudget::propertyListEstimate(doc.size(), tags.elements, tags.keys);
}

} // namespace

bool fitsReadBudget(QByteArrayView bytes)
{
    QByteArrayView doc;
    QByteArray converted;
    QString error;
    if (!toUtf8(bytes, &doc, &converted, &error))
        return false;
    return valuesEstimate(doc) <= MemoryBudget::perRead();
}

ReadResult read(QByteArrayView bytes, const ReadOptions &options)
{
    QByteArrayView doc;
    QByteArray converted;
    QString error;
    if (!toUtf8(bytes, &doc, &converted, &error)) {
        ReadResult r;
        r.errorString = error;
        return r;
    }
    if (!options.countedArrayPath) {
        const qint64 estimate = valuesEstimate(doc);
        if (estimate > MemoryBudget::perRead()) {
            ReadResult r;
            r.errorString = MemoryBudget::tooManyValues(estimate);
            r.exceedsBudget = true;
            return r;
        }
    }
    std::optional<ReadResult> parallel;
    std::atomic<bool> released = false;
    if (!options.streaming)
        parallel = readInParallel(doc, options, &released);
    if (!parallel && released) {
        ReadResult r;
        r.errorString = QStringLiteral("the bytes were released while reading");
        r.inputReleased = true;
        return r;
    }
    if (options.streaming || (options.countedArrayPath && !parallel))
        return readStreaming(doc, options);
    ReadResult result = parallel ? std::move(*parallel) : readWithTree(doc, options);
#ifdef __GLIBC__
    // Document trees leave heap holes below the values built from them; hand their pages back
    // so that the process does not keep more memory than the values need.
    if (doc.size() >= qsizetype(4) * 1024 * 1024)
        malloc_trim(0);
#endif
    return result;
}

QByteArray write(const PlistValue &value, QString *errorString)
{
    PlistXmlWriter w;
    if (!w.writeDocument(value)) {
        if (errorString)
            *errorString = w.error();
        return {};
    }
    if (errorString)
        errorString->clear();
    return w.take();
}

bool isWritableText(const QString &text)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c >= 0x20 && c < 0xD800)
            continue;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (!isXmlUnit(c))
            return false;
    }
    return true;
}

QString sanitizedText(const QString &text)
{
    if (isWritableText(text))
        return text;
    QString out = text;
    char16_t *u = reinterpret_cast<char16_t *>(out.data());
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (!isXmlUnit(c))
            u[i] = 0xFFFD;
    }
    return out;
}

} // namespace registers::PlistXml
