#include "tableexport.h"

#include "cardvaluetexts.h"
#include "tabulatedcardreader.h"

#include "model/cores.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace registers {

namespace {

const QLatin1Char kTab('\t');
const QLatin1Char kLineFeed('\n');

// Appends to what out already holds, so that a caller can escape many pieces into one string
// without temporaries. putEscaped() is its twin for bytes and has to follow the same rules.
void appendEscaped(QString &out, QStringView text)
{
    static const char hexDigits[] = "0123456789abcdef";
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t unit = text[i].unicode();
        if (unit > 125) {
            // A pair is joined into one code point and its second unit skipped: D83D DE00 becomes
            // 1F600 and is written as "&#x1f600;". A surrogate without its partner keeps its own
            // value and goes through the same digits.
            if (QChar::isHighSurrogate(unit) && i + 1 < n && text[i + 1].isLowSurrogate()) {
                unit = QChar::surrogateToUcs4(char16_t(unit), text[i + 1].unicode());
                ++i;
            }
            char buffer[16];
            int length = 0;
            // The lowest digit comes out first, so the digits are collected backwards and then
            // emitted from the end: for U+00E9 the buffer holds '9', 'e' and the output is
            // "&#xe9;". A code point needs at most six digits.
            do {
                buffer[length++] = hexDigits[unit & 0xF];
                unit >>= 4;
            } while (unit);
            out += QLatin1String("&#x");
            while (length)
                out += QLatin1Char(buffer[--length]);
            out += QLatin1Char(';');
            continue;
        }
        switch (unit) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += QChar(char16_t(unit));
        }
    }
}

// Tells whether UTF-8 would lose something. A high surrogate directly followed by a low one counts
// as a character and both are skipped; a low one met on its own, or a high one at the end or
// before anything else, answers true.
bool hasUnpairedSurrogate(const QString &text)
{
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (!d[i].isSurrogate())
            continue;
        if (d[i].isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

} // namespace

QString TableExport::htmlEscape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

// The title appears twice, in the head and as a heading, and is escaped both times, as are keys
// and values. Unlike the other two forms, the header row is written even when there are no keys.
QString TableExport::htmlTable(const QString &title, const QStringList &keys, const QList<CardPtr> &cards)
{
    QString out;
    // Only a starting capacity, 100 units for each card and 100 more: 10 cards reserve 1100.
    // Longer output still grows the string.
    out.reserve(100 * (cards.size() + 1));
    out += QLatin1String("<html>\n<head>\n<title>");
    appendEscaped(out, title);
    out += QLatin1String("</title>\n</head><h2>");
    appendEscaped(out, title);
    out += QLatin1String("</h2>\n<body>\n<table>\n<tr>\n");
    for (const QString &key : keys) {
        out += QLatin1String("<td><b>");
        appendEscaped(out, key);
        out += QLatin1String("</b></td>\n");
    }
    out += QLatin1String("</tr>\n");
    CardValueTexts texts(keys);
    std::vector<QString> row;
    for (const CardPtr &card : cards) {
        out += QLatin1String("<tr>");
        texts.textsOf(card, &row);
        for (const QString &text : row) {
            out += QLatin1String("<td>");
            appendEscaped(out, text);
            out += QLatin1String("</td>");
        }
        out += QLatin1String("</tr>\n");
    }
    out += QLatin1String("</table>\n</body>\n</html>\n");
    return out;
}

// For keys a and b and a card with the texts 1 and 2 the lines are "a", tab, "b" and then "1",
// tab, "2", tab. The header has no closing tab, since join() puts tabs only between keys. TextRows
// and writeText() repeat this layout in bytes.
QString TableExport::tabSeparatedText(const QStringList &keys, const QList<CardPtr> &cards)
{
    QString out;
    out.reserve(100 * (cards.size() + 1));
    if (!keys.isEmpty()) {
        out += keys.join(kTab);
        out += kLineFeed;
    }
    CardValueTexts texts(keys);
    std::vector<QString> row;
    for (const CardPtr &card : cards) {
        texts.textsOf(card, &row);
        for (const QString &text : row) {
            out += text;
            out += kTab;
        }
        out += kLineFeed;
    }
    return out;
}

void TableExport::appendCsvField(QString &out, const QString &text, QChar separator, bool forceQuotes)
{
    bool quote = forceQuotes;
    // Stops at the first character that calls for quotes, and does not look at the text at all
    // when quotes are forced.
    for (qsizetype i = 0; !quote && i < text.size(); ++i) {
        const QChar c = text.at(i);
        quote = c == separator || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    }
    if (!quote) {
        out += text;
        return;
    }
    out += QLatin1Char('"');
    // Inside quotes only the quote itself needs care: say "hi" is written as "say ""hi""".
    // Separators and line breaks stand as they are.
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

QString TableExport::csvText(const QStringList &keys, const QList<CardPtr> &cards, QChar separator, bool headerLine)
{
    const QLatin1String lineEnd("\r\n");
    QString out;
    out.reserve(100 * (cards.size() + 1));
    if (headerLine && !keys.isEmpty()) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i)
                out += separator;
            appendCsvField(out, keys.at(i), separator);
        }
        out += lineEnd;
    }
    ColumnValues columns(keys);
    for (const CardPtr &card : cards) {
        // values[i] belongs to keys.at(i); a null pointer means the card has no value for that
        // key. The field is then empty but its separator is still written, which keeps later
        // columns in place.
        const PlistValue *const *values = columns.values(card.get());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i)
                out += separator;
            const PlistValue *value = values[i];
            // Only values that are strings can be forced into quotes. A real number 7 is written
            // bare and the string "007" in quotes, so the two stay distinct.
            const QString text = value ? RegisterCard::stringForValue(*value) : QString();
            // Quotes keep "007" a text when it is read back.
            const bool numberLike = value && value->isString() && TabulatedCardReader::valueForField(text).isNumber();
            appendCsvField(out, text, separator, numberLike);
        }
        out += lineEnd;
    }
    return out;
}

