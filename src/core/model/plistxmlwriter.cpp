#include "plistxmlwriter.h"

#include "cores.h"
#include "plistxml.h"
#include "plistxmlscalars.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace registers {

using namespace PlistXmlScalars;
using PlistXml::maximumDepth;

namespace {

// The buffer a writer with a sink fills before handing it over.
constexpr size_t kSinkBufferBytes = size_t(1) << 20;
// Arrays of fewer elements, or of fewer bytes, are written on the calling thread alone: below
// that, starting threads costs more than they give.
constexpr qsizetype kParallelItems = 2048;
constexpr size_t kParallelBytes = size_t(8) << 20;
// The bytes one batch of threads writes, each thread a stretch of them, and how many write at
// once: a batch is held while it is made and while it goes out, so few threads get long
// stretches (fewer batches to wait for) and many get short ones (no more memory). Two batches
// are held at once beside everything written: at 2 MiB, an import of 100 000 cards needs 5 MiB
// less than at 4, for a few per cent more time on two cores.
constexpr size_t kBatchBytes = size_t(2) << 20;
constexpr unsigned kMaximumWorkers = 8;
// Elements looked at for the size of one.
constexpr qsizetype kSampledItems = 64;

} // namespace

PlistXmlWriter::PlistXmlWriter()
{
    grow(1 << 16);
}

PlistXmlWriter::PlistXmlWriter(Sink sink)
    : m_sink(std::move(sink))
{
    grow(kSinkBufferBytes);
}

PlistXmlWriter::PlistXmlWriter(int depth, size_t capacity)
    : m_depth(depth)
{
    grow(capacity);
}

bool PlistXmlWriter::writeDocument(const PlistValue &value)
{
    if (value.isNone())
        return fail(QStringLiteral("nothing to write"));
    put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n");
    if (!m_sink) {
        // Escapes may make the text longer than expected: a little room for them.
        const size_t expected = expectedSize(value, 0);
        ensure(expected + expected / 32 + 16);
    }
    if (!this->value(value, 0))
        return false;
    put("</plist>\n");
    return !m_sink || flush();
}

bool PlistXmlWriter::flush()
{
    const qsizetype used = m_pos - m_out.data();
    if (used > 0 && !m_sinkFailed && !m_sink(QByteArrayView(m_out.constData(), used))) {
        m_sinkFailed = true;
        fail(QStringLiteral("the bytes could not be written"));
    }
    m_pos = m_out.data();
    return !m_sinkFailed;
}

QString PlistXmlWriter::error() const
{
    // m_key points at the key and is no copy, so the key must still exist when this is called.
    if (m_key)
        return m_error + QStringLiteral(" (key \"") + PlistXml::sanitizedText(*m_key) + QStringLiteral("\")");
    return m_error;
}

QByteArray PlistXmlWriter::take()
{
    // The buffer is larger than the text, so it is cut to what was written. m_pos is not reset, so
    // nothing may be written after this.
    m_out.resize(m_pos - m_out.data());
    return std::move(m_out);
}

// Follows the same cases as value(), so a change in the layout there belongs here too. Escapes are
// not counted.
size_t PlistXmlWriter::expectedSize(const PlistValue &v, int level)
{
    if (level > maximumDepth)
        return 0; // value() refuses it
    const size_t indentation = size_t(level);
    switch (v.type()) {
    case PlistType::None:
        return 0;
    case PlistType::String: {
        const QByteArrayView utf8 = v.textUtf8();
        // Without UTF-8 bytes the length is known in UTF-16 units only. A unit takes at most 3
        // bytes in UTF-8, as a surrogate pair needs 4 for its two units.
        const size_t length = utf8.isEmpty() ? size_t(v.textLength()) * 3 : size_t(utf8.size());
        return indentation + std::strlen("<string></string>\n") + length;
    }
    case PlistType::Integer:
        // The longest integers, -9223372036854775808 and 18446744073709551615, both have 20
        // characters.
        return indentation + std::strlen("<integer></integer>\n") + 20;
    case PlistType::Real:
        return indentation + std::strlen("<real></real>\n") + maximumRealLength;
    case PlistType::Boolean:
        return indentation + std::strlen("<false/>\n");
    case PlistType::Date:
        return indentation + std::strlen("<date></date>\n") + dateLength;
    case PlistType::Data: {
        // Lines of at least 12 bytes each, every one indented and ended.
        const size_t bytes = size_t(v.toData().size());
        return 2 * (indentation + std::strlen("</data>\n")) + (bytes / 3 + 1) * 4
            + (bytes / 12 + 1) * (indentation + 1);
    }
    case PlistType::Array: {
        // The start tag is counted as long as the end tag, which is one byte more than it needs.
        size_t size = 2 * (indentation + std::strlen("</array>\n"));
        for (const PlistValue &item : v.toArray())
            size += expectedSize(item, level + 1);
        return size;
    }
    case PlistType::Dictionary: {
        const PlistDict &d = v.toDict();
        size_t size = 2 * (indentation + std::strlen("</dict>\n"));
        for (qsizetype i = 0; i < d.size(); ++i)
            size += indentation + 1 + std::strlen("<key></key>\n") + size_t(d.keyAt(i).size())
                + expectedSize(d.valueAt(i), level + 1);
        return size;
    }
    }
    return 0;
}

