#include "searchindex.h"

#include "model/allocator.h"

#include "textmatcher.h"

#include "model/cores.h"

#include <QVarLengthArray>

#include <charconv>
#include <chrono>

namespace registers {

namespace {

// Below this many entries to make, threads cost more than they save.
constexpr qsizetype parallelFrom = 32768;

std::atomic<qsizetype> partsAllowed{std::numeric_limits<qsizetype>::max()};
std::atomic<qsizetype> joinsAllowed{std::numeric_limits<qsizetype>::max()};
std::atomic<qsizetype> partsJoined{0};

std::atomic<int> foregroundScans{0};
constexpr qsizetype cardsBetweenPauses = 512;

void stepAsideForForeground()
{
    while (foregroundScans.load(std::memory_order_relaxed) > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

} // namespace

void SearchIndex::clear()
{
    m_cards.clear();
    m_slots.clear();
    m_text.clear();
    m_liveBytes = 0;
    m_changed.clear();
    // The largest value means no limit: sync takes the minimum of this and the length of the
    // unchanged front.
    m_validBefore = std::numeric_limits<qsizetype>::max();
}

unsigned SearchIndex::threadsFor(int wanted)
{
    const unsigned threads = wanted > 0 ? unsigned(wanted) : usableCores();
    // A scan of a million entries still gains from the fifteenth core (a number word's, which
    // makes the numbers' texts, took 34 ms on 8 threads and 27 ms on 15).
    return std::clamp(threads, 1u, 16u);
}

// Dates go through the DateTexts of the caller, not the member, so that each worker thread can
// bring its own.
QString SearchIndex::textOf(const PlistValue &value, DateTexts &dates)
{
    if (value.isString())
        return value.toText();
    if (value.isDate())
        return dates.text(value.toDate().secondsSinceEpoch);
    return RegisterCard::stringForValue(value);
}

QString SearchIndex::textOf(const PlistValue &value)
{
    return textOf(value, m_dateTexts);
}

// A wrong hint costs only a scan of the keys, and a miss leaves it as it was. The returned pointer
// points into properties and must not outlive them.
const PlistValue *SearchIndex::lookUp(const PlistDict &properties, const QString &key, qsizetype &hint)
{
    // Cards read from one file hold their keys in one order: try where the last card had it.
    const qsizetype n = properties.size();
    if (hint < n && properties.keyAt(hint) == key)
        return &properties.valueAt(hint);
    for (qsizetype i = 0; i < n; ++i) {
        if (properties.keyAt(i) == key) {
            hint = i;
            return &properties.valueAt(i);
        }
    }
    return nullptr;
}

namespace {

// The characters of a date's text ("YYYY-MM-DD HH:MM:SS +HHMM") and of an integer's.
constexpr bool isNumberTextChar(char16_t c)
{
    return (c >= u'0' && c <= u'9') || c == u'-' || c == u':' || c == u' ' || c == u'+';
}

bool isNumberText(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return isNumberTextChar(c.unicode()); });
}

// The numbers after an entry's texts: a byte with the count of dates (bits 0-2) and of
// integers (bits 3-5), a count of 7 or more being given in 4 bytes after it, and whether the
// numbers take 8 bytes each instead of 4 (bit 6); then the dates' seconds, then the integers.
constexpr quint8 countInFollowingBytes = 7;
constexpr quint8 wideNumbers = 0x40;

struct NumbersHead
{
    quint32 dates = 0;
    quint32 integers = 0;
    int width = 4;
    const char *first = nullptr; // the first number
};

NumbersHead readNumbersHead(const char *numbers)
{
    NumbersHead head;
    const quint8 counts = quint8(*numbers++);
    head.dates = counts & 7;
    head.integers = (counts >> 3) & 7;
    if (head.dates == countInFollowingBytes) {
        std::memcpy(&head.dates, numbers, 4);
        numbers += 4;
    }
    if (head.integers == countInFollowingBytes) {
        std::memcpy(&head.integers, numbers, 4);
        numbers += 4;
    }
    head.width = counts & wideNumbers ? 8 : 4;
    head.first = numbers;
    return head;
}

qint64 readNumber(const char *at, int width)
{
    if (width == 4) {
        qint32 narrow;
        std::memcpy(&narrow, at, 4);
        return narrow;
    }
    qint64 wide;
    std::memcpy(&wide, at, 8);
    return wide;
}

template<typename Numbers>
void appendNumbers(QByteArray &text, const Numbers &dates, const Numbers &integers)
{
    const auto fitsNarrow = [](qint64 v) {
        return v >= std::numeric_limits<qint32>::min() && v <= std::numeric_limits<qint32>::max();
    };
    const bool wide = !std::all_of(dates.cbegin(), dates.cend(), fitsNarrow)
        || !std::all_of(integers.cbegin(), integers.cend(), fitsNarrow);
    const auto countField = [](qsizetype count) { return quint8(std::min<qsizetype>(count, countInFollowingBytes)); };
    text.append(char(countField(dates.size()) | quint8(countField(integers.size()) << 3) | (wide ? wideNumbers : 0)));
    for (qsizetype count : {dates.size(), integers.size()}) {
        if (count >= countInFollowingBytes) {
            const quint32 stored = quint32(count);
            text.append(reinterpret_cast<const char *>(&stored), 4);
        }
    }
    for (const Numbers *numbers : {&dates, &integers}) {
        for (qint64 v : *numbers) {
            if (wide) {
                text.append(reinterpret_cast<const char *>(&v), 8);
            } else {
                const qint32 narrow = qint32(v);
                text.append(reinterpret_cast<const char *>(&narrow), 4);
            }
        }
    }
}

// The decimal text of an integer, as QString::number() gives it; answers its length.
int integerText(qint64 value, char *out)
{
    return int(std::to_chars(out, out + 20, value).ptr - out);
}

// A number's text is a few bytes: a plain loop beats the library's searches, which are made
// for long texts.
template<typename Unit>
bool numberTextContains(const Unit *text, qsizetype n, QByteArrayView word)
{
    const qsizetype m = word.size();
    const char *w = word.data();
    for (qsizetype i = 0; i + m <= n; ++i) {
        qsizetype j = 0;
        while (j < m && text[i + j] == Unit(uchar(w[j])))
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

} // namespace

bool SearchIndex::mayBeInNumberText(QByteArrayView foldedWord)
{
    return !foldedWord.isEmpty()
        && std::all_of(foldedWord.cbegin(), foldedWord.cend(), [](char c) { return isNumberTextChar(uchar(c)); });
}

namespace {
std::atomic<quint64> nextWordSerial{1};
} // namespace

SearchIndex::NumberWord::NumberWord(QByteArrayView w)
    : m_word(w.toByteArray())
    , m_serial(nextWordSerial.fetch_add(1, std::memory_order_relaxed))
    , m_withSpace(w.contains(' '))
    , m_firstDay(noDay)
{
    if (m_withSpace)
        return;
    // A word without a space lies within the day ("YYYY-MM-DD"), the time ("HH:MM:SS") or
    // the zone ("+HHMM") of a date's text: the shape of the word rules some of them out.
    const auto only = [&w](auto allowed) { return std::all_of(w.cbegin(), w.cend(), allowed); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    m_mayBeInDay = w.size() <= DateTexts::dayLength && only([&](char c) { return isDigit(c) || c == '-'; });
    qsizetype digitsInARow = 0, longestRun = 0;
    for (char c : w) {
        digitsInARow = isDigit(c) ? digitsInARow + 1 : 0;
        longestRun = std::max(longestRun, digitsInARow);
    }
    m_mayBeInTime =
        w.size() <= DateTexts::timeLength && longestRun <= 2 && only([&](char c) { return isDigit(c) || c == ':'; });
    m_timeByFields = m_mayBeInTime && !w.contains(':');
    m_mayBeInZone = !w.isEmpty() && w.size() <= DateTexts::zoneLength
        && std::all_of(w.cbegin() + (w.front() == '+' || w.front() == '-' ? 1 : 0), w.cend(), isDigit);
    if (m_timeByFields) {
        for (int v = 0; v < 100; ++v) {
            const char digits[2] = {char('0' + v / 10), char('0' + v % 10)};
            m_inTwoDigits[size_t(v)] = numberTextContains(digits, 2, w);
        }
    }
    if (m_mayBeInDay) {
        m_days = std::make_unique<std::atomic<qint8>[]>(size_t(dayPlaces));
        for (qint64 i = 0; i < dayPlaces; ++i)
            m_days[size_t(i)].store(-1, std::memory_order_relaxed);
    }
    m_offsets = std::make_unique<std::atomic<qint16>[]>(size_t(dayPlaces));
    for (qint64 i = 0; i < dayPlaces; ++i)
        m_offsets[size_t(i)].store(unknownOffset, std::memory_order_relaxed);
    if (m_mayBeInTime && !m_timeByFields) {
        m_times = std::make_unique<std::atomic<qint8>[]>(86400);
        for (int i = 0; i < 86400; ++i)
            m_times[size_t(i)].store(-1, std::memory_order_relaxed);
    }
}

qsizetype SearchIndex::NumberWord::placeOf(qint64 day) const
{
    qint64 first = m_firstDay.load(std::memory_order_relaxed);
    if (first == noDay) {
        const qint64 chosen = day - dayPlaces / 2;
        first = m_firstDay.compare_exchange_strong(first, chosen, std::memory_order_relaxed) ? chosen : first;
    }
    const qint64 place = day - first;
    return place >= 0 && place < dayPlaces ? qsizetype(place) : -1;
}

// The tables are filled by whichever thread meets a part first; two that meet it at once
// store the same answer, so relaxed stores of whole entries suffice.
bool SearchIndex::NumberWord::inDay(qint64 day) const
{
    if (!m_mayBeInDay)
        return false;
    const qsizetype place = placeOf(day);
    const qint8 known = place < 0 ? -1 : m_days[size_t(place)].load(std::memory_order_relaxed);
    if (known >= 0)
        return known;
    char text[DateTexts::dayLength];
    DateTexts::writeDay(day, text);
    const bool found = numberTextContains(text, sizeof text, QByteArrayView(m_word));
    if (place >= 0)
        m_days[size_t(place)].store(found ? 1 : 0, std::memory_order_relaxed);
    return found;
}

bool SearchIndex::NumberWord::inTime(int secondOfDay) const
{
    if (!m_mayBeInTime)
        return false;
    if (m_timeByFields) {
        return m_inTwoDigits[size_t(secondOfDay / 3600)] || m_inTwoDigits[size_t(secondOfDay / 60 % 60)]
            || m_inTwoDigits[size_t(secondOfDay % 60)];
    }
    std::atomic<qint8> &place = m_times[size_t(secondOfDay)];
    const qint8 known = place.load(std::memory_order_relaxed);
    if (known >= 0)
        return known;
    char text[DateTexts::timeLength];
    DateTexts::writeTime(secondOfDay, text);
    const bool found = numberTextContains(text, sizeof text, QByteArrayView(m_word));
    place.store(found ? 1 : 0, std::memory_order_relaxed);
    return found;
}

bool SearchIndex::NumberWord::inZone(int offset) const
{
    // Kept by each thread (NumberTexts) rather than here: the threads would take turns at
    // one place as the offset changes from date to date.
    if (!m_mayBeInZone)
        return false;
    char text[DateTexts::zoneLength];
    DateTexts::writeZone(offset, text);
    return numberTextContains(text, sizeof text, QByteArrayView(m_word));
}

bool SearchIndex::NumberWord::offsetOfUtcDay(qint64 utcDay, DateTexts &dates, int *offset) const
{
    if (dates.hasOneOffset(offset))
        return true;
    const qsizetype place = placeOf(utcDay);
    if (place < 0)
        return dates.offsetOfUtcDay(utcDay, offset);
    std::atomic<qint16> &minutes = m_offsets[size_t(place)];
    const qint16 known = minutes.load(std::memory_order_relaxed);
    if (known == noOffset)
        return false;
    if (known != unknownOffset) {
        *offset = known * 60;
        return true;
    }
    int found = 0;
    const bool one = dates.offsetOfUtcDay(utcDay, &found);
    // Offsets of whole minutes fit the table (all but some of the zones' first ones).
    const bool kept = one && found % 60 == 0 && found / 60 > noOffset && found / 60 <= 32767;
    minutes.store(kept ? qint16(found / 60) : noOffset, std::memory_order_relaxed);
    if (!kept)
        return false;
    *offset = found;
    return true;
}

SearchIndex::NumberTexts::NumberTexts() = default;
SearchIndex::NumberTexts::~NumberTexts() = default;

bool SearchIndex::NumberTexts::zoneContains(int offset, const NumberWord &word)
{
    if (m_zoneWord != word.m_serial || m_zoneOffset != offset) {
        m_zoneWord = word.m_serial;
        m_zoneOffset = offset;
        m_foundInZone = word.inZone(offset);
    }
    return m_foundInZone;
}

bool SearchIndex::NumberTexts::dateContains(qint64 seconds, const NumberWord &word)
{
    // A word without a space lies within the day, the time or the zone of the text.
    if (!word.m_withSpace) {
        const qint64 utcDay = DateTexts::dayOf(seconds);
        int offset;
        if (word.offsetOfUtcDay(utcDay, m_dates, &offset)) {
            const qint64 localSeconds = seconds + offset;
            const qint64 day = DateTexts::dayOf(localSeconds);
            if (day >= DateTexts::firstDay && day <= DateTexts::lastDay) {
                const int secondOfDay = int(localSeconds - day * 86400);
                return word.inDay(day) || word.inTime(secondOfDay) || zoneContains(offset, word);
            }
        }
    }
    const QByteArrayView w(word.m_word);
    char text[DateTexts::writtenLength];
    if (m_dates.write(seconds, text))
        return numberTextContains(text, sizeof text, w);
    const QString made = m_dates.text(seconds);
    return numberTextContains(made.utf16(), made.size(), w);
}

bool SearchIndex::NumberTexts::contain(const char *numbers, const NumberWord &word)
{
    const NumbersHead head = readNumbersHead(numbers);
    const char *at = head.first;
    for (quint32 i = 0; i < head.dates; ++i, at += head.width) {
        if (dateContains(readNumber(at, head.width), word))
            return true;
    }
    const QByteArrayView w(word.m_word);
    for (quint32 i = 0; i < head.integers; ++i, at += head.width) {
        char text[24];
        const int length = integerText(readNumber(at, head.width), text);
        if (numberTextContains(text, length, w))
            return true;
    }
    return false;
}

qsizetype SearchIndex::entryBytes(const char *text, Slot slot)
{
    if (slot.isEmptyCard())
        return 0;
    const Entry entry = entryAt(text, slot);
    qsizetype end = entry.text.data() + entry.text.size() - text;
    if (entry.numbers) {
        const NumbersHead head = readNumbersHead(entry.numbers);
        end = head.first - text + qsizetype(head.dates + head.integers) * head.width;
    }
    return end - slot.offset();
}

SearchIndex::Slot SearchIndex::appendEntry(const QStringList &keys, std::vector<qsizetype> &hints, DateTexts &dates,
                                           QByteArray &text, const PlistDict *properties)
{
    const qsizetype start = text.size();
    if (!properties || properties->isEmpty())
        return Slot::emptyCard(start);
    if (hints.size() != size_t(keys.size()))
        hints.assign(size_t(keys.size()), 0);
    QVarLengthArray<qint64, 4> dateSeconds;
    QVarLengthArray<qint64, 4> integers;
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const PlistValue *value = lookUp(*properties, keys.at(k), hints[size_t(k)]);
        if (!value)
            continue;
        if (const QByteArrayView utf8 = value->textUtf8(); !utf8.isEmpty() && isAsciiBytes(utf8)) {
            // Most texts: lowered as they are kept, without making a string of them.
            const qsizetype at = text.size();
            text.resize(at + utf8.size() + 1);
            char *out = text.data() + at;
            for (const char c : utf8)
                *out++ = char(asciiLower(uchar(c)));
            *out = '\0';
            continue;
        }
        QString valueText;
        if (value->isDate()) {
            // Kept as seconds unless its text could hold what no number's text does (a date
            // out of the years that the zone's spans give). A date that write() gives is made
            // of such characters only, and needs no string to tell: its local time is enough.
            const qint64 seconds = value->toDate().secondsSinceEpoch;
            DateTexts::LocalTime local;
            if (dates.localTime(seconds, &local)) {
                dateSeconds.append(seconds);
                continue;
            }
            valueText = dates.text(seconds);
            if (isNumberText(valueText)) {
                dateSeconds.append(seconds);
                continue;
            }
        } else if (value->isInteger() && !value->isLargeUnsigned()) {
            integers.append(value->toInteger());
            continue;
        } else {
            valueText = textOf(*value, dates);
        }
        if (isAsciiText(valueText)) {
            const qsizetype at = text.size();
            text.resize(at + valueText.size() + 1);
            char *out = text.data() + at;
            for (QChar c : valueText)
                *out++ = char(asciiLower(c.unicode()));
            *out = '\0';
        } else {
            text.append(TextMatcher::fold(valueText).toUtf8());
            text.append('\0');
        }
    }
    const qsizetype length = text.size() - start;
    quint32 lengthField = quint32(length);
    if (length >= qsizetype(Slot::longLength)) {
        const quint64 stored = quint64(length);
        text.insert(start, reinterpret_cast<const char *>(&stored), sizeof stored);
        lengthField = Slot::longLength;
    }
    const bool numbers = !dateSeconds.isEmpty() || !integers.isEmpty();
    if (numbers)
        appendNumbers(text, dateSeconds, integers);
    return Slot(start, lengthField, numbers, false);
}

SearchIndex::Slot SearchIndex::makeSlot(const RegisterCard &card)
{
    const qsizetype before = m_text.size();
    const Slot slot = appendEntry(m_keys, m_keyHints, m_dateTexts, m_text, card.propertyList());
    m_liveBytes += m_text.size() - before;
    return slot;
}

std::shared_ptr<SearchIndex::Snapshot> SearchIndex::takeSnapshot(const QStringList &keys, const QList<CardPtr> &cards)
{
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->keys = keys;
    snapshot->cards = cards;
    snapshot->properties.resize(size_t(cards.size()));
    for (qsizetype i = 0; i < cards.size(); ++i) {
        // A missing card or property list leaves an empty dictionary, which appendEntry marks as
        // an empty card, so the indexes still match.
        if (const PlistDict *properties = cards.at(i) ? cards.at(i)->propertyList() : nullptr)
            snapshot->properties[size_t(i)] = *properties;
    }
    return snapshot;
}

template<typename PropertiesAt>
SearchIndex::Part SearchIndex::makeEntries(const QStringList &keys, qsizetype begin, qsizetype end,
                                           const PropertiesAt &propertiesAt, bool background)
{
    Part part;
    DateTexts dates;
    std::vector<qsizetype> hints;
    part.entries.reserve(size_t(end - begin));
    // Room for what the texts will likely take, from the values' own sizes: growing a text of
    // megabytes by doubling would copy it, and parts made side by side would hold several
    // times their texts for a moment. No squeeze at the end either: a part is copied into
    // the index or the joined text, which are made to measure.
    qsizetype estimate = 0;
    for (qsizetype i = begin; i < end; ++i) {
        if (const PlistDict *properties = propertiesAt(i)) {
            for (qsizetype v = 0; v < properties->size(); ++v) {
                const PlistValue &value = properties->valueAt(v);
                estimate += (value.isString() ? value.textUtf8().size() : 8) + 2;
            }
        }
    }
    part.text.reserve(estimate + estimate / 8 + 64);
    for (qsizetype i = begin; i < end; ++i) {
        if (background && (i - begin) % cardsBetweenPauses == 0)
            stepAsideForForeground();
        part.entries.push_back(appendEntry(keys, hints, dates, part.text, propertiesAt(i)));
    }
    return part;
}

SearchIndex::Part SearchIndex::makePart(const Snapshot &snapshot, qsizetype begin, qsizetype end, bool background)
{
    return makeEntries(
        snapshot.keys, begin, end, [&snapshot](qsizetype i) { return &snapshot.properties[size_t(i)]; }, background);
}

void SearchIndex::appendPart(QByteArray &text, std::vector<Slot> &entries, const Part &part)
{
    const qsizetype base = text.size();
    text.append(part.text);
    for (const Slot slot : part.entries)
        entries.push_back(slot.movedBy(base));
}

void SearchIndex::appendParts(std::vector<Part> parts)
{
    if (m_slots.empty() && parts.size() == 1) {
        // One part to an empty index: taken over as it is, with no copy.
        m_text = std::move(parts.front().text);
        m_slots = std::move(parts.front().entries);
        m_liveBytes += m_text.size();
        return;
    }
    qsizetype bytes = 0;
    size_t entries = 0;
    for (const Part &part : parts) {
        bytes += part.text.size();
        entries += part.entries.size();
    }
    m_text.reserve(m_text.size() + bytes);
    m_slots.reserve(m_slots.size() + entries);
    for (Part &part : parts) {
        appendPart(m_text, m_slots, part);
        m_liveBytes += part.text.size();
        part = Part(); // each part goes as soon as it is copied
    }
}

// Needs only the keys and cards of the snapshot, as the build's worker may already have released
// the properties. m_changed and m_validBefore stay untouched, so the next sync still acts on them.
void SearchIndex::adopt(const Snapshot &snapshot, std::vector<Part> parts)
{
    m_cards.clear();
    m_slots.clear();
    m_text.clear();
    m_liveBytes = 0;
    m_keys = snapshot.keys;
    appendParts(std::move(parts));
    m_cards = snapshot.cards;
}

void SearchIndex::compactIfWasteful()
{
    const qsizetype total = m_text.size();
    if (total < (1 << 20) || total < 2 * m_liveBytes)
        return;
    QByteArray text;
    text.reserve(m_liveBytes);
    for (Slot &slot : m_slots) {
        const qsizetype at = text.size();
        text.append(m_text.constData() + slot.offset(), entryBytes(m_text.constData(), slot));
        slot = slot.movedBy(at - slot.offset());
    }
    m_text = std::move(text);
}

bool SearchIndex::sync(const QStringList &keys, const QList<CardPtr> &cards)
{
    bool unchanged = true;
    if (keys != m_keys) {
        clear();
        m_keys = keys;
        unchanged = false;
    }
    // Keep the entries of the front part that is still the same; make the rest anew.
    qsizetype same = 0;
    const qsizetype known = m_cards.size();
    if (m_cards.constData() == cards.constData() && known == cards.size()) {
        same = known;
    } else {
        const qsizetype limit = std::min(known, cards.size());
        while (same < limit && m_cards.at(same) == cards.at(same))
            ++same;
    }
    same = std::min(same, m_validBefore);
    m_validBefore = std::numeric_limits<qsizetype>::max();
    if (same != known || same != cards.size())
        unchanged = false;
    for (qsizetype i = same; i < known; ++i)
        m_liveBytes -= entryBytes(m_text.constData(), m_slots[size_t(i)]);
    m_slots.resize(size_t(same));
    if (!m_changed.isEmpty()) {
        for (qsizetype i = 0; i < same; ++i) {
            if (m_changed.contains(cards.at(i).get())) {
                m_liveBytes -= entryBytes(m_text.constData(), m_slots[size_t(i)]);
                m_slots[size_t(i)] = makeSlot(*cards.at(i));
                unchanged = false;
            }
        }
        m_changed.clear();
    }
    const qsizetype missing = cards.size() - same;
    const unsigned threads = threadsFor(m_threads);
    if (missing >= parallelFrom && threads > 1) {
        // The threads read the cards' properties in place: nothing changes them until they
        // are done, as this thread waits for them.
        std::vector<Part> parts(threads);
        runInParallel(threads, [&](size_t t) {
            const qsizetype begin = same + missing * qsizetype(t) / threads;
            const qsizetype end = same + missing * qsizetype(t + 1) / threads;
            parts[t] = makeEntries(
                m_keys, begin, end,
                [&cards](qsizetype i) {
                    const RegisterCard *card = cards.at(i).get();
                    return card ? card->propertyList() : nullptr;
                },
                false);
        });
        appendParts(std::move(parts));
    } else {
        m_slots.reserve(size_t(cards.size()));
        for (qsizetype i = same; i < cards.size(); ++i)
            m_slots.push_back(makeSlot(*cards.at(i)));
    }
    m_cards = cards;
    compactIfWasteful();
    return unchanged;
}

// --- Building on worker threads ------------------------------------------------------------

SearchIndexBuild::SearchIndexBuild(std::shared_ptr<SearchIndex::Snapshot> snapshot, unsigned threads,
                                   std::function<void()> finished)
    : m_snapshot(std::move(snapshot))
    , m_whenFinished(std::move(finished))
{
    const qsizetype count = m_snapshot->cards.size();
    const size_t parts = size_t((count + cardsPerPart - 1) / cardsPerPart);
    m_parts.resize(parts);
    m_made = std::make_unique<std::atomic<bool>[]>(parts);
    m_claimed = std::make_unique<std::atomic<bool>[]>(parts);
    m_joinedPart = std::make_unique<std::atomic<bool>[]>(parts);
    m_joinedEntriesAt.resize(parts);
    for (size_t i = 0; i < parts; ++i) {
        m_made[i].store(false, std::memory_order_relaxed);
        m_claimed[i].store(false, std::memory_order_relaxed);
        m_joinedPart[i].store(false, std::memory_order_relaxed);
    }
    m_worker = std::thread([this, threads] { run(threads); });
}

SearchIndexBuild::~SearchIndexBuild()
{
    m_cancel.store(true, std::memory_order_relaxed);
    {
        const std::lock_guard lock(m_mutex);
        // The worker waits for m_taken before it ends, so without this the join below would never
        // return if the parts were not taken.
        m_taken = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

void SearchIndexBuild::run(unsigned threads)
{
    const qsizetype parts = partCount();
    runInParallel(std::min<size_t>(threads, size_t(std::max<qsizetype>(parts, 1))), [this, parts](size_t) {
        for (qsizetype part = m_next.fetch_add(1); part < parts && !m_cancel.load(std::memory_order_relaxed);
             part = m_next.fetch_add(1)) {
            while (part >= partsAllowed.load(std::memory_order_relaxed) && !m_cancel.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (m_cancel.load(std::memory_order_relaxed))
                break;
            if (claimPart(part))
                publishPart(part, SearchIndex::makePart(*m_snapshot, partBegin(part), partEnd(part), true));
        }
    });
    // Parts that a search claimed are made on its thread; once they are in too, the parts are
    // joined here, so that the owner takes one text over instead of copying them on its thread.
    // Each part's own copy goes as soon as it is in the joined text and no search can still
    // be reading it: the texts are never held twice.
    for (qsizetype part = 0; part < parts && !m_cancel.load(std::memory_order_relaxed); ++part) {
        while (!m_made[size_t(part)].load(std::memory_order_acquire) && !m_cancel.load(std::memory_order_relaxed))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!m_cancel.load(std::memory_order_relaxed)) {
        qsizetype bytes = 0;
        size_t entries = 0;
        for (const SearchIndex::Part &part : m_parts) {
            bytes += part.text.size();
            entries += part.entries.size();
        }
        // Made whole at once, so that neither moves while searches read the parts joined so
        // far; its pages are touched only as the parts are copied in.
        m_joined.text.resize(bytes);
        m_joined.entries.resize(entries);
        char *text = m_joined.text.data();
        qsizetype textAt = 0;
        size_t entriesAt = 0;
        for (size_t p = 0; p < m_parts.size() && !m_cancel.load(std::memory_order_relaxed); ++p) {
            while (qsizetype(p) >= joinsAllowed.load(std::memory_order_relaxed)
                   && !m_cancel.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            stepAsideForForeground();
            SearchIndex::Part &part = m_parts[p];
            std::memcpy(text + textAt, part.text.constData(), size_t(part.text.size()));
            for (size_t e = 0; e < part.entries.size(); ++e)
                m_joined.entries[entriesAt + e] = part.entries[e].movedBy(textAt);
            m_joinedEntriesAt[p] = entriesAt;
            textAt += part.text.size();
            entriesAt += part.entries.size();
            // A search that begins from here on finds the part joined. One that began before
            // may hold the part's own copy: it goes once no search is running. (Both sides
            // order their steps fully, so that one of them sees the other's.)
            m_joinedPart[p].store(true, std::memory_order_seq_cst);
            while (foregroundScans.load(std::memory_order_seq_cst) > 0 && !m_cancel.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (m_cancel.load(std::memory_order_relaxed))
                break;
            // The allocator would keep the pages for a while: hand them back now, so that the
            // texts are not resident twice.
            Allocator::releasePages(part.text.constData(), part.text.constData() + part.text.size());
            part = SearchIndex::Part();
            partsJoined.fetch_add(1, std::memory_order_relaxed);
        }
    }
    {
        const std::lock_guard lock(m_mutex);
        m_finished.store(true, std::memory_order_release);
    }
    m_changed.notify_all();
    if (m_whenFinished && !m_cancel.load(std::memory_order_relaxed))
        m_whenFinished();
    // The copies of the properties and the parts are let go here rather than on the owner's
    // thread, where releasing a million of them would be felt; the owner has stopped reading
    // them by then.
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_taken; });
    lock.unlock();
    std::vector<PlistDict>().swap(m_snapshot->properties);
    std::vector<SearchIndex::Part>().swap(m_parts);
}

SearchIndexBuild::ForegroundScan::ForegroundScan()
{
    // Before any part is looked at (see madePart()).
    foregroundScans.fetch_add(1, std::memory_order_seq_cst);
}

SearchIndexBuild::ForegroundScan::~ForegroundScan()
{
    foregroundScans.fetch_sub(1, std::memory_order_relaxed);
}

void SearchIndexBuild::limitPartsForTesting(qsizetype parts)
{
    partsAllowed.store(parts, std::memory_order_relaxed);
}

void SearchIndexBuild::limitJoinsForTesting(qsizetype parts)
{
    joinsAllowed.store(parts, std::memory_order_relaxed);
}

qsizetype SearchIndexBuild::partsJoinedForTesting()
{
    return partsJoined.load(std::memory_order_relaxed);
}

void SearchIndexBuild::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_finished.load(std::memory_order_acquire); });
}

SearchIndexBuild::MadePart SearchIndexBuild::madePart(qsizetype part) const
{
    if (m_joinedPart[size_t(part)].load(std::memory_order_seq_cst))
        return {m_joined.text.constData(), m_joined.entries.data() + m_joinedEntriesAt[size_t(part)]};
    if (!m_made[size_t(part)].load(std::memory_order_acquire))
        return {};
    const SearchIndex::Part &made = m_parts[size_t(part)];
    return {made.text.constData(), made.entries.data()};
}

void SearchIndexBuild::publishPart(qsizetype part, SearchIndex::Part made)
{
    m_parts[size_t(part)] = std::move(made);
    m_made[size_t(part)].store(true, std::memory_order_release);
}

std::vector<SearchIndex::Part> SearchIndexBuild::takeParts()
{
    wait();
    std::vector<SearchIndex::Part> parts;
    parts.push_back(std::move(m_joined));
    {
        const std::lock_guard lock(m_mutex);
        m_taken = true;
    }
    m_changed.notify_all();
    return parts;
}

} // namespace registers
