/*
 * Compiles a number pattern of up to three sections, split at semicolons, and uses it to write
 * values and to read typed text back. compile() analyses a pattern once and keeps the result in a
 * cache guarded by a mutex. For output a value becomes a Decimal, digits plus the place of the
 * point, which renderSection() rounds, pads and groups as text. For input parse() strips white
 * space from the text and from the pattern's literal parts and tries the sections in turn;
 * readBody() checks the grouping marks and chooses between an integer and a real.
 */
#include "views/formats/numberformat.h"

#include <QHash>
#include <QMutex>

#include <charconv>
#include <cmath>
#include <limits>

namespace registers {

namespace {

// One compiled section: literal text around a number, and the digit counts taken from its
// placeholders.
struct Section
{
    QString prefix;
    QString suffix;
    bool hasNumber = false; // false: the section is a literal text (a zero section such as "-")
    // Whole digits to pad to. With 0, as in the pattern "#.##", one half is written as .5 without
    // a leading zero.
    int minInt = 1;
    int minFrac = 0;
    // Counts the required decimals as well, so it is at least minFrac.
    int maxFrac = 0;
    int groupSize = 0; // 0: no grouping
};

// A non-negative decimal number: digits without leading zeros and the count of those digits that
// stand before the point (may be zero or negative, or beyond the digit count).
struct Decimal
{
    std::string digits;
    // The digits 15 mean 150 with 3 here, 1.5 with 1 and 0.015 with -1.
    int pointPos = 0;
};

// Zero gets no digits, the same form that decimalFromDouble() gives it, so the rendering needs no
// separate case. Trailing zeros stay: 100 keeps three digits with the point after them.
Decimal decimalFromUnsigned(quint64 v)
{
    Decimal d;
    d.digits = std::to_string(v);
    if (d.digits == "0")
        d.digits.clear();
    d.pointPos = int(d.digits.size());
    return d;
}

Decimal decimalFromDouble(double v)
{
    // The shortest text that reads back as v, so 0.1 is the digit 1 and not its binary expansion.
    char buf[64];
    // Needs a finite value, because infinity and NaN have no exponent to find below; formatReal()
    // deals with those two beforehand.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string s(buf, res.ptr);
    const size_t e = s.find('e');
    Decimal d;
    for (size_t i = 0; i < e; ++i)
        if (s[i] >= '0' && s[i] <= '9')
            d.digits += s[i];
    // 1.5e+02 gives the digits 15 and the exponent 2. Scientific form has one digit before the
    // point, so the point moves to position 3: 150.
    const int exp = std::atoi(s.c_str() + e + 1);
    d.pointPos = exp + 1;
    // Drop leading and trailing zeros; zero itself has no digits.
    size_t nz = d.digits.find_first_not_of('0');
    if (nz == std::string::npos) {
        d.digits.clear();
        d.pointPos = 0;
        return d;
    }
    d.digits.erase(0, nz);
    d.pointPos -= int(nz);
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    return d;
}

// Rounds half away from zero to the given number of decimals.
void roundTo(Decimal &d, int decimals)
{
    // The number of digits that survive. 12.345 at two decimals has the point at 2, so 4 digits
    // stay and the fifth, a 5, raises them to 12.35.
    const long keep = long(d.pointPos) + decimals;
    if (keep >= long(d.digits.size()))
        return;
    // The cut lies at least one place before the first digit, so the value is below half a unit
    // and becomes zero: 0.004 at one decimal gives -1.
    if (keep < 0) {
        d.digits.clear();
        d.pointPos = 0;
        return;
    }
    // keep can be 0 here: 0.6 without decimals loses its only digit, and the carry below then
    // makes it 1.
    const bool up = d.digits[size_t(keep)] >= '5';
    d.digits.resize(size_t(keep));
    if (up) {
        long i = keep - 1;
        while (i >= 0 && d.digits[size_t(i)] == '9') {
            d.digits[size_t(i)] = '0';
            --i;
        }
        // The carry ran through every digit. 99.95 at one decimal keeps 999, turns it into 000 and
        // gains a 1 in front, with the point one place further right: 100.
        if (i < 0) {
            d.digits.insert(d.digits.begin(), '1');
            d.pointPos += 1;
        } else {
            d.digits[size_t(i)] += 1;
        }
    }
    // A carry leaves zeros behind that would show as decimals the format does not require: under
    // "0.#" the value 1.96 is rounded to the digits 20, and trimming makes it 2 instead of 2.0.
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty())
        d.pointPos = 0;
}

// Takes its own copy of d because rounding changes it. The sign is the caller's concern; only the
// magnitude arrives here.
QString renderSection(const Section &s, Decimal d, const NumberFormat::Symbols &sym)
{
    if (!s.hasNumber)
        return s.prefix;
    roundTo(d, s.maxFrac);
    QString intPart;
    // Places beyond the stored digits are zeros: the digits 15 with the point at 5 give 15000.
    for (int i = 0; i < d.pointPos; ++i)
        intPart += QLatin1Char(i < int(d.digits.size()) ? d.digits[size_t(i)] : '0');
    QString frac;
    for (int i = d.pointPos; i < int(d.digits.size()); ++i)
        frac += QLatin1Char(i < 0 ? '0' : d.digits[size_t(i)]);
    if (d.pointPos < 0) {
        // Leading zeros of the decimals before the first digit.
        frac = QString(-d.pointPos, QLatin1Char('0'));
        for (char c : d.digits)
            frac += QLatin1Char(c);
    }
    while (frac.size() < s.minFrac)
        frac += QLatin1Char('0');
    // Padding comes before grouping so that the added zeros are grouped too: 5 under "0,000"
    // becomes 0,005.
    while (intPart.size() < s.minInt)
        intPart.prepend(QLatin1Char('0'));
    // A pattern without required digits, such as "#", would otherwise show zero as nothing.
    if (intPart.isEmpty() && frac.isEmpty())
        intPart = QStringLiteral("0");
    if (s.groupSize > 0 && intPart.size() > s.groupSize) {
        QString grouped;
        const qsizetype n = intPart.size();
        for (qsizetype i = 0; i < n; ++i) {
            // Counts from the right end: with 7 digits and groups of 3, marks go before the digits
            // at 1 and 4, as in 1,234,567.
            if (i > 0 && (n - i) % s.groupSize == 0)
                grouped += sym.grouping;
            grouped += intPart.at(i);
        }
        intPart = grouped;
    }
    QString out = s.prefix + intPart;
    if (!frac.isEmpty())
        out += sym.decimal + frac;
    return out + s.suffix;
}

bool isPlaceholder(QChar c)
{
    return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') || c == QLatin1Char('.');
}

// Splits a format at ';' outside quotes and escapes, keeping the escapes for the section reader.
QStringList splitSections(const QString &format)
{
    QStringList out;
    QString cur;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        // Copies the escaped character unseen, so an escaped semicolon does not split and an
        // escaped apostrophe does not open a quotation.
        if (c == QLatin1Char('\\') && i + 1 < format.size()) {
            cur += c;
            cur += format.at(++i);
            continue;
        }
        // A doubled apostrophe flips the flag twice and so leaves it as it was.
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c == QLatin1Char(';') && !quoted) {
            out.append(cur);
            cur.clear();
            continue;
        }
        cur += c;
    }
    // Appended even when empty, so there is always a first section for compile() to use.
    out.append(cur);
    return out;
}