bool PlistXmlWriter::value(const PlistValue &v, int level)
{
    switch (v.type()) {
    case PlistType::None:
        return fail(QStringLiteral("nothing cannot be written inside an array or dictionary"));
    case PlistType::String:
        indent(level);
        put("<string>");
        // Most texts are kept as UTF-8 already: written from those bytes, not through a copy.
        if (!(v.textUtf8().isEmpty() ? text(v.toText()) : text(v.textUtf8())))
            return fail(QStringLiteral("text holds a character that XML cannot carry"));
        put("</string>\n");
        return true;
    case PlistType::Integer: {
        indent(level);
        put("<integer>");
        ensure(24);
        m_pos = v.isLargeUnsigned() ? std::to_chars(m_pos, m_pos + 24, v.toUnsigned()).ptr
                                    : std::to_chars(m_pos, m_pos + 24, v.toInteger()).ptr;
        put("</integer>\n");
        return true;
    }
    case PlistType::Real:
        indent(level);
        put("<real>");
        ensure(maximumRealLength);
        m_pos = formatReal(m_pos, v.toReal());
        put("</real>\n");
        return true;
    case PlistType::Boolean:
        indent(level);
        put(v.toBool() ? "<true/>\n" : "<false/>\n");
        return true;
    case PlistType::Date: {
        char buf[dateLength];
        if (!formatDate(buf, v.toDate()))
            return fail(QStringLiteral("date outside the years 1 to 9999"));
        indent(level);
        put("<date>");
        put(buf, dateLength);
        put("</date>\n");
        return true;
    }
    case PlistType::Data:
        data(v.toData(), level);
        return true;
    case PlistType::Array: {
        const PlistArray &a = v.toArray();
        if (++m_depth > maximumDepth)
            return fail(QStringLiteral("nesting deeper than %1 levels").arg(maximumDepth));
        if (a.isEmpty()) {
            indent(level);
            put("<array/>\n");
            --m_depth;
            return true;
        }
        indent(level);
        put("<array>\n");
        if (!(a.size() >= kParallelItems ? itemsOnThreads(a, level + 1) : items(a, 0, a.size(), level + 1)))
            return false;
        indent(level);
        put("</array>\n");
        --m_depth;
        return true;
    }
    case PlistType::Dictionary: {
        const PlistDict &d = v.toDict();
        if (++m_depth > maximumDepth)
            return fail(QStringLiteral("nesting deeper than %1 levels").arg(maximumDepth));
        if (d.isEmpty()) {
            indent(level);
            put("<dict/>\n");
            --m_depth;
            return true;
        }
        indent(level);
        put("<dict>\n");
        for (qsizetype i = 0; i < d.size(); ++i) {
            const QString &key = d.keyAt(i);
            indent(level + 1);
            put("<key>");
            if (!text(key)) {
                m_key = &key;
                return fail(QStringLiteral("key holds a character that XML cannot carry"));
            }
            put("</key>\n");
            if (!value(d.valueAt(i), level + 1)) {
                if (!m_key)
                    m_key = &key;
                return false;
            }
        }
        indent(level);
        put("</dict>\n");
        --m_depth;
        return true;
    }
    }
    return false;
}

bool PlistXmlWriter::items(const PlistArray &a, qsizetype from, qsizetype to, int level)
{
    for (qsizetype i = from; i < to; ++i) {
        if (!value(a.at(i), level) || m_sinkFailed)
            return false;
    }
    return true;
}