// The encoding is chosen for the whole text, never for a part: one unpaired surrogate anywhere
// makes all of it UTF-16, because toUtf8() would replace that unit. Text written as UTF-8 gets no
// byte-order mark.
QByteArray TableExport::fileBytes(const QString &text)
{
    if (!hasUnpairedSurrogate(text))
        return text.toUtf8();
    // Unit for unit, little-endian after the mark FF FE: the reader keeps every unit.
    QByteArray bytes(2 + 2 * text.size(), Qt::Uninitialized);
    bytes[0] = char(0xFF);
    bytes[1] = char(0xFE);
    char *out = bytes.data() + 2;
    for (QChar c : text) {
        *out++ = char(c.unicode() & 0xFF);
        *out++ = char(c.unicode() >> 8);
    }
    return bytes;
}

namespace {

// The bytes of an export as they are made, in one block that grows by half when it must; its
// final size is estimated early from the first rows, so that it mostly never moves.
class ByteBuffer
{
public:
    // Room for at least n more bytes at the end; advance() says how many were written.
    char *room(qsizetype n)
    {
        if (m_used + n > m_bytes.size())
            grow(m_used + n);
        return m_bytes.data() + m_used;
    }
    void advance(const char *end) { m_used = end - m_bytes.constData(); }
    void put(char c)
    {
        *room(1) = c;
        ++m_used;
    }
    void put(QLatin1StringView text) { put(QByteArrayView(text.data(), text.size())); }
    void put(QByteArrayView bytes)
    {
        char *out = room(bytes.size());
        std::memcpy(out, bytes.data(), size_t(bytes.size()));
        m_used += bytes.size();
    }
    qsizetype size() const { return m_used; }
    QByteArrayView view() const { return QByteArrayView(m_bytes.constData(), m_used); }
    void reserve(qsizetype total)
    {
        if (total > m_bytes.size())
            m_bytes.resize(total);
    }
    // Empty again, keeping its memory for the next bytes.
    void clear() { m_used = 0; }
    QByteArray take()
    {
        m_bytes.resize(m_used);
        m_used = 0;
        return std::move(m_bytes);
    }

private:
    // The added 4096 gets an empty buffer going, as half of nothing would not: its first small
    // write makes 4096 bytes, the next growth 4096 + 2048 + 4096 = 10240. A single large request
    // gets what it needs even beyond that.
    void grow(qsizetype needed) { m_bytes.resize(std::max(needed, m_bytes.size() + m_bytes.size() / 2 + 4096)); }

