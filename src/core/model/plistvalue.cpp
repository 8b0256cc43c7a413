#include "plistvalue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace registers {

namespace {
const QString emptyText;
const QByteArray emptyData;
const PlistArray emptyArray;
const PlistDict emptyDict;
constexpr qsizetype indexThreshold = 16;
} // namespace

PlistValue PlistValue::text(const QString &s)
{
    PlistValue v;
    v.m_value = s;
    return v;
}

PlistValue PlistValue::text(QString &&s)
{
    PlistValue v;
    v.m_value = std::move(s);
    return v;
}

PlistValue PlistValue::integer(qint64 i)
{
    PlistValue v;
    v.m_value = i;
    return v;
}

PlistValue PlistValue::unsignedInteger(quint64 u)
{
    if (u <= quint64(std::numeric_limits<qint64>::max()))
        return integer(qint64(u));
    PlistValue v;
    v.m_value = LargeUnsigned{u};
    return v;
}

PlistValue PlistValue::real(double d)
{
    PlistValue v;
    v.m_value = d;
    return v;
}

PlistValue PlistValue::boolean(bool b)
{
    PlistValue v;
    v.m_value = b;
    return v;
}

PlistValue PlistValue::date(PlistDate d)
{
    PlistValue v;
    v.m_value = d;
    return v;
}

PlistValue PlistValue::data(const QByteArray &bytes)
{
    PlistValue v;
    v.m_value = bytes;
    return v;
}

PlistValue PlistValue::data(QByteArray &&bytes)
{
    PlistValue v;
    v.m_value = std::move(bytes);
    return v;
}

PlistValue PlistValue::array(PlistArray items)
{
    PlistValue v;
    v.m_value = std::shared_ptr<const PlistArray>(std::make_shared<PlistArray>(std::move(items)));
    return v;
}

PlistValue PlistValue::dict(PlistDict entries)
{
    PlistValue v;
    v.m_value = std::shared_ptr<const PlistDict>(std::make_shared<PlistDict>(std::move(entries)));
    return v;
}

const QString &PlistValue::toText() const
{
    const auto *p = std::get_if<QString>(&m_value);
    return p ? *p : emptyText;
}

qint64 PlistValue::toInteger() const
{
    if (const auto *p = std::get_if<qint64>(&m_value))
        return *p;
    return isLargeUnsigned() ? std::numeric_limits<qint64>::max() : 0;
}

quint64 PlistValue::toUnsigned() const
{
    if (const auto *p = std::get_if<LargeUnsigned>(&m_value))
        return p->value;
    const auto *p = std::get_if<qint64>(&m_value);
    return p && *p > 0 ? quint64(*p) : 0;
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

double PlistValue::toReal() const
{
    const auto *p = std::get_if<double>(&m_value);
    return p ? *p : 0.0;
}

bool PlistValue::toBool() const
{
    const auto *p = std::get_if<bool>(&m_value);
    return p ? *p : false;
}

PlistDate PlistValue::toDate() const
{
    const auto *p = std::get_if<PlistDate>(&m_value);
    return p ? *p : PlistDate{};
}

const QByteArray &PlistValue::toData() const
{
    const auto *p = std::get_if<QByteArray>(&m_value);
    return p ? *p : emptyData;
}

const PlistArray &PlistValue::toArray() const
{
    const auto *p = std::get_if<std::shared_ptr<const PlistArray>>(&m_value);
    return p && *p ? **p : emptyArray;
}

const PlistDict &PlistValue::toDict() const
{
    const auto *p = std::get_if<std::shared_ptr<const PlistDict>>(&m_value);
    return p && *p ? **p : emptyDict;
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
        return toText() == other.toText();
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

PlistDict::PlistDict(const PlistDict &other)
    : m_keys(other.m_keys)
    , m_values(other.m_values)
{
}

PlistDict &PlistDict::operator=(const PlistDict &other)
{
    if (this != &other) {
        m_keys = other.m_keys;
        m_values = other.m_values;
        dropIndex();
    }
    return *this;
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
    if (!m_index) {
        m_index = std::make_unique<QHash<QString, qsizetype>>();
        m_index->reserve(n);
        // Earlier keys win, matching the linear search when a reader let a duplicate through.
        for (qsizetype i = n - 1; i >= 0; --i)
            m_index->insert(m_keys.at(i), i);
    }
    return m_index->value(key, -1);
}

const PlistValue *PlistDict::find(const QString &key) const
{
    const qsizetype i = indexOf(key);
    return i < 0 ? nullptr : &m_values.at(i);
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
        m_values[i] = value;
        return;
    }
    append(key, value);
}

void PlistDict::append(const QString &key, const PlistValue &value)
{
    if (m_index)
        m_index->insert(key, m_keys.size());
    m_keys.append(key);
    m_values.append(value);
}

void PlistDict::append(const QString &key, PlistValue &&value)
{
    if (m_index)
        m_index->insert(key, m_keys.size());
    m_keys.append(key);
    m_values.append(std::move(value));
}

bool PlistDict::remove(const QString &key)
{
    const qsizetype i = indexOf(key);
    if (i < 0)
        return false;
    m_keys.remove(i);
    m_values.remove(i);
    dropIndex();
    return true;
}

PlistDict PlistDict::withSharedKeys(const QList<QString> &keys, QList<PlistValue> &&values)
{
    PlistDict d;
    if (keys.size() != values.size()) { // a caller's mistake: keep the pairs there are
        const qsizetype n = std::min(keys.size(), values.size());
        for (qsizetype i = 0; i < n; ++i)
            d.append(keys.at(i), std::move(values[i]));
        return d;
    }
    d.m_keys = keys;
    d.m_values = std::move(values);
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
    if (m_index)
        m_index->insert(keys.at(n), n);
    m_keys = keys;
    m_values.append(value);
    return true;
}

void PlistDict::reserve(qsizetype n)
{
    m_keys.reserve(n);
    m_values.reserve(n);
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
        if (!v || !(*v == m_values.at(i)))
            return false;
    }
    return true;
}

} // namespace registers