// Walks through prefix, body and suffix, never backwards. "$#,##0.00 USD" gives the prefix "$",
// the body "#,##0.00" and the suffix " USD"; only the body is then examined for digit counts.
Section compileSection(const QString &text)
{
    Section s;
    enum { Prefix, Body, Suffix } state = Prefix;
    QString body;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        bool literal = false;
        if (quoted) {
            if (c == QLatin1Char('\'')) {
                // Two apostrophes stand for one, inside a quotation as well as outside it.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\'')) {
                    ++i;
                    literal = true;
                } else {
                    quoted = false;
                    continue;
                }
            } else {
                literal = true;
            }
        } else if (c == QLatin1Char('\'')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\'')) {
                ++i;
                literal = true;
            } else {
                quoted = true;
                continue;
            }
        } else if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            // The character after a backslash is plain text even if it is a placeholder. A
            // backslash at the very end has nothing to escape and stands for itself.
            c = text.at(++i);
            literal = true;
        }
        // Placeholders count only until the first literal character after the body; later ones
        // belong to the suffix as written.
        if (!literal && isPlaceholder(c) && state != Suffix) {
            state = Body;
            body += c;
            continue;
        }
        if (state == Body)
            state = Suffix;
        (state == Prefix ? s.prefix : s.suffix) += c;
    }
    const qsizetype point = body.indexOf(QLatin1Char('.'));
    const QString intPart = point < 0 ? body : body.left(point);
    const QString fracPart = point < 0 ? QString() : body.mid(point + 1);
    s.hasNumber = intPart.contains(QLatin1Char('#')) || intPart.contains(QLatin1Char('0'))
        || fracPart.contains(QLatin1Char('#')) || fracPart.contains(QLatin1Char('0'));
    // renderSection() and readSection() look at the prefix alone for such a section, so all its
    // text is gathered there in the original order.
    if (!s.hasNumber) {
        // A section without digits is shown as written.
        s.prefix += body + s.suffix;
        s.suffix.clear();
        return s;
    }
    s.minInt = int(intPart.count(QLatin1Char('0')));
    const qsizetype lastComma = intPart.lastIndexOf(QLatin1Char(','));
    if (lastComma >= 0) {
        // The placeholders after the last comma set the group size: "#,##0" has three, "#,####"
        // has four. A comma with nothing after it means three.
        int after = 0;
        for (qsizetype i = lastComma + 1; i < intPart.size(); ++i)
            after += intPart.at(i) == QLatin1Char(',') ? 0 : 1;
        s.groupSize = after > 0 ? after : 3;
    }
    // Only zeros before the first optional place are required: "0.0#0" shows at least one decimal
    // and at most three.
    bool optionalSeen = false;
    for (QChar c : fracPart) {
        if (c == QLatin1Char('0')) {
            ++s.maxFrac;
            if (!optionalSeen)
                ++s.minFrac;
        } else if (c == QLatin1Char('#')) {
            ++s.maxFrac;
            optionalSeen = true;
        }
    }
    return s;
}

