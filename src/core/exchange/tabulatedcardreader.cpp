#include "tabulatedcardreader.h"

#include "tabseparatedreader.h"

#include "document/textnumbers.h"
#include "model/allocator.h"
#include "model/cores.h"
#include "model/memorybudget.h"

#include <QSet>

#include <algorithm>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace registers {

namespace {

using TabSeparatedReader::Utf8Field;

PlistValue valueForUtf8Field(const Utf8Field &field);

bool isEmptyField(const QString &field)
{
    return field.isEmpty();
}

bool isEmptyField(const Utf8Field &field)
{
    return field.bytes.isEmpty();
}

PlistValue valueOf(const QString &field)
{
    return TabulatedCardReader::valueForField(field);
}

PlistValue valueOf(const Utf8Field &field)
{
    return valueForUtf8Field(field);
}

QStringList keysOf(QList<QString> &fields)
{
    return std::move(fields);
}

QStringList keysOf(const QList<Utf8Field> &fields)
{
    QStringList keys;
    keys.reserve(fields.size());
    for (const Utf8Field &field : fields)
        keys.append(field.text());
    return keys;
}

// Turns lines into cards; shared by the byte and the text entry.
class CardBuilder
{
public:
    CardBuilder(std::optional<QStringList> keys, const TabulatedCardReader::CardHandler &handler)
        : m_handler(handler)
    {
        if (keys)
            setKeys(std::move(*keys));
    }

    template<typename Field>
    bool operator()(QList<Field> &fields)
    {
        if (!m_keys) {
            setKeys(keysOf(fields));
            return true;
        }
        // The fields that give a value; of keys the header repeats, the leftmost non-empty one.
        const qsizetype n = std::min(fields.size(), m_keys->size());
        m_present.clear();
        m_repeatedSeen.clear();
        for (qsizetype i = 0; i < n; ++i) {
            if (isEmptyField(fields.at(i)))
                continue;
            // A hash, not a search of the keys so far: a header may repeat a great many keys.
            if (m_repeated.at(size_t(i)) && !TabulatedCardReader::firstOnCard(m_repeatedSeen, m_keys->at(i)))
                continue;
            m_present.push_back(i);
        }
        if (m_present.empty()) {
            m_handler(RegisterCard::create());
            return true;
        }
        QList<PlistValue> values;
        values.reserve(qsizetype(m_present.size()) + 1); // room for "Date added" as well
        for (qsizetype i : m_present)
            values.append(valueOf(fields.at(i)));
        // Lines under one header mostly fill the same fields, in a few patterns: the cards of
        // one pattern share one key list, made once instead of once per card.
        const QList<QString> &keys = keysForPresentFields();
        const CardPtr card = RegisterCard::createWithProperties(PlistDict::withSharedKeys(keys, std::move(values)));
        m_handler(card);
        return true;
    }

private:
    struct Layout
    {
        std::vector<qsizetype> present;
        QList<QString> keys;
    };

    const QList<QString> &keysForPresentFields()
    {
        constexpr size_t kRemembered = 8;
        auto it =
            std::find_if(m_layouts.begin(), m_layouts.end(), [&](const Layout &l) { return l.present == m_present; });
        if (it == m_layouts.end()) {
            Layout layout{m_present, {}};
            layout.keys.reserve(qsizetype(m_present.size()));
            for (qsizetype i : m_present)
                layout.keys.append(m_keys->at(i));
            if (m_layouts.size() == kRemembered)
                m_layouts.pop_back();
            m_layouts.insert(m_layouts.begin(), std::move(layout));
        } else if (it != m_layouts.begin()) {
            std::rotate(m_layouts.begin(), it, it + 1); // the most recent pattern is tried first
        }
        return m_layouts.front().keys;
    }

    void setKeys(QStringList keys)
    {
        m_keys = std::move(keys);
        m_repeated = TabulatedCardReader::repeatedKeys(*m_keys);
    }

    const TabulatedCardReader::CardHandler &m_handler;
    std::optional<QStringList> m_keys;
    std::vector<qsizetype> m_present;
    std::vector<Layout> m_layouts;
    QSet<QString> m_repeatedSeen;
    std::vector<bool> m_repeated;
};

} // namespace

