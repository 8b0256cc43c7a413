#include "tabseparatedreader.h"

#include "model/plistxml.h"
#include "model/xmlcharacters.h"

#include <QVarLengthArray>

namespace registers {

namespace {

using uchar8 = unsigned char;

bool isContinuation(uchar8 c)
{
    return (c & 0xC0) == 0x80;
}

// Decodes UTF-8 into units; every byte that does not begin a well-formed sequence (including
// encoded surrogates and overlong forms) becomes the Latin-1 character of that byte. Units never
// outnumber bytes, so the output needs room for n units. Sets *unsafe when a unit came out that
// XML cannot carry (C0 controls, U+FFFE, U+FFFF); encoded surrogates never come out.
qsizetype decodeUtf8Into(const uchar8 *p, const uchar8 *end, char16_t *out, bool *unsafe)
{
    char16_t *const start = out;
    bool bad = false;
    while (p < end) {
        const uchar8 c = *p;
        if (c < 0x80) {
            bad |= c < 0x20;
            *out++ = c;
            ++p;
            continue;
        }
        const qsizetype left = end - p;
        char32_t cp = 0;
        int length = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            if (left >= 2 && isContinuation(p[1])) {
                cp = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
                length = 2;
            }
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (left >= 3 && isContinuation(p[1]) && isContinuation(p[2])) {
                const bool ok = c == 0xE0 ? p[1] >= 0xA0 : c == 0xED ? p[1] <= 0x9F : true;
                if (ok) {
                    cp = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
                    length = 3;
                }
            }
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (left >= 4 && isContinuation(p[1]) && isContinuation(p[2]) && isContinuation(p[3])) {
                const bool ok = c == 0xF0 ? p[1] >= 0x90 : c == 0xF4 ? p[1] <= 0x8F : true;
                if (ok) {
                    cp = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) | (char32_t(p[2] & 0x3F) << 6)
                        | (p[3] & 0x3F);
                    length = 4;
                }
            }
        }
        if (length == 0) {
            *out++ = c; // Latin-1 fallback: the byte itself
            ++p;
        } else if (cp >= 0x10000) {
            *out++ = char16_t(0xD800 + ((cp - 0x10000) >> 10));
            *out++ = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            p += length;
        } else {
            bad |= cp >= 0xFFFE;
            *out++ = char16_t(cp);
            p += length;
        }
    }
    if (unsafe)
        *unsafe = bad;
    return out - start;
}

bool startsWithUtf8Mark(QByteArrayView bytes)
{
    return bytes.size() >= 3 && uchar8(bytes[0]) == 0xEF && uchar8(bytes[1]) == 0xBB && uchar8(bytes[2]) == 0xBF;
}