    QByteArray m_bytes;
    qsizetype m_used = 0;
};

// Rows written before the size of the whole is estimated from them.
constexpr qsizetype kSampleRows = 1024;

// Called before every row, but acts only once, when exactly kSampleRows rows are written and more
// are to come. With 102400 bytes by then and 10240 rows in all, it takes 100 bytes a row for the
// 9216 left, adds 5 percent and 4096 bytes, and reserves about 1.07 million. A low estimate costs
// only a later growth.
void reserveForRows(ByteBuffer &out, qsizetype rowsWritten, qsizetype rows)
{
    if (rowsWritten != kSampleRows || rows <= rowsWritten)
        return;
    const double perRow = double(out.size()) / double(rowsWritten);
    out.reserve(out.size() + qsizetype(perRow * double(rows - rowsWritten) * 1.05) + 4096);
}

// UTF-8 of UTF-16 text; false, with nothing written, at an unpaired surrogate, which UTF-8
// cannot carry.
bool putUtf8(ByteBuffer &out, QStringView text, bool doubleQuotes = false)
{
    const qsizetype n = text.size();
    const char16_t *s = text.utf16();
    // Three bytes a unit is enough for every case: a single unit takes at most three, a surrogate
    // pair four for two units, and a doubled quote two for one. The loop can therefore write
    // without checking the room.
    char *const start = out.room(3 * n);
    char *o = start;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c < 0x80) {
            if (doubleQuotes && c == u'"')
                *o++ = '"';
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (!QChar::isSurrogate(c)) {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, s[++i]);
            *o++ = char(0xF0 | (u >> 18));
            *o++ = char(0x80 | ((u >> 12) & 0x3F));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        } else {
            // advance() has not been called yet, so the bytes already placed in the room do not
            // count and the buffer ends where it did before this text.
            return false;
        }
    }
    out.advance(o);
    return true;
}

// As appendEscaped(), into bytes.
void putEscaped(ByteBuffer &out, QStringView text)
{
    static const char hexDigits[] = "0123456789abcdef";
    const qsizetype n = text.size();
    const char16_t *s = text.utf16();
    char *o = out.room(8 * n); // "&#xffff;" for a unit, "&#x10ffff;" for a pair
    for (qsizetype i = 0; i < n; ++i) {
        char32_t unit = s[i];
        if (unit > 125) {
            if (QChar::isHighSurrogate(unit) && i + 1 < n && QChar::isLowSurrogate(s[i + 1]))
                unit = QChar::surrogateToUcs4(char16_t(unit), s[++i]);
            // Six digits at most, for 10ffff, collected lowest first as in appendEscaped().
            char digits[8];
            int length = 0;
            do {
                digits[length++] = hexDigits[unit & 0xF];
                unit >>= 4;
            } while (unit);
            *o++ = '&';
            *o++ = '#';
            *o++ = 'x';
            while (length)
                *o++ = digits[--length];
            *o++ = ';';
            continue;
        }
        const char *named = nullptr;
        switch (unit) {
        case '&':
            named = "&amp;";
            break;
        case '"':
            named = "&quot;";
            break;
        case '<':
            named = "&lt;";
            break;
        case '>':
            named = "&gt;";
            break;
        default:
            *o++ = char(unit);
            continue;
        }
        while (*named)
            *o++ = *named++;
    }
    out.advance(o);
}

// One value's text as the writers need it: a text as it stands, a number, date or boolean as
// ASCII bytes, and anything else through its description.
struct ValueText
{
    const QString *text = nullptr; // `described`: a text value's own, or its description
    QString described;
    char scalar[ScalarTexts::kRoom];
    qsizetype scalarLength = -1;

    // Callers look at text first: if it is set the value goes out as UTF-16 text, otherwise scalar
    // holds scalarLength bytes. After a string value scalarLength still has its earlier content,
    // so it must not be used to tell the cases apart. text points into this same object, so a copy
    // taken after make() would still refer to the original's description.
    void make(const PlistValue &value, ScalarTexts &scalars)
    {
        text = nullptr;
        if (value.isString()) {
            described = value.toText();
            text = &described;
            return;
        }
        scalarLength = scalars.write(value, scalar);
        if (scalarLength < 0) {
            described = RegisterCard::stringForValue(value);
            text = &described;
        }
    }
};