namespace {

// What %.16g prints starts with a digit or a minus sign, holds only digits, the point, e and
// signs, and is at most 23 characters long ("-1.234567890123456e-308"); any other text cannot
// print back as itself, so most texts are settled without reading a number.
constexpr qsizetype kLongestPrinted = 23;

template<typename Unit>
bool mayBeNumber(const Unit *d, qsizetype n)
{
    if (n == 0 || n > kLongestPrinted)
        return false;
    const Unit first = d[0];
    if (!((first >= '0' && first <= '9') || first == '-'))
        return false;
    for (qsizetype i = 1; i < n; ++i) {
        const Unit c = d[i];
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == '+' || c == '-'))
            return false;
    }
    return true;
}

// The value valueForField() gives for the field's text, made from its bytes where they can be
// kept: without a text in UTF-16 made and turned back into UTF-8.
PlistValue valueForUtf8Field(const Utf8Field &field)
{
    if (!field.plain || field.bytes.isEmpty())
        return TabulatedCardReader::valueForField(field.text());
    if (!mayBeNumber(field.bytes.data(), field.bytes.size()))
        return PlistValue::textFromUtf8(field.bytes);
    return TextNumbers::recognizedValue(QString::fromLatin1(field.bytes));
}

// Below this size one thread reads faster than several can be started.
constexpr qsizetype kParallelThreshold = qsizetype(4) << 20;
constexpr unsigned kMaximumWorkers = 8;
// The bytes read between two hand-backs of the text's pages.
constexpr qsizetype kReleasedStretch = qsizetype(1) << 20;

unsigned workerCount(qsizetype bytes)
{
    if (bytes < kParallelThreshold)
        return 1;
    const unsigned cores = usableCores();
    return unsigned(std::min<qsizetype>({cores, kMaximumWorkers, bytes / kParallelThreshold + 1}));
}

bool isLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Lines (runs of anything but line breaks) and fields bound the cards and values a text makes;
// counted in one pass without branches before anything is made.
template<typename Unit>
bool fitsMemory(const Unit *p, qsizetype n, qsizetype unitBytes, QString *errorString)
{
    // Every unit a line and a field is the most a text can make: when even that fits, the
    // count is not needed (the common case: any import of less than a few dozen MiB).
    if (MemoryBudget::tabulatedEstimate(n * unitBytes, n, n) <= MemoryBudget::perRead())
        return true;
    qint64 lines = 0, tabs = 0;
    unsigned previousBreak = 1;
    qsizetype i = 0;
#ifdef __SSE2__
    if constexpr (sizeof(Unit) == 1) {
        // Sixteen bytes at a time: a line starts where a byte that is no break follows a break.
        const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n'), tab = _mm_set1_epi8('\t');
        for (; i + 16 <= n; i += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
            const unsigned breaks =
                unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(here, lf))));
            const unsigned before = ((breaks << 1) | previousBreak) & 0xFFFFu;
            lines += __builtin_popcount(before & ~breaks & 0xFFFFu);
            tabs += __builtin_popcount(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, tab))));
            previousBreak = (breaks >> 15) & 1u;
        }
    }
#endif
    for (; i < n; ++i) {
        const Unit c = p[i];
        const unsigned lineBreak = unsigned(c == Unit('\r')) | unsigned(c == Unit('\n'));
        lines += previousBreak & (lineBreak ^ 1u);
        tabs += unsigned(c == Unit('\t'));
        previousBreak = lineBreak;
    }
    const qint64 estimate = MemoryBudget::tabulatedEstimate(n * unitBytes, lines, lines + tabs);
    if (estimate <= MemoryBudget::perRead())
        return true;
    if (errorString)
        *errorString = MemoryBudget::tooManyCards(estimate);
    return false;
}

// The lines of UTF-8 bytes made into cards. Bytes that may be given back are read a stretch
// of lines at a time, each given back once its cards are made, so that the text and all its
// cards are never held at once. Stretches end where lines do, as the pieces of threads.
void readUtf8Lines(QByteArrayView bytes, CardBuilder &builder, bool releaseBytes)
{
    if (!releaseBytes) {
        TabSeparatedReader::readUtf8Lines(bytes, std::ref(builder));
        return;
    }
    const char *unreleased = bytes.data();
    for (qsizetype from = 0; from < bytes.size();) {
        qsizetype to = std::min(bytes.size(), from + kReleasedStretch);
        while (to < bytes.size() && !isLineBreak(bytes[to]))
            ++to;
        TabSeparatedReader::readUtf8Lines(bytes.sliced(from, to - from), std::ref(builder));
        unreleased = Allocator::releasePages(unreleased, bytes.data() + to);
        from = to;
    }
}

} // namespace

