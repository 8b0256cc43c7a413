/*
 * Turns the bytes of a separated-text file into cards, and guesses the encoding and separator for
 * callers that have no options yet. Bytes are decoded to one text, readRecords() splits it into
 * records, and CardMaker makes a card of each record under the current keys. Control runs through
 * callbacks: one Record is refilled for each record and lent to the handler, which may take its
 * fields and ends the reading by returning false. A full read checks the memory estimate first and
 * collects the cards before handing them on, while a preview stops after a number of cards and can
 * work on cut bytes.
 */
#include "csvreader.h"

#include "tabseparatedreader.h"
#include "tabulatedcardreader.h"

#include "model/memorybudget.h"
#include "model/plistxml.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>

#include <vector>

namespace registers {

namespace {

using uchar8 = unsigned char;

bool hasUtf8Mark(QByteArrayView bytes)
{
    return bytes.size() >= 3 && uchar8(bytes[0]) == 0xEF && uchar8(bytes[1]) == 0xBB && uchar8(bytes[2]) == 0xBF;
}

// Well-formed UTF-8, allowing a sequence that the end of the bytes cuts (a preview reads the
// first bytes of a file only).
bool isUtf8(QByteArrayView bytes)
{
    const auto *p = reinterpret_cast<const uchar8 *>(bytes.data());
    const uchar8 *end = p + bytes.size();
    while (p < end) {
        const uchar8 c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        // The lead byte gives the length of the sequence: 0xC3 starts one of two bytes, 0xE2 one
        // of three. Stray continuation bytes, 0xC0, 0xC1 and bytes from 0xF5 up start none and get
        // 0.
        int length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (length == 0)
            return false;
        for (int i = 1; i < length; ++i) {
            if (p + i >= end)
                return true;
            if ((p[i] & 0xC0) != 0x80)
                return false;
        }
        p += length;
    }
    return true;
}

QString field(QStringView text)
{
    return PlistXml::sanitizedText(text.toString());
}

QString tr(const char *text)
{
    return QCoreApplication::translate("CsvReader", text);
}

// Lines and separators bound the records and fields; counted before anything is made.
bool fitsMemory(QByteArrayView bytes, QChar separator, QString *errorString)
{
    // The byte count stands in for lines and fields alike, so a small input passes without being
    // scanned.
    const qint64 n = bytes.size();
    if (MemoryBudget::tabulatedEstimate(n, n, n) <= MemoryBudget::perRead())
        return true;
    // The scan compares single bytes, so a separator outside ASCII cannot be looked for and commas
    // are counted instead.
    const char sep = char(separator.unicode() < 0x80 ? separator.unicode() : ',');
    // The counts lean high, as CR LF counts as two lines and separators inside quotes count too.
    // For `a,b`, CR LF, `c,d` they end at 3 lines and 3 fields, so 3 and 6 go into the estimate
    // for 2 records with 4 fields.
    qint64 lines = 1, fields = 1;
    for (char c : bytes) {
        lines += c == '\n' || c == '\r';
        fields += c == sep;
    }
    const qint64 estimate = MemoryBudget::tabulatedEstimate(n, lines, lines + fields);
    if (estimate <= MemoryBudget::perRead())
        return true;
    if (errorString)
        *errorString = MemoryBudget::tooManyCards(estimate);
    return false;
}

// Records into cards under the keys: the tab-separated import's rules, but a quoted field
// stays a text.
class CardMaker
{
public:
    // The keys come from one of three places: the first record when there is a header line (given
    // keys are then ignored), the given keys, or numbers that grow with the widest record.
    CardMaker(const CsvReader::Options &options, const CsvReader::CardHandler &handler)
        : m_handler(handler)
        , m_needHeader(options.headerLine)
        , m_numbered(!options.headerLine && !options.keys)
    {
        if (!options.headerLine && options.keys)
            setKeys(*options.keys);
    }

    const QStringList &keys() const { return m_keys; }

