#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <QHash>
#include <QList>
#include <QString>

#include <QByteArrayView>

#include <atomic>
#include <memory>

namespace registers {

class PlistValue;
class PlistDict;
using PlistArray = QList<PlistValue>;

// The eight property-list kinds, plus None for "nothing" (the absent value).
enum class PlistType : quint8 { None, String, Integer, Real, Boolean, Date, Data, Array, Dictionary };

// A property-list date: whole seconds since 1970-01-01T00:00:00Z. The XML form carries no
// fractions, so neither do we.
struct PlistDate
{
    qint64 secondsSinceEpoch = 0;
    bool operator==(const PlistDate &) const = default;
    auto operator<=>(const PlistDate &) const = default;
    QDateTime toDateTime() const { return QDateTime::fromSecsSinceEpoch(secondsSinceEpoch, Qt::UTC); }
    static PlistDate fromDateTime(const QDateTime &dt) { return {dt.toSecsSinceEpoch()}; }
};

// An immutable property-list value in 16 bytes. Numbers, booleans and dates are held in
// place, and so is a text of at most 14 UTF-8 bytes; a longer text lies in a shared block of
// UTF-8 (a chunk that a thread fills with many such texts, or one of its own when large), and
// data, arrays and dictionaries are shared blocks too. Copies are cheap: a copy of a shared
// block takes a reference, and the block lives as long as any value holds it.
class PlistValue
{
public:
    PlistValue() noexcept = default;
    PlistValue(const PlistValue &other) noexcept;
    PlistValue(PlistValue &&other) noexcept;
    PlistValue &operator=(const PlistValue &other) noexcept;
    PlistValue &operator=(PlistValue &&other) noexcept;
    ~PlistValue() { release(); }

    static PlistValue text(const QString &s);
    // A text from bytes already known to be well-formed UTF-8 (a reader's); the text is kept
    // in that form without a round trip through UTF-16.
    static PlistValue textFromUtf8(QByteArrayView utf8);
    static PlistValue integer(qint64 i);
    // Integers above the signed range (up to 2^64-1, as other writers write them) keep their
    // digits; smaller ones give the plain integer, so that every number has one form.
    static PlistValue unsignedInteger(quint64 u);
    static PlistValue real(double d);
    static PlistValue boolean(bool b);
    static PlistValue date(PlistDate d);
    static PlistValue date(const QDateTime &dt) { return date(PlistDate::fromDateTime(dt)); }
    static PlistValue data(const QByteArray &bytes);
    static PlistValue array(PlistArray items);
    static PlistValue dict(PlistDict entries);

    PlistType type() const { return typeOf(m_tag); }
    bool isNone() const { return m_tag == Tag::None; }
    bool isString() const { return m_tag == Tag::ShortText || m_tag == Tag::LongText || m_tag == Tag::WideText; }
    bool isInteger() const { return m_tag == Tag::Integer || m_tag == Tag::LargeUnsigned; }
    bool isReal() const { return m_tag == Tag::Real; }
    bool isBoolean() const { return m_tag == Tag::Boolean; }
    bool isDate() const { return m_tag == Tag::Date; }
    bool isData() const { return m_tag == Tag::Data; }
    bool isArray() const { return m_tag == Tag::Array; }
    bool isDict() const { return m_tag == Tag::Dictionary; }
    // Integers and reals; booleans are not numbers here.
    bool isNumber() const { return isInteger() || isReal(); }

    // An integer above INT64_MAX; its value is toUnsigned().
    bool isLargeUnsigned() const { return m_tag == Tag::LargeUnsigned; }

    // Accessors answer an empty value of their kind when the value is of another kind.
    // The text is made on each call (a copy to keep, not a view into the value).
    QString toText() const;
    // The number of UTF-16 units of the text, without making it; 0 for other kinds.
    qsizetype textLength() const;
    // The UTF-8 bytes of a text as the value keeps them: a view into this value, valid while
    // it lives. Empty for a text kept in UTF-16 (one with a lone surrogate) and other kinds.
    QByteArrayView textUtf8() const { return utf8(); }
    // A large unsigned integer answers INT64_MAX, which keeps the order of the numbers.
    qint64 toInteger() const;
    // The value of a large unsigned integer or of a non-negative integer; 0 otherwise.
    quint64 toUnsigned() const;
    double toReal() const;
    bool toBool() const;
    PlistDate toDate() const;
    const QByteArray &toData() const;
    const PlistArray &toArray() const;
    const PlistDict &toDict() const;

    // The numeric value of an integer, real or boolean; 0 otherwise.
    double toDouble() const;
    // The integer value of an integer, real (truncated, clamped) or boolean; 0 otherwise.
    qint64 integerValue() const;

    // Same kind and same value; reals compare by bits so that NaN equals itself.
    bool operator==(const PlistValue &other) const;
    bool operator!=(const PlistValue &other) const { return !(*this == other); }

    // The decimal digits of an integer, with a minus sign when negative; empty for other kinds.
    QString integerText() const;

    // Orders integers and reals exactly (also integers beyond a double's precision); a NaN goes
    // after every other number and ties with another NaN. Values that are not numbers count as 0.
    static int compareNumbers(const PlistValue &a, const PlistValue &b);