// The same test as in appendCsvField(), which must agree with it so that both routes quote the
// same fields.
bool needsCsvQuotes(QStringView text, char16_t separator)
{
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c == separator || c == u'"' || c == u'\n' || c == u'\r')
            return true;
    }
    return false;
}

// A false answer can leave the opening quote behind in the buffer. The caller must then discard
// the whole output, not just this field.
bool putCsvField(ByteBuffer &out, QStringView text, char separator, bool forceQuotes)
{
    if (!forceQuotes && !needsCsvQuotes(text, char16_t(separator)))
        return putUtf8(out, text);
    out.put('"');
    if (!putUtf8(out, text, true))
        return false;
    out.put('"');
    return true;
}

// The rows of the three forms, one card at a time; each piece of the cards has its own.
// The text export ends every value with a tab; a copy puts tabs between the values only.
class TabbedRows
{
public:
    enum class Tabs { AfterEach, Between };
    TabbedRows(const QStringList &keys, Tabs tabs)
        : m_columns(keys)
        , m_tabs(tabs)
    {
    }
    bool write(ByteBuffer &out, const RegisterCard *card)
    {
        const PlistValue *const *values = m_columns.values(card);
        for (qsizetype i = 0; i < m_columns.columnCount(); ++i) {
            if (i && m_tabs == Tabs::Between)
                out.put('\t');
            if (const PlistValue *value = values[i]) {
                m_text.make(*value, m_scalars);
                if (m_text.text) {
                    if (!putUtf8(out, *m_text.text))
                        return false;
                } else {
                    char *o = out.room(m_text.scalarLength);
                    out.advance(std::copy_n(m_text.scalar, m_text.scalarLength, o));
                }
            }
            if (m_tabs == Tabs::AfterEach)
                out.put('\t');
        }
        out.put('\n');
        return true;
    }

private:
    ColumnValues m_columns;
    ScalarTexts m_scalars;
    ValueText m_text;
    Tabs m_tabs;
};

// The separator is one ASCII character.
class CsvRows
{
public:
    CsvRows(const QStringList &keys, char separator)
        : m_columns(keys)
        , m_separator(separator)
    {
    }
    bool write(ByteBuffer &out, const RegisterCard *card)
    {
        const PlistValue *const *values = m_columns.values(card);
        for (qsizetype i = 0; i < m_columns.columnCount(); ++i) {
            if (i)
                out.put(m_separator);
            const PlistValue *value = values[i];
            if (!value)
                continue;
            m_text.make(*value, m_scalars);
            if (m_text.text) {
                // Quotes keep "007" a text when it is read back.
                const bool numberLike =
                    value->isString() && TabulatedCardReader::valueForField(*m_text.text).isNumber();
                if (!putCsvField(out, *m_text.text, m_separator, numberLike))
                    return false;
            } else {
                const QLatin1StringView scalar(m_text.scalar, m_text.scalarLength);
                // A scalar is written without going through putCsvField(), so a separator inside
                // it is looked for here.
                const bool quote = scalar.contains(QLatin1Char(m_separator));
                if (quote)
                    out.put('"');
                out.put(scalar);
                if (quote)
                    out.put('"');
            }
        }
        out.put(QLatin1StringView("\r\n"));
        return true;
    }

private:
    ColumnValues m_columns;
    ScalarTexts m_scalars;
    ValueText m_text;
    char m_separator;
};

class HtmlRows
{
public:
    explicit HtmlRows(const QStringList &keys)
        : m_columns(keys)
    {
    }
    // Always answers true, since putEscaped() can express an unpaired surrogate as a reference.
    // The result exists only because writeRows() expects the same shape from all row classes.
    bool write(ByteBuffer &out, const RegisterCard *card)
    {
        out.put(QLatin1StringView("<tr>"));
        const PlistValue *const *values = m_columns.values(card);
        for (qsizetype i = 0; i < m_columns.columnCount(); ++i) {
            out.put(QLatin1StringView("<td>"));
            if (const PlistValue *value = values[i]) {
                m_text.make(*value, m_scalars);
                if (m_text.text)
                    putEscaped(out, *m_text.text);
                else
                    out.put(QLatin1StringView(m_text.scalar, m_text.scalarLength)); // nothing to escape
            }
            out.put(QLatin1StringView("</td>"));
        }
        out.put(QLatin1StringView("</tr>\n"));
        return true;
    }

private:
    ColumnValues m_columns;
    ScalarTexts m_scalars;
    ValueText m_text;
};

