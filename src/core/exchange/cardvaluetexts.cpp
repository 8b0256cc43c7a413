#include "cardvaluetexts.h"

#include <QHash>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace registers {

namespace {

// Layouts remembered at once: cards of one register come in a few patterns of keys.
constexpr size_t kRememberedLayouts = 8;
// Dictionaries up to this size are searched key by key.
constexpr qsizetype kLinearKeys = 16;

} // namespace

ColumnValues::ColumnValues(const QStringList &keys)
    : m_keys(keys)
    , m_values(size_t(keys.size()), nullptr)
{
}

const ColumnValues::Layout &ColumnValues::layoutFor(const PlistDict &properties)
{
    const QList<QString> &keys = properties.keys();
    for (auto it = m_layouts.begin(); it != m_layouts.end(); ++it) {
        if (it->keys.constData() != keys.constData() || it->keys.size() != keys.size())
            continue;
        if (it != m_layouts.begin())
            std::rotate(m_layouts.begin(), it, it + 1);
        return m_layouts.front();
    }
    // A key list of its own but with the same keys as the last one: same positions, and the
    // list is not kept (it may be one per card).
    if (!m_layouts.empty() && m_layouts.front().keys == keys)
        return m_layouts.front();
    // Found here rather than through the dictionary, whose own index is made on first use and so
    // may not be asked for by two threads at once. As there, the first of repeated keys counts.
    Layout layout{keys, {}};
    layout.positions.reserve(size_t(m_keys.size()));
    if (keys.size() <= kLinearKeys) {
        for (const QString &key : m_keys)
            layout.positions.push_back(keys.indexOf(key));
    } else {
        QHash<QString, qsizetype> index;
        index.reserve(keys.size());
        for (qsizetype i = keys.size() - 1; i >= 0; --i)
            index.insert(keys.at(i), i);
        for (const QString &key : m_keys)
            layout.positions.push_back(index.value(key, -1));
    }
    if (m_layouts.size() == kRememberedLayouts)
        m_layouts.pop_back();
    m_layouts.insert(m_layouts.begin(), std::move(layout));
    return m_layouts.front();
}

const PlistValue *const *ColumnValues::values(const RegisterCard *card)
{
    const PlistDict *properties = card ? card->propertyList() : nullptr;
    if (!properties || properties->isEmpty()) {
        std::fill(m_values.begin(), m_values.end(), nullptr);
        return m_values.data();
    }
    const Layout &layout = layoutFor(*properties);
    for (size_t i = 0; i < m_values.size(); ++i) {
        const qsizetype at = layout.positions[i];
        m_values[i] = at < 0 ? nullptr : &properties->valueAt(at);
    }
    return m_values.data();
}

void CardValueTexts::textsOf(const CardPtr &card, std::vector<QString> *texts)
{
    const PlistValue *const *values = m_columns.values(card.get());
    texts->resize(size_t(m_columns.columnCount()));
    for (size_t i = 0; i < texts->size(); ++i)
        (*texts)[i] = values[i] ? RegisterCard::stringForValue(*values[i]) : QString();
}

qsizetype ScalarTexts::writeReal(double d, char *out)
{
    // The shortest digits that read back as d, then the form QString::number() picks for them:
    // plain decimal digits unless the exponent form is shorter.
    char scientific[kRoom];
    const std::to_chars_result r = std::to_chars(scientific, scientific + kRoom, d, std::chars_format::scientific);
    const char *p = scientific;
    char *o = out;
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    char digits[32];
    int count = 0;
    for (; p < r.ptr && *p != 'e'; ++p) {
        if (*p != '.')
            digits[count++] = *p;
    }
    int exponent = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponent);
    const int point = exponent + 1; // digits[0] stands just before the decimal point moved by this much
    const int exponentDigits = std::abs(exponent) >= 100 ? 3 : 2;
    const int scientificLength = count + (count > 1 ? 1 : 0) + 2 + exponentDigits;
    const int decimalLength = point <= 0 ? 2 - point + count : std::max(count, point) + (count > point ? 1 : 0);
    if (decimalLength <= scientificLength) {
        if (point <= 0) {
            *o++ = '0';
            *o++ = '.';
            o = std::fill_n(o, -point, '0');
            o = std::copy_n(digits, count, o);
        } else {
            for (int i = 0; i < std::max(count, point); ++i) {
                if (i == point)
                    *o++ = '.';
                *o++ = i < count ? digits[i] : '0';
            }
        }
    } else {
        *o++ = digits[0];
        if (count > 1) {
            *o++ = '.';
            o = std::copy_n(digits + 1, count - 1, o);
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        if (magnitude < 10)
            *o++ = '0';
        o = std::to_chars(o, out + kRoom, magnitude).ptr;
    }
    return o - out;
}

qsizetype ScalarTexts::write(const PlistValue &value, char *out)
{
    switch (value.type()) {
    case PlistType::Integer: {
        const std::to_chars_result r = value.isLargeUnsigned() ? std::to_chars(out, out + kRoom, value.toUnsigned())
                                                               : std::to_chars(out, out + kRoom, value.toInteger());
        return r.ptr - out;
    }
    case PlistType::Real: {
        const double d = value.toReal();
        return std::isfinite(d) ? writeReal(d, out) : -1;
    }
    case PlistType::Boolean:
        *out = value.toBool() ? '1' : '0';
        return 1;
    case PlistType::Date: {
        const qint64 seconds = value.toDate().secondsSinceEpoch;
        if (m_lastDateText.isEmpty() || seconds != m_lastDate) {
            const QString text = RegisterCard::dateDescription(value.toDate());
            // Made through QDateTime outside the years 1000 to 9999: kept to what is known to be ASCII.
            if (text.size() > kRoom
                || std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() >= 0x80; }))
                return -1;
            m_lastDateText = text.toLatin1();
            m_lastDate = seconds;
        }
        std::memcpy(out, m_lastDateText.constData(), size_t(m_lastDateText.size()));
        return m_lastDateText.size();
    }
    default:
        return -1;
    }
}

} // namespace registers
