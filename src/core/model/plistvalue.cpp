#include "plistvalue.h"

#include <QStringView>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace registers {

namespace {
const QByteArray emptyData;
const PlistArray emptyArray;
const PlistDict emptyDict;
constexpr qsizetype indexThreshold = 16;

QString decodeUtf8(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a byte-order mark at the start, but U+FEFF there is a character
    // of the text: keep every leading one.
    static constexpr QByteArrayView mark("\xEF\xBB\xBF");
    qsizetype marks = 0;
    while (bytes.startsWith(mark)) {
        bytes = bytes.sliced(3);
        ++marks;
    }
    QString text = QString::fromUtf8(bytes);
    if (marks)
        text.prepend(QString(marks, QChar(0xFEFF)));
    return text;
}

// UTF-16 units of well-formed UTF-8: one per byte that starts a character, two for each
// character beyond the basic plane.
qsizetype utf16Length(QByteArrayView bytes)
{
    qsizetype n = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        n += (b & 0xC0) != 0x80;
        n += b >= 0xF0;
    }
    return n;
}
} // namespace

// The reference count that every shared block starts with. A block is never changed after it
// is made, so sharing it between threads needs nothing more than the count.
struct PlistValue::Shared
{
    std::atomic<qint32> ref{1};
};

// A block of UTF-8 bytes after its count. A long text has one of its own, or shares a
// chunk with the other texts of its size that its thread made before it; either way the
// value keeps where its bytes are and how many, and the block lives while any value does.
struct PlistValue::Utf8Block : Shared
{
    const char *bytes() const { return reinterpret_cast<const char *>(this + 1); }
    char *bytes() { return reinterpret_cast<char *>(this + 1); }