PlistValue TabulatedCardReader::valueForField(const QString &field)
{
    if (!mayBeNumber(reinterpret_cast<const char16_t *>(field.constData()), field.size()))
        return PlistValue::text(field);
    return TextNumbers::recognizedValue(field);
}

bool TabulatedCardReader::firstOnCard(QSet<QString> &seen, const QString &key)
{
    const qsizetype before = seen.size();
    seen.insert(key);
    return seen.size() > before;
}

std::vector<bool> TabulatedCardReader::repeatedKeys(const QStringList &keys)
{
    std::vector<bool> repeated(size_t(keys.size()), false);
    // A hash, not a pairwise search: a header may hold a great many keys.
    QHash<QString, qsizetype> first;
    first.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const auto it = first.constFind(keys.at(i));
        if (it == first.constEnd()) {
            first.insert(keys.at(i), i);
        } else {
            repeated[size_t(i)] = true;
            repeated[size_t(*it)] = true;
        }
    }
    return repeated;
}

bool TabulatedCardReader::readCards(QByteArrayView bytes, std::optional<QStringList> keys, const CardHandler &handler,
                                    QString *errorString, bool releaseBytes)
{
    // UTF-16 files hold their line breaks and tabs as bytes too, one in every two.
    if (!fitsMemory(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), 1, errorString))
        return false;
    const unsigned workers = workerCount(bytes.size());
    // UTF-16 files are rare and read in one go.
    if (TabSeparatedReader::startsWithByteOrderMark(bytes)) {
        CardBuilder builder(std::move(keys), handler);
        TabSeparatedReader::readLines(bytes, std::ref(builder));
        return true;
    }
    if (workers <= 1) {
        CardBuilder builder(std::move(keys), handler);
        readUtf8Lines(bytes, builder, releaseBytes);
        return true;
    }

    // The header first, then the records in pieces that end at line breaks, each made into
    // cards by a thread of its own. Making a card touches nothing shared but the keys' texts,
    // whose reference counts are atomic. The cards are handed over in the order of the text.
    qsizetype offset = 0;
    if (!keys) {
        TabSeparatedReader::readLines(
            bytes,
            [&keys](QList<QString> &fields) {
                keys = std::move(fields);
                return false;
            },
            &offset);
        if (!keys)
            return true;
    }
    const QByteArrayView records = bytes.sliced(offset);
    std::vector<QByteArrayView> pieces;
    qsizetype start = 0;
    for (unsigned i = 1; i <= workers && start < records.size(); ++i) {
        qsizetype end = i == workers ? records.size() : std::max(start, records.size() / workers * i);
        while (end < records.size() && !isLineBreak(records[end]))
            ++end;
        pieces.push_back(records.sliced(start, end - start));
        start = end;
    }
    std::vector<QList<CardPtr>> cards(pieces.size());
    runInParallel(pieces.size(), [&pieces, &cards, &keys, releaseBytes](size_t i) {
        QList<CardPtr> &out = cards[i];
        const CardHandler collect = [&out](const CardPtr &card) { out.append(card); };
        CardBuilder builder(*keys, collect);
        readUtf8Lines(pieces[i], builder, releaseBytes);
    });
    for (QList<CardPtr> &piece : cards) {
        for (const CardPtr &card : piece)
            handler(card);
        piece = QList<CardPtr>();
    }
    return true;
}

bool TabulatedCardReader::readCards(QStringView text, std::optional<QStringList> keys, const CardHandler &handler,
                                    QString *errorString)
{
    if (!fitsMemory(reinterpret_cast<const char16_t *>(text.data()), text.size(), 2, errorString))
        return false;
    CardBuilder builder(std::move(keys), handler);
    TabSeparatedReader::readLines(text, std::ref(builder));
    return true;
}

QList<CardPtr> TabulatedCardReader::cards(QStringView text, std::optional<QStringList> keys, QString *errorString)
{
    QList<CardPtr> result;
    readCards(
        text, std::move(keys), [&result](const CardPtr &card) { result.append(card); }, errorString);
    return result;
}

} // namespace registers