QString withoutSpaces(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (QChar c : s)
        if (!c.isSpace())
            out += c;
    return out;
}

} // namespace

class NumberFormatData
{
public:
    QString text;
    Section positive;
    // Without this section zero is shown by the positive one.
    std::optional<Section> zero;
    // Without this section a minus sign goes before the positive form.
    std::optional<Section> negative;
};

QString NumberFormat::defaultFormat()
{
    // Grouped whole digits and as many decimals as a real carries, so that showing and editing a
    // value does not round it away.
    return QStringLiteral("#,##0.###############");
}

NumberFormat NumberFormat::compile(const QString &format)
{
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const NumberFormatData>> cache;
    // Resolved before the lookup, so an empty format shares the entry of the default, and text()
    // answers the pattern really in use.
    const QString text = format.isEmpty() ? defaultFormat() : format;
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(text); it != cache.constEnd())
        return NumberFormat(*it);
    auto data = std::make_shared<NumberFormatData>();
    data->text = text;
    const QStringList sections = splitSections(text);
    data->positive = compileSection(sections.at(0));
    // The meaning of the second section depends on the count: in "0;(0)" it is for negative
    // values, while in "0;-;(0)" it is for zero and the third is for negative values. Sections
    // after the third are ignored.
    if (sections.size() == 2) {
        data->negative = compileSection(sections.at(1));
    } else if (sections.size() >= 3) {
        data->zero = compileSection(sections.at(1));
        data->negative = compileSection(sections.at(2));
    }
    if (cache.size() >= 512) // formats come from files and settings; keep the cache bounded
        cache.clear();
    cache.insert(text, data);
    return NumberFormat(std::move(data));
}

const QString &NumberFormat::text() const
{
    return m_data->text;
}

std::optional<QString> NumberFormat::format(const PlistValue &number, const Symbols &symbols) const
{
    switch (number.type()) {
    case PlistType::Integer:
        if (number.isLargeUnsigned()) // above every signed integer: positive, never zero
            return renderSection(m_data->positive, decimalFromUnsigned(number.toUnsigned()), symbols);
        return formatInteger(number.toInteger(), symbols);
    case PlistType::Boolean:
        return formatInteger(number.toBool() ? 1 : 0, symbols);
    case PlistType::Real:
        return formatReal(number.toReal(), symbols);
    default:
        return std::nullopt;
    }
}