    static Utf8Block *make(qsizetype capacity)
    {
        static_assert(sizeof(Utf8Block) == sizeof(Shared));
        void *memory = ::operator new(sizeof(Utf8Block) + size_t(capacity));
        return new (memory) Utf8Block;
    }
    static void destroy(Utf8Block *b)
    {
        b->~Utf8Block();
        ::operator delete(static_cast<void *>(b));
    }
    static void release(Utf8Block *b)
    {
        if (b && b->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(b);
    }
};

namespace {

// Texts up to this size go into shared chunks; a larger one gets a block of its own, so that
// a chunk never holds much more than its live texts when one long text survives in it.
constexpr qsizetype kChunkedText = 512;
// Offsets within a chunk fit the 16 bits that a value keeps for them.
constexpr qsizetype kChunkBytes = 16384 - 64;

} // namespace

struct PlistValue::WideBlock : Shared
{
    explicit WideBlock(const QString &s)
        : text(s)
    {
    }
    QString text;
};

struct PlistValue::DataBlock : Shared
{
    explicit DataBlock(const QByteArray &b)
        : bytes(b)
    {
    }
    QByteArray bytes;
};

struct PlistValue::ArrayBlock : Shared
{
    explicit ArrayBlock(PlistArray &&a)
        : items(std::move(a))
    {
    }
    PlistArray items;
};

struct PlistValue::DictBlock : Shared
{
    explicit DictBlock(PlistDict &&d)
        : entries(std::move(d))
    {
    }
    PlistDict entries;
};

static_assert(sizeof(PlistValue) == 16, "a value is two words");

template<typename T>
T PlistValue::word() const
{
    static_assert(sizeof(T) <= 8 && std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, m_bytes, sizeof v);
    return v;
}

template<typename T>
void PlistValue::setWord(Tag tag, T v)
{
    static_assert(sizeof(T) <= 8 && std::is_trivially_copyable_v<T>);
    std::memcpy(m_bytes, &v, sizeof v);
    m_tag = tag;
}

PlistValue::Shared *PlistValue::shared() const
{
    return isShared() ? word<Shared *>() : nullptr;
}

void PlistValue::setShared(Tag tag, Shared *block)
{
    setWord(tag, block);
}

void PlistValue::release() noexcept
{
    Shared *block = shared();
    if (!block || block->ref.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    switch (m_tag) {
    case Tag::LongText:
        Utf8Block::destroy(static_cast<Utf8Block *>(block));
        break;
    case Tag::WideText:
        delete static_cast<WideBlock *>(block);
        break;
    case Tag::Data:
        delete static_cast<DataBlock *>(block);
        break;
    case Tag::Array:
        delete static_cast<ArrayBlock *>(block);
        break;
    case Tag::Dictionary:
        delete static_cast<DictBlock *>(block);
        break;
    default:
        break;
    }
}

PlistValue::PlistValue(const PlistValue &other) noexcept
    : m_tag(other.m_tag)
{
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    if (Shared *block = shared())
        block->ref.fetch_add(1, std::memory_order_relaxed);
}

PlistValue::PlistValue(PlistValue &&other) noexcept
    : m_tag(other.m_tag)
{
    std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
    other.m_tag = Tag::None;
}

PlistValue &PlistValue::operator=(const PlistValue &other) noexcept
{
    if (this != &other) {
        PlistValue copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PlistValue &PlistValue::operator=(PlistValue &&other) noexcept
{
    if (this != &other) {
        release();
        std::memcpy(m_bytes, other.m_bytes, sizeof m_bytes);
        m_tag = other.m_tag;
        other.m_tag = Tag::None;
    }
    return *this;
}

PlistType PlistValue::typeOf(Tag t)
{
    switch (t) {
    case Tag::None:
        return PlistType::None;
    case Tag::ShortText:
    case Tag::LongText:
    case Tag::WideText:
        return PlistType::String;
    case Tag::Integer:
    case Tag::LargeUnsigned:
        return PlistType::Integer;
    case Tag::Real:
        return PlistType::Real;
    case Tag::Boolean:
        return PlistType::Boolean;
    case Tag::Date:
        return PlistType::Date;
    case Tag::Data:
        return PlistType::Data;
    case Tag::Array:
        return PlistType::Array;
    case Tag::Dictionary:
        return PlistType::Dictionary;
    }
    return PlistType::None;
}

PlistValue::Utf8Block *PlistValue::chunkFor(qsizetype size, qsizetype *offset)
{
    // The chunk that this thread's next short texts go into. It keeps one reference of its
    // own until it is full or the thread ends; every text in it holds another. Only this
    // thread writes into it, and only past the texts it has handed out.
    struct Current
    {
        Utf8Block *block = nullptr;
        qsizetype used = 0;
        ~Current() { Utf8Block::release(block); }
    };
    thread_local Current current;
    if (!current.block || current.used + size > kChunkBytes) {
        Utf8Block::release(current.block);
        current.block = Utf8Block::make(kChunkBytes);
        current.used = 0;
    }
    *offset = current.used;
    current.used += size;
    current.block->ref.fetch_add(1, std::memory_order_relaxed);
    return current.block;
}

PlistValue PlistValue::textFromUtf8(QByteArrayView utf8)
{
    PlistValue v;
    if (utf8.size() <= kInlineBytes) {
        if (!utf8.isEmpty())
            std::memcpy(v.m_bytes, utf8.data(), size_t(utf8.size()));
        v.m_bytes[kInlineBytes] = quint8(utf8.size());
        v.m_tag = Tag::ShortText;
    } else if (utf8.size() <= std::numeric_limits<qint32>::max()) {
        qsizetype offset = 0;
        Utf8Block *block = nullptr;
        if (utf8.size() <= kChunkedText) {
            block = chunkFor(utf8.size(), &offset);
        } else {
            block = Utf8Block::make(utf8.size());
        }
        std::memcpy(block->bytes() + offset, utf8.data(), size_t(utf8.size()));
        v.setShared(Tag::LongText, block);
        const auto size = qint32(utf8.size());
        const auto at = quint16(offset);
        std::memcpy(v.m_bytes + sizeof(Shared *), &size, sizeof size);
        std::memcpy(v.m_bytes + sizeof(Shared *) + sizeof size, &at, sizeof at);
    } else {
        // Beyond what a block counts: keep it as the QString it will be read as.
        v.setShared(Tag::WideText, new WideBlock(decodeUtf8(utf8)));
    }
    return v;
}

PlistValue PlistValue::text(const QString &s)
{
    if (s.isNull()) {
        PlistValue v;
        v.m_bytes[kInlineBytes] = kNullText;
        v.m_tag = Tag::ShortText;
        return v;
    }
    // A lone surrogate has no UTF-8 form: such a text keeps its UTF-16 units as they are.
    if (!QStringView(s).isValidUtf16()) {
        PlistValue v;
        v.setShared(Tag::WideText, new WideBlock(s));
        return v;
    }
    return textFromUtf8(s.toUtf8());
}

QByteArrayView PlistValue::utf8() const
{
    if (m_tag == Tag::ShortText) {
        const quint8 n = m_bytes[kInlineBytes];
        return n == kNullText ? QByteArrayView() : QByteArrayView(reinterpret_cast<const char *>(m_bytes), n);
    }
    if (m_tag == Tag::LongText) {
        const auto *b = static_cast<const Utf8Block *>(shared());
        qint32 size;
        quint16 at;
        std::memcpy(&size, m_bytes + sizeof(Shared *), sizeof size);
        std::memcpy(&at, m_bytes + sizeof(Shared *) + sizeof size, sizeof at);
        return QByteArrayView(b->bytes() + at, size);
    }
    return QByteArrayView();
}

QString PlistValue::toText() const
{
    switch (m_tag) {
    case Tag::ShortText:
        if (m_bytes[kInlineBytes] == kNullText)
            return QString();
        [[fallthrough]];
    case Tag::LongText: {
        const QByteArrayView bytes = utf8();
        // An empty text is still a text, told from "no value" by not being null.
        return bytes.isEmpty() ? QStringLiteral("") : decodeUtf8(bytes);
    }
    case Tag::WideText:
        return static_cast<const WideBlock *>(shared())->text;
    default:
        return QString();
    }
}

qsizetype PlistValue::textLength() const
{
    if (m_tag == Tag::WideText)
        return static_cast<const WideBlock *>(shared())->text.size();
    return utf16Length(utf8());
}

PlistValue PlistValue::integer(qint64 i)
{
    PlistValue v;
    v.setWord(Tag::Integer, i);
    return v;
}

PlistValue PlistValue::unsignedInteger(quint64 u)
{
    if (u <= quint64(std::numeric_limits<qint64>::max()))
        return integer(qint64(u));
    PlistValue v;
    v.setWord(Tag::LargeUnsigned, u);
    return v;
}

PlistValue PlistValue::real(double d)
{
    PlistValue v;
    v.setWord(Tag::Real, d);
    return v;
}

PlistValue PlistValue::boolean(bool b)
{
    PlistValue v;
    v.setWord(Tag::Boolean, b);
    return v;
}

PlistValue PlistValue::date(PlistDate d)
{
    PlistValue v;
    v.setWord(Tag::Date, d.secondsSinceEpoch);
    return v;
}

PlistValue PlistValue::data(const QByteArray &bytes)
{
    PlistValue v;
    v.setShared(Tag::Data, new DataBlock(bytes));
    return v;
}

PlistValue PlistValue::array(PlistArray items)
{
    PlistValue v;
    v.setShared(Tag::Array, new ArrayBlock(std::move(items)));
    return v;
}

PlistValue PlistValue::dict(PlistDict entries)
{
    // A value never changes: what a reader reserved for a dictionary's growth is not needed,
    // and across a million cards it would add up to a tenth of their memory.
    entries.squeeze();
    PlistValue v;
    v.setShared(Tag::Dictionary, new DictBlock(std::move(entries)));
    return v;
}

qint64 PlistValue::toInteger() const
{
    if (m_tag == Tag::Integer)
        return word<qint64>();
    return m_tag == Tag::LargeUnsigned ? std::numeric_limits<qint64>::max() : 0;
}

quint64 PlistValue::toUnsigned() const
{
    if (m_tag == Tag::LargeUnsigned)
        return word<quint64>();
    if (m_tag != Tag::Integer)
        return 0;
    const qint64 i = word<qint64>();
    return i > 0 ? quint64(i) : 0;
}

double PlistValue::toReal() const
{
    return m_tag == Tag::Real ? word<double>() : 0.0;
}

bool PlistValue::toBool() const
{
    return m_tag == Tag::Boolean ? word<bool>() : false;
}

PlistDate PlistValue::toDate() const
{
    return m_tag == Tag::Date ? PlistDate{word<qint64>()} : PlistDate{};
}

const QByteArray &PlistValue::toData() const
{
    return m_tag == Tag::Data ? static_cast<const DataBlock *>(shared())->bytes : emptyData;
}

const PlistArray &PlistValue::toArray() const
{
    return m_tag == Tag::Array ? static_cast<const ArrayBlock *>(shared())->items : emptyArray;
}

const PlistDict &PlistValue::toDict() const
{
    return m_tag == Tag::Dictionary ? static_cast<const DictBlock *>(shared())->entries : emptyDict;
}

QString PlistValue::integerText() const
{
    if (isLargeUnsigned())
        return QString::number(toUnsigned());
    return isInteger() ? QString::number(toInteger()) : QString();
}
int PlistValue::compareNumbers(const PlistValue &a, const PlistValue &b)
{
    // Every integer fits a 128-bit one; a real is compared with it through its whole part.
    using Wide = __int128;
    auto wide = [](const PlistValue &v) -> Wide {
        return v.isLargeUnsigned() ? Wide(v.toUnsigned()) : Wide(v.toInteger());
    };
    auto sign = [](auto x) { return x < 0 ? -1 : x > 0 ? 1 : 0; };
    const bool ai = !a.isReal(), bi = !b.isReal();
    if (ai && bi)
        return sign(wide(a) - wide(b));
    if (!ai && !bi) {
        const double x = a.toReal(), y = b.toReal();
        const bool xn = std::isnan(x), yn = std::isnan(y);
        if (xn || yn)
            return xn == yn ? 0 : xn ? 1 : -1;
        return x < y ? -1 : x > y ? 1 : 0;
    }
    // One integer i and one real r: answer for (i, r), then turn it round when needed.
    const Wide i = wide(ai ? a : b);
    const double r = ai ? b.toReal() : a.toReal();
    int c;
    if (std::isnan(r) || r >= 18446744073709551616.0)
        c = -1;
    else if (r < -9223372036854775808.0)
        c = 1;
    else {
        const double whole = std::floor(r);
        const Wide w = Wide(whole);
        c = i != w ? sign(i - w) : (r > whole ? -1 : 0);
    }
    return ai ? c : -c;
}

double PlistValue::toDouble() const
{
    switch (type()) {
    case PlistType::Integer:
        return isLargeUnsigned() ? double(toUnsigned()) : double(toInteger());
    case PlistType::Real:
        return toReal();
    case PlistType::Boolean:
        return toBool() ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

qint64 PlistValue::integerValue() const
{
    switch (type()) {
    case PlistType::Integer:
        return toInteger();
    case PlistType::Real: {
        const double d = toReal();
        if (std::isnan(d))
            return 0;
        // Clamp before converting: converting an out-of-range double is undefined.
        if (d >= 9.2233720368547758e18)
            return std::numeric_limits<qint64>::max();
        if (d <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(d);
    }
    case PlistType::Boolean:
        return toBool() ? 1 : 0;
    default:
        return 0;
    }
}

bool PlistValue::operator==(const PlistValue &other) const
{
    if (type() != other.type())
        return false;
    switch (type()) {
    case PlistType::None:
        return true;
    case PlistType::String:
        // Every valid text has one UTF-8 form, and only the invalid ones are kept wide.
        if (m_tag == Tag::WideText || other.m_tag == Tag::WideText)
            return m_tag == other.m_tag
                && static_cast<const WideBlock *>(shared())->text
                == static_cast<const WideBlock *>(other.shared())->text;
        return utf8() == other.utf8();
    case PlistType::Integer:
        return toInteger() == other.toInteger() && toUnsigned() == other.toUnsigned();
    case PlistType::Real: {
        const double a = toReal(), b = other.toReal();
        // The same bits (a NaN read twice) or the same number (0 and -0): both are equal here.
        return std::memcmp(&a, &b, sizeof a) == 0 || a == b; // NOLINT(bugprone-suspicious-memory-comparison)
    }
    case PlistType::Boolean:
        return toBool() == other.toBool();
    case PlistType::Date:
        return toDate() == other.toDate();
    case PlistType::Data:
        return toData() == other.toData();
    case PlistType::Array:
        return toArray() == other.toArray();
    case PlistType::Dictionary:
        return toDict() == other.toDict();
    }
    return false;
}

const char *PlistValue::typeName(PlistType t)
{
    switch (t) {
    case PlistType::None:
        return "nothing";
    case PlistType::String:
        return "string";
    case PlistType::Integer:
        return "integer";
    case PlistType::Real:
        return "real";
    case PlistType::Boolean:
        return "boolean";
    case PlistType::Date:
        return "date";
    case PlistType::Data:
        return "data";
    case PlistType::Array:
        return "array";
    case PlistType::Dictionary:
        return "dict";
    }
    return "unknown";
}

static_assert(sizeof(PlistDict) == 32, "a card's dictionary is a key list and a block pointer");

constinit PlistDict::Block PlistDict::s_absent;

std::atomic<PlistDict::Index *> *PlistDict::Block::indexSlot()
{
    return capacity > indexThreshold ? reinterpret_cast<std::atomic<Index *> *>(values() + capacity) : nullptr;
}

PlistDict::Block *PlistDict::Block::make(qsizetype capacity)
{
    static_assert(sizeof(Block) == 16 && alignof(Block) <= alignof(PlistValue),
                  "values follow the header without padding");
    if (capacity < 0 || capacity > std::numeric_limits<qint32>::max() / qsizetype(sizeof(PlistValue)))
        throw std::bad_alloc();
    const bool indexed = capacity > indexThreshold;
    const size_t bytes =
        sizeof(Block) + sizeof(PlistValue) * size_t(capacity) + (indexed ? sizeof(std::atomic<Index *>) : 0);
    Block *b = new (::operator new(bytes)) Block;
    b->capacity = qint32(capacity);
    if (indexed)
        new (b->indexSlot()) std::atomic<Index *>(nullptr);
    return b;
}

void PlistDict::Block::destroy(Block *b) noexcept
{
    std::destroy_n(b->values(), b->size);
    if (std::atomic<Index *> *slot = b->indexSlot())
        delete slot->load(std::memory_order_acquire);
    b->~Block();
    ::operator delete(static_cast<void *>(b));
}

PlistDict::PlistDict(Absent) noexcept
    : m_block(&s_absent)
{
    // The static block keeps a reference of its own, so it is never freed.
    s_absent.ref.fetch_add(1, std::memory_order_relaxed);
}

PlistDict::PlistDict(const PlistDict &other) noexcept
    : m_keys(other.m_keys)
    , m_block(other.m_block)
{
    if (m_block)
        m_block->ref.fetch_add(1, std::memory_order_relaxed);
}

PlistDict::PlistDict(PlistDict &&other) noexcept
    : m_keys(std::move(other.m_keys))
    , m_block(std::exchange(other.m_block, nullptr))
{
}

PlistDict &PlistDict::operator=(const PlistDict &other) noexcept
{
    if (this != &other) {
        PlistDict copy(other);
        *this = std::move(copy);
    }
    return *this;
}

PlistDict &PlistDict::operator=(PlistDict &&other) noexcept
{
    if (this != &other) {
        m_keys = std::move(other.m_keys);
        release(std::exchange(m_block, std::exchange(other.m_block, nullptr)));
    }
    return *this;
}

void PlistDict::moveTo(qsizetype capacity)
{
    Block *old = m_block;
    const qsizetype n = old ? old->size : 0;
    Q_ASSERT(capacity >= n);
    Block *b = Block::make(capacity);
    if (n && old->ref.load(std::memory_order_acquire) == 1) {
        // Values hold no pointer into themselves: they move as bytes.
        std::memcpy(static_cast<void *>(b->values()), old->values(), sizeof(PlistValue) * size_t(n));
        old->size = 0;
    } else {
        std::uninitialized_copy_n(old ? old->values() : nullptr, n, b->values());
    }
    b->size = qint32(n);
    m_block = b;
    // The index (if any) stays with the old block: the new one builds its own when asked.
    release(old);
}

PlistValue *PlistDict::ownValues(qsizetype room)
{
    if (!m_block || m_block->ref.load(std::memory_order_acquire) != 1 || m_block->capacity < room)
        moveTo(std::max<qsizetype>(room, m_block ? m_block->size : 0));
    return m_block->values();
}

void PlistDict::appendValue(PlistValue &&value)
{
    const qsizetype n = m_block ? m_block->size : 0;
    if (!m_block || m_block->ref.load(std::memory_order_acquire) != 1 || m_block->capacity == n) {
        const qsizetype grown = m_block && m_block->capacity == n ? n + std::max<qsizetype>(n / 2, 1) : n + 1;
        moveTo(grown);
    }
    new (m_block->values() + n) PlistValue(std::move(value));
    ++m_block->size;
}

void PlistDict::dropIndex()
{
    if (std::atomic<Index *> *slot = m_block ? m_block->indexSlot() : nullptr)
        delete slot->exchange(nullptr, std::memory_order_acq_rel);
}

qsizetype PlistDict::indexOf(const QString &key) const
{
    const qsizetype n = m_keys.size();
    if (n <= indexThreshold) {
        for (qsizetype i = 0; i < n; ++i) {
            if (m_keys.at(i) == key)
                return i;
        }
        return -1;
    }
    // Dictionaries that share the block share its index; two threads that look up at once
    // may both build one, and the first to store it wins.
    std::atomic<Index *> *slot = m_block->indexSlot();
    Index *index = slot->load(std::memory_order_acquire);
    if (!index) {
        auto made = std::make_unique<Index>();
        made->reserve(n);
        // Earlier keys win, matching the linear search when a reader let a duplicate through.
        for (qsizetype i = n - 1; i >= 0; --i)
            made->insert(m_keys.at(i), i);
        if (slot->compare_exchange_strong(index, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
            index = made.release();
    }
    return index->value(key, -1);
}

const PlistValue *PlistDict::find(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &m_block->values()[i];
}

PlistValue PlistDict::value(const QString &key) const
{
    const PlistValue *v = find(key);
    return v ? *v : PlistValue();
}

void PlistDict::insert(const QString &key, const PlistValue &value)
{
    const qsizetype i = indexOf(key);
    if (i >= 0) {
        PlistValue copy(value); // it may lie in a block that others share and may free once we leave it
        ownValues(size())[i] = std::move(copy);
        return;
    }
    append(key, value);
}

void PlistDict::append(const QString &key, const PlistValue &value)
{
    append(key, PlistValue(value));
}

void PlistDict::append(const QString &key, PlistValue &&value)
{
    const qsizetype n = m_keys.size();
    appendValue(std::move(value));
    if (std::atomic<Index *> *slot = m_block->indexSlot()) {
        if (Index *index = slot->load(std::memory_order_relaxed))
            index->insert(key, n);
    }
    m_keys.append(key);
}

bool PlistDict::remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    PlistValue *values = ownValues(size());
    dropIndex();
    const qsizetype n = m_block->size;
    values[i].~PlistValue();
    std::memmove(static_cast<void *>(values + i), values + i + 1, sizeof(PlistValue) * size_t(n - i - 1));
    --m_block->size;
    m_keys.remove(i);
    return true;
}

PlistDict PlistDict::withSharedKeys(const QList<QString> &keys, QList<PlistValue> &&values)
{
    PlistDict d;
    QList<PlistValue> taken = std::move(values);
    if (keys.size() != taken.size()) { // a caller's mistake: keep the pairs there are
        const qsizetype n = std::min(keys.size(), taken.size());
        for (qsizetype i = 0; i < n; ++i)
            d.append(keys.at(i), std::move(taken[i]));
        return d;
    }
    if (taken.isEmpty())
        return d;
    d.m_block = Block::make(taken.capacity());
    std::uninitialized_move(taken.begin(), taken.end(), d.m_block->values());
    d.m_block->size = qint32(taken.size());
    d.m_keys = keys;
    return d;
}

bool PlistDict::appendTakingKeys(const QList<QString> &keys, const QString &key, const PlistValue &value)
{
    const qsizetype n = m_keys.size();
    if (keys.size() != n + 1 || keys.at(n) != key)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        const QString &a = keys.at(i), &b = m_keys.at(i);
        if (a.constData() != b.constData() && a != b)
            return false;
    }
    appendValue(PlistValue(value));
    if (std::atomic<Index *> *slot = m_block->indexSlot()) {
        if (Index *index = slot->load(std::memory_order_relaxed))
            index->insert(keys.at(n), n);
    }
    m_keys = keys;
    return true;
}

void PlistDict::reserve(qsizetype n)
{
    m_keys.reserve(n);
    if (n > 0)
        ownValues(n);
}

void PlistDict::squeeze()
{
    if (m_block && m_block->ref.load(std::memory_order_acquire) == 1 && m_block->capacity > m_block->size) {
        if (m_block->size == 0)
            release(std::exchange(m_block, nullptr));
        else
            moveTo(m_block->size);
    }
    if (m_keys.isDetached() && m_keys.capacity() > m_keys.size())
        m_keys.squeeze();
}

bool PlistDict::shareKeysWith(const PlistDict &other)
{
    return shareKeysWith(other.m_keys);
}

bool PlistDict::shareKeysWith(const QList<QString> &keys)
{
    if (keys.size() != m_keys.size())
        return false;
    if (keys.constData() == m_keys.constData())
        return true;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        // Same string data, or equal texts: either way the lists say the same.
        const QString &a = keys.at(i), &b = m_keys.at(i);
        if (a.constData() != b.constData() && a != b)
            return false;
    }
    m_keys = keys;
    return true;
}

bool PlistDict::operator==(const PlistDict &other) const
{
    if (size() != other.size())
        return false;
    for (qsizetype i = 0; i < size(); ++i) {
        const PlistValue *v = other.find(m_keys.at(i));
        if (!v || !(*v == valueAt(i)))
            return false;
    }
    return true;
}

} // namespace registers