// Only a hint to the processor: it changes no result, and an address that cannot be read does no
// harm. Where the builtin is lacking it does nothing.
inline void prefetch(const void *address)
{
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// First stage: asks for the card object itself without reading it, so a null card needs no test.
void prefetchCard(const RegisterCard *card)
{
    prefetch(card);
}

// Second stage: reads the card to find its values, which stalls unless prefetchCard() has run
// early enough. It then asks for one address in every 64 bytes from the first value to the last;
// an empty dictionary returns early because it has no first value.
void prefetchValues(const RegisterCard *card)
{
    const PlistDict *properties = card ? card->propertyList() : nullptr;
    if (!properties || properties->isEmpty())
        return;
    const char *first = reinterpret_cast<const char *>(&properties->valueAt(0));
    const char *last = reinterpret_cast<const char *>(&properties->valueAt(properties->size() - 1));
    for (const char *line = first; line <= last; line += 64)
        prefetch(line);
}

// Last stage: reads the values to find where their texts lie, so it relies on prefetchValues()
// having brought them in. Only strings have text to fetch.
void prefetchTexts(const RegisterCard *card)
{
    const PlistDict *properties = card ? card->propertyList() : nullptr;
    if (!properties)
        return;
    for (qsizetype i = 0; i < properties->size(); ++i) {
        const PlistValue &value = properties->valueAt(i);
        if (value.isString())
            prefetch(value.textUtf8().data());
    }
}

// Below this many rows one thread writes them sooner than several start.
constexpr qsizetype kRowsPerPiece = 16384;
// All eight pieces are used only from 8 * 16384 = 131072 rows on, given as many cores.
constexpr unsigned kMaximumPieces = 8;

// The rows of cards [from, end) appended to `to`; false when a text cannot be written as UTF-8.
template<typename Rows>
bool writeRowRange(ByteBuffer &to, Rows &rows, const QList<CardPtr> &cards, qsizetype from, qsizetype end)
{
    for (qsizetype row = from; row < end; ++row) {
        reserveForRows(to, row - from, end - from);
        // The cards lie anywhere in memory (all the more in a sorted list): ask for what the
        // coming rows read in stages, each once the one before has arrived.
        if (row + 12 < end)
            prefetchCard(cards.at(row + 12).get());
        if (row + 6 < end)
            prefetchValues(cards.at(row + 6).get());
        if (row + 2 < end)
            prefetchTexts(cards.at(row + 2).get());
        if (!rows.write(to, cards.at(row).get()))
            return false;
    }
    return true;
}

// Appends the rows of every card, in order. Large lists are written in pieces at the same time,
// each into bytes of its own, joined at the end: most of the time goes into waiting for the
// cards' values in memory, which threads wait for side by side. The cards are only read, and the
// caller waits for all pieces. False when a text cannot be written as UTF-8.
template<typename MakeRows>
bool writeRows(ByteBuffer &out, const QList<CardPtr> &cards, const MakeRows &makeRows)
{
    const qsizetype count = cards.size();
    const size_t pieces =
        size_t(std::min<qsizetype>({qsizetype(usableCores()), kMaximumPieces, count / kRowsPerPiece}));
    const auto writePiece = [&](ByteBuffer &to, qsizetype from, qsizetype end) {
        auto rows = makeRows();
        return writeRowRange(to, rows, cards, from, end);
    };
    if (pieces <= 1)
        return writePiece(out, 0, count);
    std::vector<ByteBuffer> parts(pieces - 1);
    std::vector<char> written(pieces, 0);
    runInParallel(pieces, [&](size_t i) {
        const qsizetype from = count * qsizetype(i) / qsizetype(pieces);
        const qsizetype end = count * qsizetype(i + 1) / qsizetype(pieces);
        written[i] = writePiece(i == 0 ? out : parts[i - 1], from, end);
    });
    if (std::find(written.begin(), written.end(), 0) != written.end())
        return false;
    qsizetype total = out.size();
    for (const ByteBuffer &part : parts)
        total += part.size();
    out.reserve(total);
    for (ByteBuffer &part : parts) {
        out.put(part.view());
        part = ByteBuffer();
    }
    return true;
}

// How a streamed run of rows ended.
enum class Streamed { Done, Unwritable, SinkFailed };

// The rows of every card handed to the sink in blocks, in order, while the next blocks are
// made: threads make blocks of rows (a few MB each) as writeRows() makes its pieces, and
// this thread writes each one as soon as it and those before it are done, so that making the
// bytes and copying them into the file overlap, and no more than a few blocks are held at once.
template<typename MakeRows>
Streamed streamRows(AtomicFile::Sink &sink, const QList<CardPtr> &cards, const MakeRows &makeRows)
{
    constexpr qsizetype kRowsPerBlock = 8192;
    const qsizetype count = cards.size();
    const qsizetype blocks = (count + kRowsPerBlock - 1) / kRowsPerBlock;
    const qsizetype makers = std::min<qsizetype>(
        {qsizetype(usableCores()), qsizetype(kMaximumPieces), (count + kRowsPerPiece - 1) / kRowsPerPiece});
    if (makers <= 1) {
        auto rows = makeRows();
        ByteBuffer block;
        for (qsizetype b = 0; b < blocks; ++b) {
            block.clear();
            if (!writeRowRange(block, rows, cards, b * kRowsPerBlock, std::min(count, (b + 1) * kRowsPerBlock)))
                return Streamed::Unwritable;
            if (!sink.put(block.view()))
                return Streamed::SinkFailed;
        }
        return Streamed::Done;
    }

    struct Block
    {
        ByteBuffer bytes;
        bool done = false;
    };
    const qsizetype window = 2 * makers; // block b is made in ring[b % window]
    std::vector<Block> ring(static_cast<size_t>(window));
    std::mutex mutex;
    std::condition_variable changed;
    qsizetype next = 0, written = 0;
    Streamed outcome = Streamed::Done;
    runInParallel(size_t(makers) + 1, [&](size_t worker) {
        std::unique_lock lock(mutex);
        if (worker == 0) { // the writer
            for (qsizetype b = 0; b < blocks; ++b) {
                Block &block = ring[size_t(b % window)];
                changed.wait(lock, [&] { return block.done || outcome != Streamed::Done; });
                if (outcome != Streamed::Done)
                    return;
                lock.unlock();
                const bool put = sink.put(block.bytes.view());
                lock.lock();
                block.done = false;
                ++written;
                if (!put)
                    outcome = Streamed::SinkFailed;
                changed.notify_all();
                if (!put)
                    return;
            }
            return;
        }
        auto rows = makeRows();
        for (;;) {
            changed.wait(lock, [&] { return next >= blocks || next < written + window || outcome != Streamed::Done; });
            if (next >= blocks || outcome != Streamed::Done)
                return;
            const qsizetype b = next++;
            Block &block = ring[size_t(b % window)];
            lock.unlock();
            block.bytes.clear();
            const bool made =
                writeRowRange(block.bytes, rows, cards, b * kRowsPerBlock, std::min(count, (b + 1) * kRowsPerBlock));
            lock.lock();
            block.done = true;
            if (!made && outcome == Streamed::Done)
                outcome = Streamed::Unwritable;
            changed.notify_all();
        }
    });
    return outcome;
}

// The lines before the rows; false when a key cannot be written as UTF-8.
bool writeTextHead(ByteBuffer &out, const QStringList &keys)
{
    if (!keys.isEmpty()) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i)
                out.put('\t');
            if (!putUtf8(out, keys.at(i)))
                return false;
        }
        out.put('\n');
    }
    return true;
}