    // Consumes the record, whose texts are moved out. Apart from a header, each record makes
    // exactly one card, and the answer is always true, so a caller that wants to stop early must
    // decide that itself.
    bool operator()(CsvReader::Record &record)
    {
        if (m_needHeader) {
            setKeys(std::move(record.fields));
            m_needHeader = false;
            return true;
        }
        // A wider record extends the keys and a narrower one leaves them: after records of 3 and 5
        // fields there are five keys, and the first three are named as before.
        if (m_numbered && record.fields.size() > m_keys.size())
            setKeys(CsvReader::numberedKeys(record.fields.size()));
        // Fields beyond the last key are dropped, and keys beyond the last field get no value.
        const qsizetype n = std::min(record.fields.size(), m_keys.size());
        m_present.clear();
        m_seen.clear();
        // Emptiness is tested before repetition so that an empty field does not use up its key:
        // under the keys A, A the fields of `,x` give A the value x.
        for (qsizetype i = 0; i < n; ++i) {
            // Of keys the header repeats, the leftmost non-empty field; a hash only for those.
            if (record.fields.at(i).isEmpty()
                || (m_repeated.at(i) && !TabulatedCardReader::firstOnCard(m_seen, m_keys.at(i))))
                continue;
            m_present.push_back(i);
        }
        // A record of separators alone, such as `,,`, still becomes a card, one without values.
        if (m_present.empty()) {
            m_handler(RegisterCard::create());
            return true;
        }
        QList<PlistValue> values;
        values.reserve(qsizetype(m_present.size()) + 1); // room for "Date added" as well
        for (qsizetype i : m_present) {
            QString &text = record.fields[i];
            values.append(record.quoted.at(i) ? PlistValue::text(std::move(text))
                                              : TabulatedCardReader::valueForField(text));
        }
        // Records mostly fill the same fields: their cards share one key list.
        if (m_present != m_layout) {
            // Keys and values are paired by position, so both lists follow the order of m_present.
            // With the keys A, B, C the record `1,,3` gives the positions 0 and 2 and the keys A,
            // C; a following `4,,6` reuses that key list.
            m_layout = m_present;
            m_layoutKeys.clear();
            for (qsizetype i : m_present)
                m_layoutKeys.append(m_keys.at(i));
        }
        m_handler(RegisterCard::createWithProperties(PlistDict::withSharedKeys(m_layoutKeys, std::move(values))));
        return true;
    }

private:
    // The remembered layout holds positions only, and the same positions mean other keys after a
    // change, so it must go. Cleared, it differs from whatever the next card brings, since a
    // record without values returns before the comparison.
    void setKeys(QStringList keys)
    {
        m_keys = std::move(keys);
        m_repeated = TabulatedCardReader::repeatedKeys(m_keys);
        m_layout.clear();
        m_layoutKeys.clear();
    }

    // Held by reference: the handler must outlive the maker, so callers pass a named object and no
    // temporary.
    const CsvReader::CardHandler &m_handler;
    bool m_needHeader;
    bool m_numbered;
    QStringList m_keys;
    std::vector<bool> m_repeated;
    std::vector<qsizetype> m_present;
    std::vector<qsizetype> m_layout;
    QList<QString> m_layoutKeys;
    QSet<QString> m_seen;
};

} // namespace

// The order matters. Latin-1 comes last because any byte is valid in it, and plain ASCII or empty
// input counts as UTF-8. An 0xE9 followed by a comma is no UTF-8 sequence, so such bytes are read
// as Latin-1.
CsvReader::Encoding CsvReader::detectEncoding(QByteArrayView bytes)
{
    if (TabSeparatedReader::startsWithByteOrderMark(bytes))
        return Encoding::Utf16;
    if (hasUtf8Mark(bytes) || isUtf8(bytes))
        return Encoding::Utf8;
    return Encoding::Latin1;
}

// Counts the candidates outside quotes in the first line that has any, so a title line above the
// table is passed over. `"a,b";c;d` counts no comma and two semicolons.
QChar CsvReader::detectSeparator(QStringView text)
{
    const QChar candidates[] = {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t')};
    qsizetype counts[3] = {0, 0, 0};
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted; // a doubled quote flips twice
            continue;
        }
        if (quoted)
            continue;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            if (counts[0] + counts[1] + counts[2] > 0)
                break;
            continue;
        }
        for (int i = 0; i < 3; ++i)
            counts[i] += c == candidates[i];
    }
    int best = 0;
    // Only a strictly higher count wins: ties go to the earlier candidate, and a text without any
    // gives the comma.
    for (int i = 1; i < 3; ++i)
        if (counts[i] > counts[best])
            best = i;
    return candidates[best];
}

CsvReader::Options CsvReader::detectOptions(QByteArrayView bytes)
{
    Options options;
    options.encoding = detectEncoding(bytes);
    // The separator is looked for in decoded text, so the encoding has to be settled first.
    options.separator = detectSeparator(decode(bytes, options.encoding));
    return options;
}

QString CsvReader::decode(QByteArrayView bytes, Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        // The mark is cut off so that it does not become part of the first field, which may be a
        // key.
        return TabSeparatedReader::decodeUtf8(hasUtf8Mark(bytes) ? bytes.sliced(3) : bytes);
    case Encoding::Latin1:
        return QString::fromLatin1(bytes.data(), bytes.size());
    case Encoding::Utf16:
        if (TabSeparatedReader::startsWithByteOrderMark(bytes))
            return TabSeparatedReader::decode(bytes);
        // Without a mark the units are taken in the byte order of the machine, and an odd last
        // byte is left out.
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.data()), bytes.size() / 2);
    }
    return QString();
}