// Stretches of elements are written on threads, a batch of them at a time, each into a buffer
// of its own. The buffers go out in the elements' order: with a sink, on a thread of their own
// while the next batch is written, so that the file takes bytes while they are made; the bytes
// of one batch and the next are all that is held. The first element in order that cannot be
// written gives the error, as it would on one thread.
bool PlistXmlWriter::itemsOnThreads(const PlistArray &a, int level)
{
    const qsizetype count = a.size();
    const qsizetype sampled = std::min(count, kSampledItems);
    size_t sampleBytes = 0;
    for (qsizetype i = 0; i < sampled; ++i)
        sampleBytes += expectedSize(a.at(i), level);
    const size_t itemBytes = std::max<size_t>(1, sampleBytes / size_t(sampled));
    const unsigned workers = std::min(usableCores(), kMaximumWorkers);
    if (workers <= 1 || itemBytes * size_t(count) < kParallelBytes)
        return items(a, 0, count, level);

    const qsizetype pieceItems = std::clamp<qsizetype>(qsizetype(kBatchBytes / workers / itemBytes), 1, count);
    const size_t pieceCapacity = size_t(pieceItems) * itemBytes + size_t(pieceItems) * itemBytes / 16 + 4096;
    using Pieces = std::vector<std::unique_ptr<PlistXmlWriter>>;
    std::atomic<bool> sinkFailed = false;
    auto deliver = [this, &sinkFailed](const Pieces &pieces) {
        for (const auto &piece : pieces) {
            const qsizetype used = piece->m_pos - piece->m_out.data();
            if (!sinkFailed && !m_sink(QByteArrayView(piece->m_out.constData(), used)))
                sinkFailed = true;
        }
    };
    // Two batches of writers, used in turn: one goes out while the other is written. Their
    // buffers are made once, not once a batch on threads that end with it, whose freed pages
    // the allocator would keep beside the next batch's.
    std::array<Pieces, 2> batches;
    std::jthread delivering; // joined however this is left, before the batches
    if (m_sink && !flush())
        return false;
    for (qsizetype start = 0, round = 0; start < count; ++round) {
        // The batch written two rounds ago has gone out: the last one started to after it.
        Pieces &pieces = batches[size_t(round % 2)];
        std::vector<qsizetype> bounds{start};
        for (unsigned w = 0; w < workers && start < count; ++w) {
            start = std::min(count, start + pieceItems);
            bounds.push_back(start);
        }
        const size_t used = bounds.size() - 1;
        pieces.resize(used); // the last batch may be shorter
        std::vector<char> written(used, 0);
        runInParallel(used, [&](size_t i) {
            if (!pieces[i])
                pieces[i] = std::unique_ptr<PlistXmlWriter>(new PlistXmlWriter(m_depth, pieceCapacity));
            else
                pieces[i]->m_pos = pieces[i]->m_out.data();
            written[i] = pieces[i]->items(a, bounds[i], bounds[i + 1], level);
        });
        if (delivering.joinable())
            delivering.join();
        for (size_t i = 0; i < used; ++i) {
            if (!written[i]) {
                m_error = pieces[i]->m_error;
                m_key = pieces[i]->m_key;
                return false;
            }
        }
        if (sinkFailed)
            break;
        if (m_sink) {
            try {
                delivering = std::jthread([deliver, &pieces] { deliver(pieces); });
            } catch (const std::system_error &) {
                deliver(pieces); // no thread to be had: here, before the next batch
            }
        } else {
            for (const auto &piece : pieces)
                put(piece->m_out.constData(), size_t(piece->m_pos - piece->m_out.data()));
        }
    }
    if (delivering.joinable())
        delivering.join();
    if (sinkFailed) {
        m_sinkFailed = true;
        return fail(QStringLiteral("the bytes could not be written"));
    }
    return true;
}

void PlistXmlWriter::put(const char *s, size_t n)
{
    ensure(n);
    std::memcpy(m_pos, s, n);
    m_pos += n;
}