bool writeCsvHead(ByteBuffer &out, const QStringList &keys, char separator)
{
    if (!keys.isEmpty()) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i)
                out.put(separator);
            if (!putCsvField(out, keys.at(i), separator, false))
                return false;
        }
        out.put(QLatin1StringView("\r\n"));
    }
    return true;
}

void writeHtmlHead(ByteBuffer &out, const QString &title, const QStringList &keys)
{
    out.put(QLatin1StringView("<html>\n<head>\n<title>"));
    putEscaped(out, title);
    out.put(QLatin1StringView("</title>\n</head><h2>"));
    putEscaped(out, title);
    out.put(QLatin1StringView("</h2>\n<body>\n<table>\n<tr>\n"));
    for (const QString &key : keys) {
        out.put(QLatin1StringView("<td><b>"));
        putEscaped(out, key);
        out.put(QLatin1StringView("</b></td>\n"));
    }
    out.put(QLatin1StringView("</tr>\n"));
}

constexpr QLatin1StringView kHtmlTail("</table>\n</body>\n</html>\n");

// The lines of the form before its rows; false when a key cannot be written as UTF-8.
bool writeHead(ByteBuffer &out, TableExport::Format format, const QString &title, const QStringList &keys)
{
    switch (format) {
    case TableExport::Format::Html:
        writeHtmlHead(out, title, keys);
        return true;
    case TableExport::Format::Csv:
        return writeCsvHead(out, keys, ',');
    case TableExport::Format::Text:
        break;
    }
    return writeTextHead(out, keys);
}