QString decodeUtf16(QByteArrayView bytes)
{
    // Called only with a mark: FE FF is big-endian, FF FE little-endian.
    const bool bigEndian = uchar8(bytes[0]) == 0xFE;
    const qsizetype units = (bytes.size() - 2) / 2;
    const bool oddTail = (bytes.size() - 2) % 2 != 0;
    QString text(units + (oddTail ? 1 : 0), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const uchar8 *in = reinterpret_cast<const uchar8 *>(bytes.data()) + 2;
    for (qsizetype i = 0; i < units; ++i, in += 2)
        out[i] = bigEndian ? char16_t((in[0] << 8) | in[1]) : char16_t((in[1] << 8) | in[0]);
    // Half a unit cannot be a character; the replacement character shows where it was.
    if (oddTail)
        out[units] = u'\uFFFD';
    return text;
}

bool isAsciiBlank(unsigned c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool isBlankLine(const uchar8 *p, const uchar8 *end)
{
    for (; p < end; ++p) {
        if (isAsciiBlank(*p))
            continue;
        if (*p < 0x80)
            return false;
        // Rare: decide on the decoded characters (no-break spaces, ideographic space, ...).
        const QString rest = TabSeparatedReader::decodeUtf8(QByteArrayView(reinterpret_cast<const char *>(p), end - p));
        for (QChar ch : rest)
            if (!ch.isSpace())
                return false;
        return true;
    }
    return true;
}

bool isBlankLine(const char16_t *p, const char16_t *end)
{
    for (; p < end; ++p)
        if (!isAsciiBlank(*p) && !QChar(*p).isSpace())
            return false;
    return true;
}

QString safe(QString &&text, bool unsafe)
{
    return unsafe ? PlistXml::sanitizedText(text) : std::move(text);
}

// A field of UTF-8 bytes; the caller has looked at every byte on the way (any: all bytes or'ed,
// control: a byte below 0x20), so that all-ASCII fields, the usual case, take the fast path.
class Utf8Fields
{
public:
    QString make(const uchar8 *b, const uchar8 *e, uchar8 any, bool control)
    {
        const qsizetype n = e - b;
        if (n == 0)
            return QString();
        if (!(any & 0x80))
            return safe(QString::fromLatin1(reinterpret_cast<const char *>(b), n), control);
        m_scratch.resize(n);
        bool unsafe = false;
        const qsizetype units = decodeUtf8Into(b, e, m_scratch.data(), &unsafe);
        return safe(QString(reinterpret_cast<const QChar *>(m_scratch.data()), units), unsafe);
    }

private:
    QVarLengthArray<char16_t, 512> m_scratch;
};

// Fields left as bytes, with what the scan saw of them.
struct Utf8Views
{
    TabSeparatedReader::Utf8Field make(const uchar8 *b, const uchar8 *e, uchar8 any, bool control)
    {
        const QByteArrayView bytes(reinterpret_cast<const char *>(b), e - b);
        // Well-formed UTF-8 of characters XML carries decodes without a Latin-1 fallback.
        return {bytes,
                !control
                    && (!(any & 0x80)
                        || XmlCharacters::scanText(std::string_view(bytes.data(), size_t(bytes.size())), false)
                            == XmlCharacters::Scan::Clean)};
    }
};

// One pass over the bytes: each byte is looked at once, for the line end, the field end, the
// field's fast path and whether the line can be blank. Answers where the reading stopped: after
// the line whose handler answered false, or the end.
template<typename Maker, typename Field, typename Handler>
const uchar8 *splitUtf8Lines(const uchar8 *p, const uchar8 *end, const Handler &handler)
{
    Maker maker;
    QList<Field> fields;
    while (p < end) {
        while (p < end && (*p == '\r' || *p == '\n'))
            ++p;
        if (p == end)
            break;
        const uchar8 *lineStart = p;
        // Stays true while the line holds nothing but ASCII blanks and bytes of other
        // characters; only such lines need the full white-space test.
        bool mayBeBlank = true;
        fields.clear();
        for (;;) {
            const uchar8 *fieldStart = p;
            uchar8 any = 0;
            bool control = false;
            while (p < end) {
                const uchar8 c = *p;
                if (c == '\t' || c == '\n' || c == '\r')
                    break;
                any |= c;
                control |= c < 0x20;
                mayBeBlank &= isAsciiBlank(c) || c >= 0x80;
                ++p;
            }
            fields.append(maker.make(fieldStart, p, any, control));
            if (p < end && *p == '\t') {
                ++p; // a tab at the end of the line opens one more, empty, field
                continue;
            }
            break;
        }
        if (mayBeBlank && isBlankLine(lineStart, p))
            continue;
        if (!handler(fields))
            return p;
    }
    return end;
}

struct Utf16Fields
{
    QString operator()(const char16_t *b, const char16_t *e)
    {
        const qsizetype n = e - b;
        if (n == 0)
            return QString();
        bool unsafe = false;
        for (const char16_t *p = b; p < e; ++p)
            unsafe |= *p < 0x20 || (*p >= 0xD800 && *p <= 0xDFFF) || *p >= 0xFFFE;
        return safe(QString(reinterpret_cast<const QChar *>(b), n), unsafe);
    }
};

// Lines and fields of UTF-16 units; answers where the reading stopped, as splitUtf8Lines().
const char16_t *splitUtf16Lines(const char16_t *p, const char16_t *end, const TabSeparatedReader::LineHandler &handler)
{
    Utf16Fields makeField;
    QList<QString> fields;
    while (p < end) {
        while (p < end && (*p == '\r' || *p == '\n'))
            ++p;
        if (p == end)
            break;
        const char16_t *lineStart = p;
        while (p < end && *p != '\r' && *p != '\n')
            ++p;
        const char16_t *lineEnd = p;
        if (isBlankLine(lineStart, lineEnd))
            continue;
        fields.clear();
        const char16_t *field = lineStart;
        for (;;) {
            const char16_t *tab = field;
            while (tab < lineEnd && *tab != '\t')
                ++tab;
            fields.append(makeField(field, tab));
            if (tab == lineEnd)
                break;
            field = tab + 1; // a tab at the end of the line opens one more, empty, field
        }
        if (!handler(fields))
            return p;
    }
    return end;
}

} // namespace

bool TabSeparatedReader::startsWithByteOrderMark(QByteArrayView bytes)
{
    return bytes.size() >= 2
        && ((uchar8(bytes[0]) == 0xFE && uchar8(bytes[1]) == 0xFF)
            || (uchar8(bytes[0]) == 0xFF && uchar8(bytes[1]) == 0xFE));
}

QString TabSeparatedReader::decodeUtf8(QByteArrayView bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    const auto *p = reinterpret_cast<const uchar8 *>(bytes.data());
    const qsizetype units = decodeUtf8Into(p, p + bytes.size(), reinterpret_cast<char16_t *>(text.data()), nullptr);
    text.resize(units);
    if (units < bytes.size())
        text.squeeze();
    return text;
}

QString TabSeparatedReader::decode(QByteArrayView bytes)
{
    if (startsWithByteOrderMark(bytes))
        return decodeUtf16(bytes);
    // A UTF-8 signature, as some spreadsheet programs write it, is not part of the first key.
    return decodeUtf8(startsWithUtf8Mark(bytes) ? bytes.sliced(3) : bytes);
}

void TabSeparatedReader::readLines(QByteArrayView bytes, const LineHandler &handler, qsizetype *stoppedAt)
{
    if (startsWithByteOrderMark(bytes)) {
        const QString text = decodeUtf16(bytes);
        const auto *units = reinterpret_cast<const char16_t *>(text.constData());
        const char16_t *stop = splitUtf16Lines(units, units + text.size(), handler);
        if (stoppedAt)
            *stoppedAt = std::min(bytes.size(), 2 + 2 * qsizetype(stop - units));
        return;
    }
    const auto *begin = reinterpret_cast<const uchar8 *>(bytes.data());
    const uchar8 *p = startsWithUtf8Mark(bytes) ? begin + 3 : begin;
    const uchar8 *stop = splitUtf8Lines<Utf8Fields, QString>(p, begin + bytes.size(), handler);
    if (stoppedAt)
        *stoppedAt = stop - begin;
}

void TabSeparatedReader::readUtf8Lines(QByteArrayView bytes, const Utf8LineHandler &handler, qsizetype *stoppedAt)
{
    const auto *begin = reinterpret_cast<const uchar8 *>(bytes.data());
    const uchar8 *p = startsWithUtf8Mark(bytes) ? begin + 3 : begin;
    const uchar8 *stop = splitUtf8Lines<Utf8Views, Utf8Field>(p, begin + bytes.size(), handler);
    if (stoppedAt)
        *stoppedAt = stop - begin;
}

QString TabSeparatedReader::Utf8Field::text() const
{
    const auto *b = reinterpret_cast<const uchar8 *>(bytes.data());
    const uchar8 *e = b + bytes.size();
    uchar8 any = 0;
    bool control = false;
    for (const uchar8 *p = b; p < e; ++p) {
        any |= *p;
        control |= *p < 0x20;
    }
    return Utf8Fields().make(b, e, any, control);
}

void TabSeparatedReader::readLines(QStringView text, const LineHandler &handler)
{
    const auto *p = reinterpret_cast<const char16_t *>(text.data());
    splitUtf16Lines(p, p + text.size(), handler);
}

} // namespace registers