QString NumberFormat::formatInteger(qint64 value, const Symbols &symbols) const
{
    const NumberFormatData &f = *m_data;
    // Negating as unsigned is well defined for the smallest integer too, whose magnitude
    // 9223372036854775808 does not fit a signed one.
    const quint64 magnitude = value < 0 ? quint64(0) - quint64(value) : quint64(value);
    const Decimal d = decimalFromUnsigned(magnitude);
    if (value == 0 && f.zero)
        return renderSection(*f.zero, d, symbols);
    if (value < 0) {
        // A negative section brings its own marking, so no minus sign is added: -1234 under
        // "#,##0;(#,##0)" is (1,234).
        if (f.negative)
            return renderSection(*f.negative, d, symbols);
        return QLatin1Char('-') + renderSection(f.positive, d, symbols);
    }
    return renderSection(f.positive, d, symbols);
}

QString NumberFormat::formatReal(double value, const Symbols &symbols) const
{
    const NumberFormatData &f = *m_data;
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value)) {
        // Infinity has no digits to render, but it keeps the prefix and suffix of the section its
        // sign selects.
        const Section &s = (value < 0 && f.negative) ? *f.negative : f.positive;
        const QString body = s.prefix + QChar(0x221E) + s.suffix;
        return (value < 0 && !f.negative) ? QLatin1Char('-') + body : body;
    }
    const Decimal d = decimalFromDouble(std::fabs(value));
    // The comparison holds for negative zero too, so it is shown like zero and gets no minus sign.
    if (value == 0 && f.zero)
        return renderSection(*f.zero, d, symbols);
    if (value < 0) {
        if (f.negative)
            return renderSection(*f.negative, d, symbols);
        return QLatin1Char('-') + renderSection(f.positive, d, symbols);
    }
    return renderSection(f.positive, d, symbols);
}

namespace {

// Reads the digits of a number filling the whole of text; answers the value. Grouping marks may
// stand only where the format would write them: after a first group of 1 to groupSize whole
// digits, each further group holding exactly groupSize digits. A mark elsewhere ("1,5", "12,34")
// is not a number, so that a mistyped decimal mark is refused instead of read as a larger value.
std::optional<PlistValue> readBody(QStringView text, const NumberFormat::Symbols &sym, bool negative, bool decimals,
                                   int groupSize)
{
    // parse() has already removed white space from the text. A grouping mark that is itself a
    // space, as in many locales, becomes empty here and grouping is then not checked.
    QString group = withoutSpaces(sym.grouping);
    QString point = withoutSpaces(sym.decimal);
    // One mark for both (a formatter whose decimal mark was never set, with the user's grouping
    // mark): it groups where the format shows no decimals, and marks the decimals elsewhere.
    if (group == point) {
        // With a comma for both marks, 1,234 is read as 1234 under "#,##0" and as 1.234 under
        // "0.00".
        if (decimals)
            group.clear();
        else
            point.clear();
    }
    // Marks are accepted even if the format writes none; they then have to stand in groups of
    // three.
    if (groupSize <= 0)
        groupSize = 3;
    std::string number;
    if (negative)
        number += '-';
    bool seenPoint = false;
    bool grouped = false;
    int digits = 0;
    int groupDigits = 0; // whole digits since the last grouping mark (or the start)
    // Before the first mark a group may be shorter than groupSize; after a mark it has to be
    // exactly full. The first group is checked only when a mark follows it, so 1234567 without
    // marks is accepted.
    const auto groupClosed = [&] { return grouped ? groupDigits == groupSize : groupDigits <= groupSize; };
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        // Only ASCII digits pass, since std::from_chars understands no others.
        if (c.isDigit() && c.unicode() < 128) {
            number += char(c.unicode());
            ++digits;
            if (!seenPoint)
                ++groupDigits;
            ++i;
        } else if (!seenPoint && !point.isEmpty() && text.mid(i).startsWith(point)) {
            // The last whole group must be full before the decimals begin: 1,234.5 passes and
            // 1,23.5 does not.
            if (grouped && !groupClosed())
                return std::nullopt;
            seenPoint = true;
            number += '.';
            // Asking for a digit since the last mark refuses a leading or doubled mark, and no
            // mark is accepted among the decimals.
            i += point.size();
        } else if (!seenPoint && !group.isEmpty() && groupDigits > 0 && text.mid(i).startsWith(group)) {
            if (!groupClosed())
                return std::nullopt;
            grouped = true;
            groupDigits = 0;
            i += group.size();
        } else {
            return std::nullopt;
        }
    }
    // The last group is checked here when the text ends without a decimal mark, which is what
    // refuses 12,34.
    if (grouped && !seenPoint && !groupClosed())
        return std::nullopt;
    if (digits == 0)
        return std::nullopt;
    // Without a decimal mark the result is an integer. One too large for 64 signed bits fails this
    // conversion and goes on to be read as a real, and 5.0 is a real because of its mark.
    if (!seenPoint) {
        qint64 v = 0;
        const auto res = std::from_chars(number.data(), number.data() + number.size(), v);
        if (res.ec == std::errc() && res.ptr == number.data() + number.size())
            return PlistValue::integer(v);
    }
    double d = 0;
    const auto res = std::from_chars(number.data(), number.data() + number.size(), d);
    if (res.ptr != number.data() + number.size())
        return std::nullopt;
    if (res.ec == std::errc::result_out_of_range)
        d = (negative ? -1 : 1) * std::numeric_limits<double>::infinity();
    return PlistValue::real(d);
}