bool PlistXmlWriter::fail(const QString &message)
{
    // The first message is the one closest to the cause; later ones do not replace it.
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

void PlistXmlWriter::grow(size_t needed)
{
    // With a sink the bytes so far go out instead; the buffer grows only for one long text.
    if (m_sink && m_pos) {
        flush();
        if (size_t(m_end - m_pos) >= needed)
            return;
    }
    const qsizetype used = m_pos ? m_pos - m_out.data() : 0;
    const qsizetype capacity = std::max<qsizetype>(m_out.size() * 2, used + qsizetype(needed) + 4096);
    m_out.resize(capacity);
    m_pos = m_out.data() + used;
    m_end = m_out.data() + capacity;
}

void PlistXmlWriter::indent(int level)
{
    ensure(size_t(level));
    std::memset(m_pos, '\t', size_t(level));
    m_pos += level;
}

namespace {

// One ASCII character of a text: the markup characters escaped, CR as a reference because XML
// reads a literal CR as LF, tab and LF as they are; other control characters cannot be carried.
inline bool putAscii(char *&p, char c)
{
    // Expects ASCII only; the callers handle bytes and units from 0x80 up themselves. The caller
    // also provides the room, up to 5 bytes for a character.
    if (c >= 0x20 && c != '&' && c != '<' && c != '>') {
        *p++ = c;
        return true;
    }
    const char *escaped = nullptr;
    switch (c) {
    case '&':
        escaped = "&amp;";
        break;
    case '<':
        escaped = "&lt;";
        break;
    case '>':
        escaped = "&gt;";
        break;
    case '\r':
        escaped = "&#13;";
        break;
    case '\t':
    case '\n':
        *p++ = c;
        return true;
    default:
        return false;
    }
    const size_t length = std::strlen(escaped);
    std::memcpy(p, escaped, length);
    p += length;
    return true;
}

} // namespace

// UTF-8 with the markup characters escaped, and CR as a reference because XML reads a
// literal CR as LF.
bool PlistXmlWriter::text(const QString &s)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype n = s.size();
    // 5 bytes is the most one unit can take, as "&amp;" or "&#13;", so the loop writes without
    // further checks.
    ensure(size_t(n) * 5);
    char *p = m_pos;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80) {
            if (!putAscii(p, char(c)))
                return false;
        } else if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A high surrogate must be followed by a low one; a lone or reversed one has no UTF-8
            // form and is refused.
            if (c > 0xDBFF || i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF)
                return false;
            // For D83D DE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600, written as F0 9F 98 80.
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00);
            ++i;
            *p++ = char(0xF0 | (cp >> 18));
            *p++ = char(0x80 | ((cp >> 12) & 0x3F));
            *p++ = char(0x80 | ((cp >> 6) & 0x3F));
            *p++ = char(0x80 | (cp & 0x3F));
        } else {
            if (c == 0xFFFE || c == 0xFFFF)
                return false;
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    // m_pos moves only once the whole text has passed, so a refused text leaves none of its
    // characters in the output.
    m_pos = p;
    return true;
}

// The same for well-formed UTF-8: only ASCII is escaped, the other sequences are copied, and the
// two noncharacters XML cannot carry are refused. Such bytes hold no surrogates.
bool PlistXmlWriter::text(QByteArrayView utf8)
{
    // Unsigned, so that the comparisons with 0x80 and above work where char is signed.
    const unsigned char *u = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype n = utf8.size();
    ensure(size_t(n) * 5);
    char *p = m_pos;
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = u[i];
        // Bytes of longer sequences are copied one at a time without being checked, which is why
        // the input must be well-formed. U+FFFE is EF BF BE and U+FFFF is EF BF BF.
        if (c >= 0x80) {
            // U+FFFE and U+FFFF
            if (c == 0xEF && i + 2 < n && u[i + 1] == 0xBF && (u[i + 2] == 0xBE || u[i + 2] == 0xBF))
                return false;
            *p++ = char(c);
            continue;
        }
        if (!putAscii(p, char(c)))
            return false;
    }
    m_pos = p;
    return true;
}

// Base64 lines as plistlib writes them: at the element's indentation, shorter lines the
// deeper it stands.
void PlistXmlWriter::data(const QByteArray &bytes, int level)
{
    indent(level);
    put("<data>\n");
    // Level 0 gives 76 characters, level 1 gives 68, level 7 gives 20, and from level 8 on it
    // stays at 16.
    const int lineChars = std::max(16, 76 - 8 * level) / 4 * 4;
    // Four characters carry three bytes: 76 characters are 57 bytes. Whole groups in every full
    // line mean that padding can appear only at the end of the last one.
    const qsizetype lineBytes = qsizetype(lineChars) / 4 * 3;
    // Empty data skips the loop and leaves the two tags on lines of their own.
    for (qsizetype at = 0; at < bytes.size(); at += lineBytes) {
        // fromRawData refers to the bytes in place; only the encoded line is a new array.
        const QByteArray line =
            QByteArray::fromRawData(bytes.constData() + at, std::min(lineBytes, bytes.size() - at)).toBase64();
        indent(level);
        put(line.constData(), size_t(line.size()));
        put("\n");
    }
    indent(level);
    put("</data>\n");
}

} // namespace registers
