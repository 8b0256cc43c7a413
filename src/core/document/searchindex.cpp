#include "searchindex.h"

#include "textmatcher.h"

#include "model/cores.h"

#include <chrono>

namespace registers {

namespace {

// Below this many entries to make, threads cost more than they save.
constexpr qsizetype parallelFrom = 32768;

std::atomic<qsizetype> partsAllowed{std::numeric_limits<qsizetype>::max()};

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
    m_validBefore = std::numeric_limits<qsizetype>::max();
}

unsigned SearchIndex::threadsFor(int wanted)
{
    const unsigned threads = wanted > 0 ? unsigned(wanted) : usableCores();
    return std::clamp(threads, 1u, 8u);
}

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

SearchIndex::Slot SearchIndex::appendEntry(const QStringList &keys, std::vector<qsizetype> &hints, DateTexts &dates,
                                           QByteArray &text, const PlistDict *properties)
{
    Slot slot;
    slot.offset = text.size();
    if (!properties || properties->isEmpty()) {
        slot.emptyCard = true;
        return slot;
    }
    if (hints.size() != size_t(keys.size()))
        hints.assign(size_t(keys.size()), 0);
    for (qsizetype k = 0; k < keys.size(); ++k) {
        const PlistValue *value = lookUp(*properties, keys.at(k), hints[size_t(k)]);
        if (!value)
            continue;
        const QString valueText = textOf(*value, dates);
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
    // A text past what a slot measures would take a card of gigabytes; it is searched up to there.
    constexpr qsizetype longest = std::numeric_limits<quint32>::max();
    if (text.size() - slot.offset > longest) {
        text.truncate(slot.offset + longest);
        text.back() = '\0';
    }
    slot.length = quint32(text.size() - slot.offset);
    return slot;
}

SearchIndex::Slot SearchIndex::makeSlot(const RegisterCard &card)
{
    const Slot slot = appendEntry(m_keys, m_keyHints, m_dateTexts, m_text, card.propertyList());
    m_liveBytes += slot.length;
    return slot;
}

std::shared_ptr<SearchIndex::Snapshot> SearchIndex::takeSnapshot(const QStringList &keys, const QList<CardPtr> &cards)
{
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->keys = keys;
    snapshot->cards = cards;
    snapshot->properties.resize(size_t(cards.size()));
    for (qsizetype i = 0; i < cards.size(); ++i) {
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
    part.text.reserve((end - begin) * 64);
    for (qsizetype i = begin; i < end; ++i) {
        if (background && (i - begin) % cardsBetweenPauses == 0)
            stepAsideForForeground();
        part.entries.push_back(appendEntry(keys, hints, dates, part.text, propertiesAt(i)));
    }
    part.text.squeeze();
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
    for (Slot slot : part.entries) {
        slot.offset += base;
        entries.push_back(slot);
    }
}

void SearchIndex::appendParts(std::vector<Part> parts)
{
    if (m_slots.empty() && parts.size() == 1) {
        // One part to an empty index: taken over as it is, with no copy.
        m_text = std::move(parts.front().text);
        m_slots = std::move(parts.front().entries);
        for (const Slot &slot : m_slots)
            m_liveBytes += slot.length;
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
        for (const Slot &slot : part.entries)
            m_liveBytes += slot.length;
        part = Part(); // each part goes as soon as it is copied
    }
}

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
        text.append(m_text.constData() + slot.offset, slot.length);
        slot.offset = at;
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
        m_liveBytes -= m_slots[size_t(i)].length;
    m_slots.resize(size_t(same));
    if (!m_changed.isEmpty()) {
        for (qsizetype i = 0; i < same; ++i) {
            if (m_changed.contains(cards.at(i).get())) {
                m_liveBytes -= m_slots[size_t(i)].length;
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
    for (size_t i = 0; i < parts; ++i) {
        m_made[i].store(false, std::memory_order_relaxed);
        m_claimed[i].store(false, std::memory_order_relaxed);
    }
    m_worker = std::thread([this, threads] { run(threads); });
}

SearchIndexBuild::~SearchIndexBuild()
{
    m_cancel.store(true, std::memory_order_relaxed);
    {
        const std::lock_guard lock(m_mutex);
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
    // The parts stay as they are until then: a search may be reading them.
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
        m_joined.text.reserve(bytes);
        m_joined.entries.reserve(entries);
        for (const SearchIndex::Part &part : m_parts) {
            stepAsideForForeground();
            SearchIndex::appendPart(m_joined.text, m_joined.entries, part);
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
    foregroundScans.fetch_add(1, std::memory_order_relaxed);
}

SearchIndexBuild::ForegroundScan::~ForegroundScan()
{
    foregroundScans.fetch_sub(1, std::memory_order_relaxed);
}

void SearchIndexBuild::limitPartsForTesting(qsizetype parts)
{
    partsAllowed.store(parts, std::memory_order_relaxed);
}

void SearchIndexBuild::wait()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_finished.load(std::memory_order_acquire); });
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