std::optional<PlistValue> readSection(const QString &text, const Section &s, const NumberFormat::Symbols &sym,
                                      bool negative)
{
    // Prefix and suffix lose their white space just as the typed text did, so "5 USD" and "5USD"
    // both fit the suffix " USD".
    const QString prefix = withoutSpaces(s.prefix);
    const QString suffix = withoutSpaces(s.suffix);
    // A section without digits stands for one fixed text: with the zero section "-", typing just
    // that reads as 0.
    if (!s.hasNumber) {
        if (text == prefix)
            return PlistValue::integer(0);
        return std::nullopt;
    }
    // The length check keeps prefix and suffix from sharing characters: with "|" on both sides, a
    // single "|" satisfies the first two tests.
    if (!text.startsWith(prefix) || !text.endsWith(suffix) || text.size() < prefix.size() + suffix.size())
        return std::nullopt;
    const QStringView body = QStringView(text).mid(prefix.size(), text.size() - prefix.size() - suffix.size());
    return readBody(body, sym, negative, s.maxFrac > 0, s.groupSize);
}

} // namespace

std::optional<PlistValue> NumberFormat::parse(const QString &input, const Symbols &symbols, QString *error) const
{
    const NumberFormatData &f = *m_data;
    const QString text = withoutSpaces(input);
    const QString minus = QStringLiteral("-");
    if (!text.isEmpty()) {
        // The first reading that fits wins. Under "#,##0;(#,##0)" the text (1,234) fits the
        // negative section, whose parentheses are removed and whose body 1,234 is read as -1234.
        if (f.negative) {
            if (auto v = readSection(text, *f.negative, symbols, true))
                return v;
        }
        if (f.zero) {
            if (auto v = readSection(text, *f.zero, symbols, false))
                return v;
        }
        if (auto v = readSection(text, f.positive, symbols, false))
            return v;
        // A minus sign before the positive form, or a number typed without prefix and suffix.
        const bool decimals = f.positive.maxFrac > 0;
        const int groupSize = f.positive.groupSize;
        // With the positive form "$0", both -$5 and -5 give -5: the first through the section, the
        // second through the bare number.
        if (text.startsWith(minus)) {
            if (auto v = readSection(text.mid(1), f.positive, symbols, true))
                return v;
            if (auto v = readBody(QStringView(text).mid(1), symbols, true, decimals, groupSize))
                return v;
        }
        if (auto v = readBody(text, symbols, false, decimals, groupSize))
            return v;
    }
    // Input that is empty or only white space arrives here directly. The message is written on
    // failure alone, and error may be null.
    if (error)
        *error = QStringLiteral("Invalid number");
    return std::nullopt;
}

} // namespace registers