    static const char *typeName(PlistType t);

private:
    // ShortText keeps its bytes in place; LongText is a stretch of a shared UTF-8 block; WideText
    // keeps a QString that UTF-8 cannot carry (a lone surrogate), so that every text reads back
    // as given.
    enum class Tag : quint8 {
        None,
        ShortText,
        LongText,
        WideText,
        Integer,
        LargeUnsigned,
        Real,
        Boolean,
        Date,
        Data,
        Array,
        Dictionary
    };
    static constexpr int kInlineBytes = 14;
    // The length byte of a short text that was a null QString (a text all the same).
    static constexpr quint8 kNullText = 0xff;
    struct Shared;
    struct Utf8Block;
    struct WideBlock;
    struct DataBlock;
    struct ArrayBlock;
    struct DictBlock;

    static PlistType typeOf(Tag t);
    // A chunk with room for `size` more bytes at *offset, with a reference for the caller.
    static Utf8Block *chunkFor(qsizetype size, qsizetype *offset);
    bool isShared() const { return m_tag == Tag::LongText || m_tag == Tag::WideText || m_tag >= Tag::Data; }
    Shared *shared() const;
    void setShared(Tag tag, Shared *block);
    void release() noexcept;
    // The UTF-8 bytes of a short or long text; empty for other kinds.
    QByteArrayView utf8() const;
    template<typename T>
    T word() const;
    template<typename T>
    void setWord(Tag tag, T v);

    alignas(8) unsigned char m_bytes[15] = {};
    Tag m_tag = Tag::None;
};

} // namespace registers

// No pointer into itself: lists may move values as bytes.
Q_DECLARE_TYPEINFO(registers::PlistValue, Q_RELOCATABLE_TYPE);

namespace registers {

// A dictionary from text key to value that keeps insertion order. Small dictionaries (cards)
// search linearly; large ones build a hash index on first lookup. The values lie in one block
// of the dictionary's own, after a 16-byte header: a million cards pay for no list header, no
// index pointer and no rounding beyond the allocator's size class. Copies share the block (and
// the key list) and a change copies it first when it is shared, so copies stay cheap.
class PlistDict
{
public:
    PlistDict() noexcept = default;
    PlistDict(const PlistDict &other) noexcept;
    PlistDict(PlistDict &&other) noexcept;
    PlistDict &operator=(const PlistDict &other) noexcept;
    PlistDict &operator=(PlistDict &&other) noexcept;
    ~PlistDict() { release(m_block); }

    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    const QString &keyAt(qsizetype i) const { return m_keys.at(i); }
    const PlistValue &valueAt(qsizetype i) const
    {
        Q_ASSERT(i >= 0 && i < size());
        return m_block->values()[i];
    }
    const QList<QString> &keys() const { return m_keys; }

    qsizetype indexOf(const QString &key) const;
    bool contains(const QString &key) const { return indexOf(key) >= 0; }
    // Nullptr when the key is missing.
    const PlistValue *find(const QString &key) const;
    // None when the key is missing.
    PlistValue value(const QString &key) const;

    // Replaces the value of an existing key in place, or appends the key.
    void insert(const QString &key, const PlistValue &value);
    // Appends without looking for the key; for readers that already know it is new.
    void append(const QString &key, const PlistValue &value);
    void append(const QString &key, PlistValue &&value);
    bool remove(const QString &key);
    void reserve(qsizetype n);
    // Gives back the room reserved beyond the entries, in the key list and value block that
    // this dictionary does not share with others (sharing them is cheaper than any copy).
    void squeeze();

    // A dictionary over a key list that others share (a reader's), with one value per key;
    // the keys must be distinct. The keys are not copied; the values move into the
    // dictionary's block, which keeps the room that the list had reserved.
    static PlistDict withSharedKeys(const QList<QString> &keys, QList<PlistValue> &&values);
    // When `keys` lists this dictionary's keys followed by `key` (known to be new), appends
    // the value under it, taking that list instead of copying its own. Answers whether it did.
    bool appendTakingKeys(const QList<QString> &keys, const QString &key, const PlistValue &value);

    // When the other dictionary lists the very same key strings in the same order, take its
    // key list, so that the two share one copy (cards read from a file mostly do). Answers
    // whether they now share it.
    bool shareKeysWith(const PlistDict &other);
    // Same, with a key list kept by a reader.
    bool shareKeysWith(const QList<QString> &keys);

    // Order-insensitive: two dictionaries are equal when they map the same keys to equal values.
    bool operator==(const PlistDict &other) const;

private:
    friend class RegisterCard;
    using Index = QHash<QString, qsizetype>;

    // The values, after a count of the dictionaries that share them. A dictionary large enough
    // for a hash index keeps a pointer to it after its values; a card's block has no room for it.
    struct Block
    {
        std::atomic<qint32> ref{1};
        qint32 size = 0;
        qint32 capacity = 0;
        qint32 unused = 0;

        PlistValue *values() { return reinterpret_cast<PlistValue *>(this + 1); }
        const PlistValue *values() const { return reinterpret_cast<const PlistValue *>(this + 1); }
        std::atomic<Index *> *indexSlot();
        static Block *make(qsizetype capacity);
        static void destroy(Block *b) noexcept;
    };

    // A card without a dictionary holds this block, which no dictionary that anyone else sees
    // holds: an empty dictionary has no block at all.
    struct Absent
    {
    };
    explicit PlistDict(Absent) noexcept;
    bool isAbsent() const { return m_block == &s_absent; }

    static void release(Block *b) noexcept
    {
        if (b && b->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            Block::destroy(b);
    }
    // The values to change in place: a block of this dictionary's own with room for at least
    // `room` values, copied from a shared block or moved from one too small.
    PlistValue *ownValues(qsizetype room);
    void moveTo(qsizetype capacity);
    void appendValue(PlistValue &&value);
    void dropIndex();

    static Block s_absent;
    QList<QString> m_keys;
    Block *m_block = nullptr;
};

} // namespace registers