// What `use` answers for the maker of the form's rows.
template<typename Use>
auto withRowMaker(TableExport::Format format, const QStringList &keys, const Use &use)
{
    switch (format) {
    case TableExport::Format::Html:
        return use([&keys] { return HtmlRows(keys); });
    case TableExport::Format::Csv:
        return use([&keys] { return CsvRows(keys, ','); });
    case TableExport::Format::Text:
        break;
    }
    return use([&keys] { return TabbedRows(keys, TabbedRows::Tabs::AfterEach); });
}

// The bytes of a form whose UTF-8 could not be written: through the text, in UTF-16.
QByteArray unwritableBytes(TableExport::Format format, const QStringList &keys, const QList<CardPtr> &cards)
{
    return TableExport::fileBytes(format == TableExport::Format::Csv ? TableExport::csvText(keys, cards)
                                                                     : TableExport::tabSeparatedText(keys, cards));
}

} // namespace

QByteArray TableExport::exportBytes(Format format, const QString &title, const QStringList &keys,
                                    const QList<CardPtr> &cards)
{
    // Written straight as bytes, row by row; a text that UTF-8 cannot carry makes the whole
    // file UTF-16, through the text (an HTML file escapes every such text).
    ByteBuffer out;
    const bool written = writeHead(out, format, title, keys)
        && withRowMaker(format, keys, [&](const auto &makeRows) { return writeRows(out, cards, makeRows); });
    if (written) {
        if (format == Format::Html)
            out.put(kHtmlTail);
        return out.take();
    }
    out = ByteBuffer();
    return unwritableBytes(format, keys, cards);
}

std::optional<QByteArray> TableExport::tabJoinedRowBytes(const QStringList &keys, const QList<CardPtr> &cards)
{
    ByteBuffer out;
    if (!writeRows(out, cards, [&keys] { return TabbedRows(keys, TabbedRows::Tabs::Between); }))
        return std::nullopt;
    return out.take();
}

std::optional<QByteArray> TableExport::csvRowBytes(const QStringList &keys, const QList<CardPtr> &cards, char separator)
{
    ByteBuffer out;
    if (!writeRows(out, cards, [&keys, separator] { return CsvRows(keys, separator); }))
        return std::nullopt;
    return out.take();
}

bool TableExport::exportTo(AtomicFile::Sink &sink, Format format, const QString &title, const QStringList &keys,
                           const QList<CardPtr> &cards)
{
    ByteBuffer head;
    Streamed streamed = Streamed::Unwritable;
    if (writeHead(head, format, title, keys)) {
        if (!sink.put(head.view()))
            return false;
        head = ByteBuffer();
        streamed = withRowMaker(format, keys, [&](const auto &makeRows) { return streamRows(sink, cards, makeRows); });
        if (streamed == Streamed::Done && format == Format::Html)
            return sink.put(QByteArrayView(kHtmlTail.data(), kHtmlTail.size()));
    }
    switch (streamed) {
    case Streamed::Done:
        return true;
    case Streamed::SinkFailed:
        return false;
    case Streamed::Unwritable:
        break;
    }
    return sink.restart() && sink.put(unwritableBytes(format, keys, cards));
}

} // namespace registers
