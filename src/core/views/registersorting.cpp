#include "views/registersorting.h"

#include "views/mergesort.h"
#include "model/cores.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace registers {

namespace {

// The kinds that compare among themselves; values of unlike kinds compare by their texts.
enum Kind : quint8 { Missing, Text, Number, Boolean, Date, Other };

Kind kindOf(const PlistValue *v)
{
    if (!v)
        return Missing;
    switch (v->type()) {
    case PlistType::None:
        return Missing;
    case PlistType::String:
        return Text;
    case PlistType::Integer:
    case PlistType::Real:
        return Number;
    case PlistType::Boolean:
        return Boolean;
    case PlistType::Date:
        return Date;
    default:
        return Other;
    }
}

constexpr quint32 kNoKey = 0xffffffffu;

// A hash of a text's value that equal texts share; the top bits pick a thread's share of the
// distinct texts, the low ones a slot in its table.
quint64 hashOfText(const PlistValue &v)
{
    const QByteArrayView bytes = v.textUtf8();
    quint64 h;
    if (bytes.isEmpty() && v.textLength() > 0) {
        const QString wide = v.toText(); // kept in UTF-16 (a lone surrogate): rare
        h = qHashBits(wide.constData(), size_t(wide.size()) * sizeof(QChar), 1);
    } else {
        h = qHashBits(bytes.data(), size_t(bytes.size()), 0);
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

quint64 bigEndianPrefix(const char *bytes, size_t length, size_t from)
{
    quint64 p = 0;
    for (size_t k = from; k < from + 8; ++k)
        p = (p << 8) | (k < length ? quint8(bytes[k]) : 0u);
    return p;
}

// An unsigned number whose order is the order of the reals: negatives below positives, -0 and
// +0 equal, every NaN above everything else.
quint64 orderOfReal(double d)
{
    if (std::isnan(d))
        return ~quint64(0);
    if (d == 0)
        d = 0; // -0 and +0 tie
    quint64 bits;
    std::memcpy(&bits, &d, sizeof bits);
    return (bits & (quint64(1) << 63)) ? ~bits : bits | (quint64(1) << 63);
}

} // namespace

// The values of every card under one rule's key, prepared once per sort: kinds, an unsigned
// order for numbers, booleans and dates, and collation keys for texts.
class PreparedColumn
{
public:
    struct Slot
    {
        // Numbers, booleans and dates as one unsigned order; exact for reals and for integers
        // within 2^53 (others need the exact comparison below when their orders tie).
        quint64 order = 0;
        quint64 prefix = 0;  // key bytes 0-7, big-endian, zero-padded
        quint64 prefix2 = 0; // key bytes 8-15
        quint32 keyOffset = kNoKey;
        quint32 keyLength = 0;
        quint8 kind = Missing;
    };

    QString key;
    std::vector<Slot> entries;
    std::vector<PlistValue> values;
    std::string arena;
    bool exactOrder = true;
    // A column of texts (and missing values) is kept as ranks instead: each distinct text is
    // collated once, the distinct texts are ordered by their keys, and each card holds the rank
    // of its text (equal keys, equal ranks; missing values rank after every text). The cards of
    // a register share few names, so this collates far fewer texts than one per card.
    bool ranked = false;
    std::vector<quint32> ranks; // of each card
    quint32 rankCount = 0;      // the ranks of texts; a missing value has this one
    std::vector<PlistValue> distinctValues;
    std::vector<quint64> distinctHashes;
    std::vector<size_t> distinctKeyEnds; // key i lies in arena from distinctKeyEnds[i - 1]
    // The list's positions ordered by this column alone, ascending, ties in list order, cut
    // into runs of ties: kept with the column once a header click made it, so that the next
    // click on the same column (descending, or ascending again) needs no comparisons.
    struct AscendingOrder
    {
        std::vector<quint32> positions;
        std::vector<quint32> tieEnds; // where each run of ties ends in positions
    };
    std::shared_ptr<const AscendingOrder> ascendingOrder;
    unsigned kindsPresent = 0;

private:
    mutable std::once_flag m_lookupMade;
    mutable std::vector<quint32> m_lookup;

public:
    // One kind (besides missing values) that orders without texts of unlike kinds.
    bool homogeneous() const { return (kindsPresent & (kindsPresent - 1)) == 0 && !(kindsPresent & (1u << Other)); }

    Q_ALWAYS_INLINE int compare(quint32 a, quint32 b) const
    {
        if (ranked)
            return ranks[a] < ranks[b] ? -1 : ranks[a] > ranks[b] ? 1 : 0;
        const Slot &x = entries[a];
        const Slot &y = entries[b];
        if (x.kind == Missing || y.kind == Missing)
            return x.kind == y.kind ? 0 : x.kind == Missing ? 1 : -1;
        if (x.kind == y.kind && x.kind != Text && x.kind != Other) {
            if (x.order != y.order)
                return x.order < y.order ? -1 : 1;
            return x.kind == Number && !exactOrder ? compareExactly(a, b) : 0;
        }
        if (x.prefix != y.prefix)
            return x.prefix < y.prefix ? -1 : 1;
        if (x.prefix2 != y.prefix2)
            return x.prefix2 < y.prefix2 ? -1 : 1;
        return compareKeyTails(x, y);
    }

    // Keys whose sixteen-byte prefixes are equal.
    Q_ALWAYS_INLINE int compareKeyTails(const Slot &x, const Slot &y) const
    {
        constexpr quint32 head = 16;
        const quint32 la = x.keyLength, lb = y.keyLength;
        // Keys hold no zero byte, so equal zero-padded prefixes of short keys mean equal keys.
        if (la <= head && lb <= head)
            return 0;
        const quint32 common = la < lb ? la : lb;
        const char *pa = arena.data() + x.keyOffset;
        const char *pb = arena.data() + y.keyOffset;
        quint32 i = head;
        for (; i + 8 <= common; i += 8) {
            const quint64 wa = load64(pa + i), wb = load64(pb + i);
            if (wa != wb)
                return wa < wb ? -1 : 1;
        }
        for (; i < common; ++i) {
            if (pa[i] != pb[i])
                return quint8(pa[i]) < quint8(pb[i]) ? -1 : 1;
        }
        return la < lb ? -1 : la > lb ? 1 : 0;
    }

    static quint64 load64(const char *p)
    {
        quint64 w;
        std::memcpy(&w, p, sizeof w);
        return qFromBigEndian(w);
    }

    int compareExactly(quint32 a, quint32 b) const
    {
        const PlistValue &x = values[a];
        const PlistValue &y = values[b];
        return PlistValue::compareNumbers(x, y);
    }

    // The key made for this very text, when the column holds it (for the next sort of a similar
    // list): the one table for lookups is made at the first question.
    bool findDistinctKey(const PlistValue &value, quint64 hash, std::string_view *keyOut) const
    {
        std::call_once(m_lookupMade, [this] {
            size_t capacity = 16;
            while (capacity < distinctValues.size() * 2)
                capacity *= 2;
            m_lookup.assign(capacity, kNoKey);
            for (quint32 d = 0; d < quint32(distinctValues.size()); ++d) {
                size_t at = size_t(distinctHashes[d]) & (capacity - 1);
                while (m_lookup[at] != kNoKey)
                    at = (at + 1) & (capacity - 1);
                m_lookup[at] = d;
            }
        });
        const size_t mask = m_lookup.size() - 1;
        for (size_t at = size_t(hash) & mask; m_lookup[at] != kNoKey; at = (at + 1) & mask) {
            const quint32 d = m_lookup[at];
            if (distinctHashes[d] == hash && distinctValues[d] == value) {
                const size_t begin = d == 0 ? 0 : distinctKeyEnds[d - 1];
                *keyOut = std::string_view(arena.data() + begin, distinctKeyEnds[d] - begin);
                return true;
            }
        }
        return false;
    }

    void setKey(quint32 i, const char *bytes, quint32 length)
    {
        Slot &s = entries[i];
        s.keyOffset = quint32(arena.size());
        s.keyLength = length;
        arena.append(bytes, length);
        quint64 p = 0, p2 = 0;
        for (quint32 k = 0; k < 8; ++k)
            p = (p << 8) | (k < length ? quint8(bytes[k]) : 0u);
        for (quint32 k = 8; k < 16; ++k)
            p2 = (p2 << 8) | (k < length ? quint8(bytes[k]) : 0u);
        s.prefix = p;
        s.prefix2 = p2;
    }
};

class SortHintData
{
public:
    QString localeName;
    std::vector<std::shared_ptr<const PreparedColumn>> columns;
    QList<CardPtr> cards; // the list the columns were prepared for

    // The position of a card in that list (the last one for a card held twice), kNoKey for a
    // card not in it. The table is made at the first question: most hints are never asked, and
    // making it for a million cards would cost a header click more than its sort.
    quint32 position(const RegisterCard *card) const
    {
        std::call_once(m_positionsMade, [this] { makePositions(); });
        const size_t mask = m_slots.size() - 1;
        for (size_t at = slotOf(card, mask);; at = (at + 1) & mask) {
            const Slot &slot = m_slots[at];
            if (slot.card == card)
                return slot.position;
            if (!slot.card)
                return kNoKey;
        }
    }

    const PreparedColumn *column(const QString &key) const
    {
        for (const auto &c : columns)
            if (c->key == key)
                return c.get();
        return nullptr;
    }

private:
    struct Slot
    {
        const RegisterCard *card = nullptr;
        quint32 position = kNoKey;
    };
    static size_t slotOf(const RegisterCard *card, size_t mask)
    {
        quint64 h = quint64(quintptr(card) >> 4) * quint64(0x9E3779B97F4A7C15ull);
        h ^= h >> 32;
        return size_t(h) & mask;
    }
    void makePositions() const
    {
        // Open addressing at most half full: a lookup is one or two reads.
        size_t capacity = 16;
        while (capacity < size_t(cards.size()) * 2)
            capacity *= 2;
        m_slots.assign(capacity, Slot());
        const size_t mask = capacity - 1;
        for (quint32 i = 0; i < quint32(cards.size()); ++i) {
            const RegisterCard *card = cards.at(i).get();
            if (!card)
                continue;
            size_t at = slotOf(card, mask);
            while (m_slots[at].card && m_slots[at].card != card)
                at = (at + 1) & mask;
            m_slots[at] = Slot{card, i};
        }
    }

    mutable std::once_flag m_positionsMade;
    mutable std::vector<Slot> m_slots;
};

class SortColumnCacheData
{
public:
    static constexpr size_t kColumns = 4; // each is about 10 MB for 100 000 cards

    QList<CardPtr> cards; // held, so that their storage cannot come back as another list
    QString localeName;
    std::vector<std::shared_ptr<PreparedColumn>> columns; // the most recently used first

    std::shared_ptr<PreparedColumn> find(const QString &key)
    {
        for (size_t i = 0; i < columns.size(); ++i) {
            if (columns[i]->key == key) {
                std::rotate(columns.begin(), columns.begin() + qsizetype(i), columns.begin() + qsizetype(i) + 1);
                return columns.front();
            }
        }
        return nullptr;
    }
    void keep(std::shared_ptr<PreparedColumn> column)
    {
        if (columns.size() == kColumns)
            columns.pop_back();
        columns.insert(columns.begin(), std::move(column));
    }
};

void SortColumnCache::dropKey(const QString &key)
{
    if (!m_data)
        return;
    std::erase_if(m_data->columns,
                  [&key](const std::shared_ptr<PreparedColumn> &column) { return column->key == key; });
}

bool SortColumnCache::holdsKey(const QString &key) const
{
    if (!m_data)
        return false;
    return std::any_of(m_data->columns.cbegin(), m_data->columns.cend(),
                       [&key](const std::shared_ptr<PreparedColumn> &column) { return column->key == key; });
}

class SortPreparation
{
public:
    static unsigned threadsFor(const RegisterSorting &sorting, size_t items)
    {
        constexpr size_t perThread = 8192;
        const unsigned threads = sorting.m_threads > 0 ? unsigned(sorting.m_threads) : usableCores();
        return std::max(1u, std::min<unsigned>({threads, 8u, unsigned(items / perThread) + 1u}));
    }

    static std::shared_ptr<PreparedColumn> prepare(const RegisterSorting &sorting, const QString &key,
                                                   const QList<CardPtr> &cards, const SortHintData *hint)
    {
        const quint32 n = quint32(cards.size());
        // Finding the values touches every card; the cards are split among threads, each
        // reading only its own (a large card's lookup table is made on its first lookup) and
        // telling its distinct texts apart while the card is at hand.
        const unsigned threads = threadsFor(sorting, n);
        std::vector<Stretch> stretches(threads);
        std::vector<quint32> local(n); // a card's distinct text in its stretch; kNoKey: missing
        runInParallel(threads, [&](size_t t) {
            Stretch &s = stretches[t];
            DistinctTable table;
            for (quint32 i = quint32(n * t / threads), end = quint32(n * (t + 1) / threads); i < end; ++i) {
                const RegisterCard *card = cards.at(i).get();
                const PlistValue *v = card ? card->findValue(key) : nullptr;
                const Kind k = kindOf(v);
                local[i] = kNoKey;
                if (k == Missing)
                    continue;
                s.kinds |= 1u << k;
                if (k != Text)
                    break; // not a column of texts: prepared card by card below
                const quint64 h = hashOfText(*v);
                local[i] = table.findOrAdd(h, *v, s.values, s.hashes);
            }
        });
        unsigned kinds = 0;
        for (const Stretch &s : stretches)
            kinds |= s.kinds;
        if ((kinds & ~(1u << Text)) == 0)
            return prepareRanked(sorting, key, stretches, local, kinds, hint ? hint->column(key) : nullptr);
        stretches = {};
        local = {};
        return prepareByCard(sorting, key, cards, hint);
    }

private:
    // Distinct texts by hash, open addressing at most half full; equal hashes compare values.
    struct DistinctTable
    {
        std::vector<quint32> cells = std::vector<quint32>(1024, kNoKey);

        quint32 findOrAdd(quint64 h, const PlistValue &v, std::vector<const PlistValue *> &values,
                          std::vector<quint64> &hashes)
        {
            const size_t mask = cells.size() - 1;
            size_t at = size_t(h) & mask;
            for (quint32 d; (d = cells[at]) != kNoKey; at = (at + 1) & mask)
                if (hashes[d] == h && *values[d] == v)
                    return d;
            const quint32 d = quint32(values.size());
            cells[at] = d;
            values.push_back(&v);
            hashes.push_back(h);
            if (values.size() * 2 > cells.size()) {
                std::vector<quint32> bigger(cells.size() * 2, kNoKey);
                const size_t m = bigger.size() - 1;
                for (quint32 e = 0; e < quint32(hashes.size()); ++e) {
                    size_t a = size_t(hashes[e]) & m;
                    while (bigger[a] != kNoKey)
                        a = (a + 1) & m;
                    bigger[a] = e;
                }
                cells.swap(bigger);
            }
            return d;
        }
    };

    // What one thread found in its stretch of the cards.
    struct Stretch
    {
        unsigned kinds = 0;
        std::vector<const PlistValue *> values; // its distinct texts
        std::vector<quint64> hashes;
        std::vector<quint32> global; // each one's place among the column's distinct texts
    };

    // A column of texts and missing values: the distinct texts are shared out among threads by
    // their hashes, each thread collating its own with a collator of its own.
    static std::shared_ptr<PreparedColumn> prepareRanked(const RegisterSorting &sorting, const QString &key,
                                                         std::vector<Stretch> &stretches,
                                                         const std::vector<quint32> &local, unsigned kinds,
                                                         const PreparedColumn *old)
    {
        if (old && !old->ranked)
            old = nullptr;
        const quint32 n = quint32(local.size());
        const unsigned threads = unsigned(stretches.size());
        auto col = std::make_shared<PreparedColumn>();
        col->key = key;
        col->ranked = true;
        col->kindsPresent = kinds;
        struct Share
        {
            std::vector<const PlistValue *> values;
            std::vector<quint64> hashes;
            std::string keys;
            std::vector<size_t> keyEnds;
        };
        const unsigned shares = threads;
        const auto shareOf = [shares](quint64 h) { return unsigned((h >> 40) % shares); };
        std::vector<Share> made(shares);
        for (Stretch &s : stretches)
            s.global.resize(s.values.size());
        runInParallel(shares, [&](size_t p) {
            std::optional<TextCollator> own;
            if (p != 0)
                own.emplace(sorting.m_collator);
            const TextCollator &collator = p == 0 ? sorting.m_collator : *own;
            Share &share = made[p];
            DistinctTable table;
            for (Stretch &s : stretches) {
                for (quint32 d = 0; d < quint32(s.values.size()); ++d) {
                    const quint64 h = s.hashes[d];
                    if (shareOf(h) != p)
                        continue;
                    const size_t before = share.values.size();
                    const quint32 g = table.findOrAdd(h, *s.values[d], share.values, share.hashes);
                    s.global[d] = g; // within the share for now
                    if (share.values.size() == before)
                        continue;
                    std::string_view kept;
                    if (old && old->findDistinctKey(*s.values[d], h, &kept))
                        share.keys.append(kept);
                    else
                        collator.appendSortKey(s.values[d]->toText(), share.keys);
                    share.keyEnds.push_back(share.keys.size());
                }
            }
        });
        // The distinct texts of all shares in one list, share after share.
        std::vector<quint32> base(shares + 1, 0);
        std::vector<size_t> keyBase(shares + 1, 0);
        for (unsigned p = 0; p < shares; ++p) {
            base[p + 1] = base[p] + quint32(made[p].values.size());
            keyBase[p + 1] = keyBase[p] + made[p].keys.size();
        }
        const quint32 distinct = base[shares];
        col->distinctValues.resize(distinct);
        col->distinctHashes.resize(distinct);
        col->distinctKeyEnds.resize(distinct);
        col->arena.resize(keyBase[shares]);
        struct Item
        {
            quint64 first;
            quint64 second;
            quint32 index;
            quint32 length;
        };
        std::vector<Item> items(distinct);
        runInParallel(shares, [&](size_t p) {
            const Share &share = made[p];
            if (!share.keys.empty())
                std::memcpy(col->arena.data() + keyBase[p], share.keys.data(), share.keys.size());
            size_t begin = 0;
            for (quint32 d = 0; d < quint32(share.values.size()); ++d) {
                const quint32 g = base[p] + d;
                col->distinctValues[g] = *share.values[d];
                col->distinctHashes[g] = share.hashes[d];
                col->distinctKeyEnds[g] = keyBase[p] + share.keyEnds[d];
                const char *k = share.keys.data() + begin;
                const size_t length = share.keyEnds[d] - begin;
                items[g] = Item{bigEndianPrefix(k, length, 0), bigEndianPrefix(k, length, 8), g,
                                quint32(std::min<size_t>(length, kNoKey))};
                begin = share.keyEnds[d];
            }
        });
        made = {};
        // Order the distinct texts by their keys; equal keys share a rank.
        const auto keyOf = [&](quint32 g) {
            const size_t begin = g == 0 ? 0 : col->distinctKeyEnds[g - 1];
            return std::string_view(col->arena.data() + begin, col->distinctKeyEnds[g] - begin);
        };
        const auto compareItems = [&](const Item &x, const Item &y) -> int {
            if (x.first != y.first)
                return x.first < y.first ? -1 : 1;
            if (x.second != y.second)
                return x.second < y.second ? -1 : 1;
            // Keys hold no zero byte, so equal zero-padded prefixes of short keys mean equal keys.
            if (x.length <= 16 && y.length <= 16)
                return 0;
            const int c = keyOf(x.index).compare(keyOf(y.index));
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        };
        parallelMergeSortIndexes(
            items, [&](const Item &x, const Item &y) { return compareItems(x, y) < 0; }, threads);
        std::vector<quint32> rankOf(distinct);
        quint32 rank = 0;
        for (quint32 k = 0; k < distinct; ++k) {
            if (k > 0 && compareItems(items[k - 1], items[k]) != 0)
                ++rank;
            rankOf[items[k].index] = rank;
        }
        col->rankCount = distinct == 0 ? 0 : rank + 1;
        items = {};
        col->ranks.resize(n);
        runInParallel(threads, [&](size_t t) {
            Stretch &s = stretches[t];
            for (quint32 d = 0; d < quint32(s.values.size()); ++d)
                s.global[d] = rankOf[base[shareOf(s.hashes[d])] + s.global[d]];
            for (quint32 i = quint32(n * t / threads), end = quint32(n * (t + 1) / threads); i < end; ++i)
                col->ranks[i] = local[i] == kNoKey ? col->rankCount : s.global[local[i]];
        });
        return col;
    }

    static std::shared_ptr<PreparedColumn> prepareByCard(const RegisterSorting &sorting, const QString &key,
                                                         const QList<CardPtr> &cards, const SortHintData *hint)
    {
        const quint32 n = quint32(cards.size());
        auto col = std::make_shared<PreparedColumn>();
        col->key = key;
        col->entries.resize(n);
        col->values.resize(n);
        for (quint32 i = 0; i < n; ++i) {
            const RegisterCard *card = cards.at(i).get();
            const PlistValue *v = card ? card->findValue(key) : nullptr;
            const Kind k = kindOf(v);
            PreparedColumn::Slot &slot = col->entries[i];
            slot.kind = k;
            if (k == Missing)
                continue;
            col->kindsPresent |= 1u << k;
            col->values[i] = *v;
            switch (k) {
            case Number:
                if (v->isInteger()) {
                    const qint64 x = v->toInteger();
                    constexpr qint64 exactLimit = qint64(1) << 53;
                    if (x > exactLimit || x < -exactLimit)
                        col->exactOrder = false;
                    slot.order = orderOfReal(v->toDouble());
                } else {
                    slot.order = orderOfReal(v->toReal());
                }
                break;
            case Boolean:
                slot.order = v->toBool() ? 1 : 0;
                break;
            case Date:
                slot.order = quint64(v->toDate().secondsSinceEpoch) ^ (quint64(1) << 63);
                break;
            default:
                break;
            }
        }
        // Only texts need keys, unless kinds are mixed or without an order of their own: then
        // every value is compared by its text.
        const bool mixed = !col->homogeneous();
        const PreparedColumn *old = hint ? hint->column(key) : nullptr;
        if (old && old->ranked)
            old = nullptr; // keeps no key per card
        std::vector<quint32> todo;
        std::vector<QString> texts; // texts of values that are not texts themselves
        for (quint32 i = 0; i < n; ++i) {
            const quint8 k = col->entries[i].kind;
            if (k == Missing || (k != Text && !mixed))
                continue;
            if (old) {
                const quint32 j = hint->position(cards.at(i).get());
                if (j != kNoKey && old->entries[j].keyOffset != kNoKey && old->values[j] == col->values[i]) {
                    col->setKey(i, old->arena.data() + old->entries[j].keyOffset, old->entries[j].keyLength);
                    continue;
                }
            }
            todo.push_back(i);
        }
        if (mixed) {
            texts.resize(n);
            for (quint32 i : todo)
                if (col->entries[i].kind != Text)
                    texts[i] = RegisterCard::stringForValue(col->values[i]);
        }
        // A value's text is made on request: hand out the text itself, never a view into it.
        auto textOf = [&](quint32 i) -> QString {
            return col->entries[i].kind == Text ? col->values[i].toText() : texts[i];
        };
        makeKeys(sorting, *col, todo, textOf);
        return col;
    }

private:
    template<typename TextOf>
    static void makeKeys(const RegisterSorting &sorting, PreparedColumn &col, const std::vector<quint32> &todo,
                         const TextOf &textOf)
    {
        constexpr size_t perThread = 8192;
        unsigned threads = sorting.m_threads > 0 ? unsigned(sorting.m_threads) : usableCores();
        if (threads == 0)
            threads = 1;
        threads = std::min<unsigned>({threads, 8u, unsigned(todo.size() / perThread) + 1u});
        struct Chunk
        {
            std::string arena;
            std::vector<quint32> lengths;
        };
        std::vector<Chunk> chunks(threads);
        auto work = [&](unsigned t, const TextCollator &collator) {
            const size_t lo = todo.size() * t / threads, hi = todo.size() * (t + 1) / threads;
            Chunk &c = chunks[t];
            c.arena.reserve((hi - lo) * 24);
            c.lengths.reserve(hi - lo);
            for (size_t k = lo; k < hi; ++k) {
                const size_t before = c.arena.size();
                collator.appendSortKey(textOf(todo[k]), c.arena);
                c.lengths.push_back(quint32(c.arena.size() - before));
            }
        };
        if (threads == 1) {
            work(0, sorting.m_collator);
        } else {
            runInParallel(threads, [&](size_t t) {
                if (t == 0) {
                    work(0, sorting.m_collator);
                    return;
                }
                const TextCollator own(sorting.m_collator); // one collator per thread
                work(unsigned(t), own);
            });
        }
        size_t total = col.arena.size();
        for (const Chunk &c : chunks)
            total += c.arena.size();
        col.arena.reserve(total);
        size_t k = 0;
        for (unsigned t = 0; t < threads; ++t) {
            const Chunk &c = chunks[t];
            size_t off = 0;
            for (quint32 len : c.lengths) {
                col.setKey(todo[k++], c.arena.data() + off, len);
                off += len;
            }
        }
    }
};

namespace {

// The positions of a ranked column in ascending order, ties in list order: a counting sort,
// each thread counting and placing its own stretch of the list (so ties stay in list order).
std::shared_ptr<const PreparedColumn::AscendingOrder> orderByRanks(const PreparedColumn &col, unsigned threads)
{
    const quint32 n = quint32(col.ranks.size());
    const size_t buckets = size_t(col.rankCount) + 1;
    // Each thread counts in its own row; the rows stay within 16 MB.
    threads = std::max(1u, std::min(threads, unsigned(n / 65536) + 1u));
    while (threads > 1 && threads * buckets > (size_t(1) << 22))
        --threads;
    std::vector<quint32> counts(threads * buckets, 0);
    const auto range = [&](size_t t) {
        return std::pair<quint32, quint32>(quint32(n * t / threads), quint32(n * (t + 1) / threads));
    };
    runInParallel(threads, [&](size_t t) {
        quint32 *row = counts.data() + t * buckets;
        const auto [lo, hi] = range(t);
        for (quint32 i = lo; i < hi; ++i)
            ++row[col.ranks[i]];
    });
    auto made = std::make_shared<PreparedColumn::AscendingOrder>();
    quint32 running = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const quint32 before = running;
        for (unsigned t = 0; t < threads; ++t) {
            quint32 &c = counts[t * buckets + b];
            const quint32 here = c;
            c = running;
            running += here;
        }
        if (running != before)
            made->tieEnds.push_back(running);
    }
    made->positions.resize(n);
    runInParallel(threads, [&](size_t t) {
        quint32 *row = counts.data() + t * buckets;
        const auto [lo, hi] = range(t);
        for (quint32 i = lo; i < hi; ++i)
            made->positions[row[col.ranks[i]]++] = i;
    });
    return made;
}

} // namespace

RegisterSorting::RegisterSorting()
    : RegisterSorting(QLocale())
{
}

RegisterSorting::RegisterSorting(const QLocale &collationLocale)
    : m_locale(collationLocale)
    , m_collator(collationLocale)
{
}

void RegisterSorting::setCollationLocale(const QLocale &locale)
{
    m_locale = locale;
    m_collator = TextCollator(locale);
}

void RegisterSorting::addKey(const QString &key, bool ascending)
{
    m_rules.removeIf([&](const SortingRule &r) { return r.key == key; });
    if (m_rules.capacity() < 10)
        m_rules.reserve(10);
    m_rules.append(SortingRule{key, ascending});
}

std::optional<SortingRule> RegisterSorting::mainRule() const
{
    if (m_rules.isEmpty())
        return std::nullopt;
    return m_rules.last();
}

int RegisterSorting::compareCard(const RegisterCard &a, const RegisterCard &b) const
{
    for (qsizetype r = m_rules.size() - 1; r >= 0; --r) {
        const SortingRule &rule = m_rules.at(r);
        const PlistValue *va = a.findValue(rule.key);
        const PlistValue *vb = b.findValue(rule.key);
        const Kind ka = kindOf(va), kb = kindOf(vb);
        int c = 0;
        if (ka == Missing || kb == Missing) {
            c = ka == kb ? 0 : ka == Missing ? 1 : -1;
        } else if (ka == kb && ka == Text) {
            c = m_collator.compare(va->toText(), vb->toText());
        } else if (ka == kb && ka == Number) {
            c = PlistValue::compareNumbers(*va, *vb);
        } else if (ka == kb && ka == Boolean) {
            c = int(va->toBool()) - int(vb->toBool());
        } else if (ka == kb && ka == Date) {
            const qint64 x = va->toDate().secondsSinceEpoch, y = vb->toDate().secondsSinceEpoch;
            c = x < y ? -1 : x > y ? 1 : 0;
        } else {
            c = m_collator.compare(RegisterCard::stringForValue(*va), RegisterCard::stringForValue(*vb));
        }
        if (c != 0)
            return rule.ascending ? c : -c;
    }
    return 0;
}

int RegisterSorting::compareCard(const CardPtr &a, const CardPtr &b) const
{
    static const RegisterCard empty;
    return compareCard(a ? *a : empty, b ? *b : empty);
}

QList<CardPtr> RegisterSorting::sortCards(const QList<CardPtr> &cards, const SortHint *hint) const
{
    return sortCards(cards, hint, nullptr);
}

QList<CardPtr> RegisterSorting::sortCards(const QList<CardPtr> &cards, const SortHint *hint, SortHint *hintOut) const
{
    return sortCards(cards, hint, hintOut, nullptr);
}

QList<CardPtr> RegisterSorting::sortCards(const QList<CardPtr> &cards, const SortHint *hint, SortHint *hintOut,
                                          SortColumnCache *cache) const
{
    if (cards.size() < 2 || m_rules.isEmpty() || cards.size() >= qsizetype(kNoKey)) {
        if (hintOut)
            *hintOut = SortHint();
        return cards;
    }
    const SortHintData *hintData =
        hint && hint->m_data && hint->m_data->localeName == m_locale.bcp47Name() ? hint->m_data.get() : nullptr;
    // Main rule first.
    std::vector<std::shared_ptr<PreparedColumn>> columns;
    std::vector<bool> ascending;
    SortColumnCacheData *cached = nullptr;
    if (cache) {
        std::shared_ptr<SortColumnCacheData> &data = cache->m_data;
        if (!data || data->cards.constData() != cards.constData() || data->cards.size() != cards.size()
            || data->localeName != m_locale.bcp47Name()) {
            data = std::make_shared<SortColumnCacheData>();
            data->cards = cards;
            data->localeName = m_locale.bcp47Name();
        }
        cached = data.get();
    }
    for (qsizetype r = m_rules.size() - 1; r >= 0; --r) {
        const QString &key = m_rules.at(r).key;
        std::shared_ptr<PreparedColumn> column = cached ? cached->find(key) : nullptr;
        if (!column) {
            column = SortPreparation::prepare(*this, key, cards, hintData);
            if (cached)
                cached->keep(column);
        }
        columns.push_back(std::move(column));
        ascending.push_back(m_rules.at(r).ascending);
    }
    // The main rule's order or key prefix travels with each index, so that most comparisons
    // read no other memory.
    struct Item
    {
        quint64 first;
        quint64 second;
        quint32 index;
        quint32 missing;
    };
    const PreparedColumn &main = *columns.front();
    const bool mainText = main.kindsPresent == (1u << Text);
    const bool fast = main.homogeneous();
    const quint32 n = quint32(cards.size());
    const auto itemAt = [&](quint32 i) {
        const PreparedColumn::Slot &slot = main.entries[i];
        return Item{mainText ? slot.prefix : slot.order, mainText ? slot.prefix2 : 0, i,
                    slot.kind == Missing ? 1u : 0u};
    };
    // The main rule alone, ascending.
    const auto compareMain = [&](const Item &x, const Item &y) -> int {
        if (!fast)
            return main.compare(x.index, y.index);
        if (x.missing | y.missing)
            return x.missing == y.missing ? 0 : x.missing ? 1 : -1;
        if (x.first != y.first)
            return x.first < y.first ? -1 : 1;
        if (x.second != y.second)
            return x.second < y.second ? -1 : 1;
        if (mainText)
            return main.compareKeyTails(main.entries[x.index], main.entries[y.index]);
        return main.exactOrder ? 0 : main.compare(x.index, y.index);
    };
    const size_t ruleCount = columns.size();
    // The comparisons only read the prepared columns, so pieces of the list sort on threads.
    const unsigned sortThreads = std::min(m_threads > 0 ? unsigned(m_threads) : usableCores(), 8u);
    const auto olderByIndex = [&](quint32 x, quint32 y) {
        for (size_t r = 1; r < ruleCount; ++r) {
            const int c = columns[r]->compare(x, y);
            if (c != 0)
                return ascending[r] ? c < 0 : c > 0;
        }
        return false;
    };
    std::vector<quint32> order(n);
    if (cached || main.ranked) {
        // A sort of the whole register: from the column's ascending order, the runs of ties
        // (each in register order) taken forwards or backwards, then each run put in the order
        // of the other rules. The same order as the stable sort by all the rules below.
        PreparedColumn &mainColumn = *columns.front();
        if (!mainColumn.ascendingOrder && mainColumn.ranked) {
            mainColumn.ascendingOrder = orderByRanks(mainColumn, sortThreads);
        } else if (!mainColumn.ascendingOrder) {
            std::vector<Item> items(n);
            for (quint32 i = 0; i < n; ++i)
                items[i] = itemAt(i);
            parallelMergeSortIndexes(
                items, [&](const Item &x, const Item &y) { return compareMain(x, y) < 0; }, sortThreads);
            auto made = std::make_shared<PreparedColumn::AscendingOrder>();
            made->positions.resize(n);
            for (quint32 i = 0; i < n; ++i) {
                made->positions[i] = items[i].index;
                if (i > 0 && compareMain(items[i - 1], items[i]) != 0)
                    made->tieEnds.push_back(i);
            }
            made->tieEnds.push_back(n);
            mainColumn.ascendingOrder = std::move(made);
        }
        const PreparedColumn::AscendingOrder &asc = *mainColumn.ascendingOrder;
        const size_t runs = asc.tieEnds.size();
        quint32 at = 0;
        for (size_t k = 0; k < runs; ++k) {
            const size_t run = ascending.front() ? k : runs - 1 - k;
            const quint32 begin = run == 0 ? 0 : asc.tieEnds[run - 1], end = asc.tieEnds[run];
            std::copy(asc.positions.begin() + begin, asc.positions.begin() + end, order.begin() + at);
            if (ruleCount > 1 && end - begin > 1)
                mergeSortIndexes(order.data() + at, end - begin, olderByIndex);
            at += end - begin;
        }
    } else {
        std::vector<Item> items(n);
        for (quint32 i = 0; i < n; ++i)
            items[i] = itemAt(i);
        const bool up = ascending.front();
        parallelMergeSortIndexes(
            items,
            [&](const Item &x, const Item &y) {
                const int c = compareMain(x, y);
                if (c != 0)
                    return up ? c < 0 : c > 0;
                return olderByIndex(x.index, y.index);
            },
            sortThreads);
        for (quint32 i = 0; i < n; ++i)
            order[i] = items[i].index;
    }
    // Copying a card into the list touches its reference count somewhere in memory: pieces of
    // the list are filled on threads, each asking for the cards a little ahead.
    QList<CardPtr> sorted(cards.size());
    CardPtr *out = sorted.data();
    const CardPtr *in = cards.constData();
    const auto fill = [&](size_t lo, size_t hi) {
        constexpr size_t ahead = 16;
        for (size_t i = lo; i < hi; ++i) {
#if defined(__GNUC__)
            // The reference counts sit just before a card made with make_shared.
            if (i + ahead < hi) {
                if (const RegisterCard *next = in[order[i + ahead]].get()) // a list may hold no card
                    __builtin_prefetch(reinterpret_cast<const char *>(next) - 16, 1);
            }
#endif
            out[i] = in[order[i]];
        }
    };
    const unsigned fillThreads = n >= 65536 ? std::min(sortThreads, 4u) : 1u;
    if (fillThreads > 1)
        runInParallel(fillThreads, [&](size_t t) { fill(n * t / fillThreads, n * (t + 1) / fillThreads); });
    else
        fill(0, n);
    if (hintOut) {
        auto data = std::make_shared<SortHintData>();
        data->localeName = m_locale.bcp47Name();
        data->cards = cards;
        for (auto &c : columns)
            data->columns.push_back(std::move(c));
        hintOut->m_data = std::move(data);
    }
    return sorted;
}

} // namespace registers