// Answers false only for a quoted field that does not end in a text that is not partial; a handler
// that stops the reading is no failure. Records before the damage have already gone to the handler
// by then.
bool CsvReader::readRecords(QStringView text, QChar separator, const RecordHandler &handler, QString *errorString,
                            bool partial)
{
    const QChar *p = text.data();
    const QChar *const end = p + text.size();
    const QChar quote = QLatin1Char('"');
    qsizetype line = 1;
    Record record;
    auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    while (p < end) {
        record.fields.clear();
        record.quoted.clear();
        record.line = line;
        bool blank = true; // nothing but white space outside quotes so far
        for (;;) {
            // A quote opens a quoted field only as its very first character; later in an unquoted
            // field, or after a blank, it is an ordinary character.
            if (p < end && *p == quote) {
                const qsizetype opened = line;
                QString value;
                // The start of the stretch not yet copied. In `"a""b"` the first stretch is `a`;
                // the next begins at the second of the doubled quotes and is `"b`, which makes
                // `a"b`.
                const QChar *run = ++p;
                for (;;) {
                    if (p == end) {
                        if (partial)
                            return true;
                        if (errorString)
                            *errorString = tr("A quoted field that begins in line %1 does not end.").arg(opened);
                        return false;
                    }
                    if (*p == quote) {
                        value.append(run, p - run);
                        ++p;
                        if (p < end && *p == quote) {
                            run = p++; // a doubled quote is one quote
                            continue;
                        }
                        break;
                    }
                    // CR LF inside quotes counts once, at its LF, so that line numbers in messages
                    // stay right after multi-line fields.
                    if (*p == QLatin1Char('\n')
                        || (*p == QLatin1Char('\r') && (p + 1 == end || p[1] != QLatin1Char('\n'))))
                        ++line;
                    ++p;
                }
                // Whatever follows the closing quote up to the separator belongs to the field, as
                // spreadsheets read it (`"a"b` is `ab`).
                const QChar *rest = p;
                while (p < end && *p != separator && !isBreak(*p))
                    ++p;
                value.append(rest, p - rest);
                record.fields.append(PlistXml::sanitizedText(value));
                record.quoted.append(true);
                blank = false;
            } else {
                const QChar *start = p;
                while (p < end && *p != separator && !isBreak(*p))
                    ++p;
                for (const QChar *q = start; blank && q < p; ++q)
                    blank = q->isSpace();
                record.fields.append(field(QStringView(start, p)));
                record.quoted.append(false);
            }
            if (p < end && *p == separator) {
                ++p;
                blank = false; // a line of separators is a record of empty fields
                // Going round again even at the end of the text gives a trailing separator its
                // empty field: `a,` is a record of two fields.
                continue;
            }
            break;
        }
        if (p == end && partial)
            return true; // the preview's last record may be cut
        if (p < end) {
            // CR LF, LF or CR ends the record.
            if (*p == QLatin1Char('\r') && p + 1 < end && p[1] == QLatin1Char('\n'))
                ++p;
            ++p;
            ++line;
        }
        // Skipped only after the break is consumed and counted, so blank lines still advance the
        // line number.
        if (blank)
            continue;
        if (!handler(record))
            return true;
    }
    return true;
}

QStringList CsvReader::numberedKeys(qsizetype count)
{
    QStringList keys;
    keys.reserve(count);
    for (qsizetype i = 1; i <= count; ++i)
        keys.append(tr("Column %1").arg(i));
    return keys;
}

// The estimate comes before decoding, so an input that is too large fails before its text or cards
// take memory.
bool CsvReader::readCards(QByteArrayView bytes, const Options &options, const CardHandler &handler,
                          QString *errorString)
{
    if (!fitsMemory(bytes, options.separator, errorString))
        return false;
    const QString text = decode(bytes, options.encoding);
    // The cards go out only when the whole text could be read: a damaged file adds nothing.
    QList<CardPtr> cards;
    const CardHandler collect = [&cards](const CardPtr &card) { cards.append(card); };
    CardMaker maker(options, collect);
    // Passed by reference, as the handler would otherwise work on a copy of the maker with its
    // keys and layout.
    if (!readRecords(text, options.separator, std::ref(maker), errorString))
        return false;
    for (const CardPtr &card : cards)
        handler(card);
    return true;
}

// A failure is reported through errorString alone, and the cards made before it are still
// returned.
QList<CardPtr> CsvReader::previewCards(QByteArrayView bytes, const Options &options, int maximumRecords, bool partial,
                                       QStringList *keys, QString *errorString)
{
    QList<CardPtr> cards;
    const CardHandler collect = [&cards](const CardPtr &card) { cards.append(card); };
    CardMaker maker(options, collect);
    const QString text = decode(bytes, options.encoding);
    readRecords(
        text, options.separator,
        [&](Record &record) {
            maker(record);
            // Cards are counted, not records: with a header line and a maximum of 2, three records
            // are read.
            return cards.size() < maximumRecords;
        },
        errorString, partial);
    // Asked for after the reading, because header and numbered keys are only known then.
    if (keys)
        *keys = maker.keys();
    return cards;
}

} // namespace registers
