/*
 * Turns the character data of scalar elements into values and formats reals and dates as text. The
 * parse functions take a view of the text and return false with a message in `*error` when it is
 * malformed; their result is then left unset. Dates pass through a day count relative to
 * 1970-01-01 in both directions. Base64 is checked and measured in a first pass and decoded in a
 * second, each of which can be spread over threads. The format functions write into the caller's
 * buffer and add no terminating zero.
 */
#include "plistxmlscalars.h"

#include "cores.h"
#include "xmlcharacters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#include <QVarLengthArray>

namespace registers::PlistXmlScalars {

namespace {

// Returns the position after the copied text, so that calls can be chained; the terminating zero
// is not copied.
char *copy(char *out, const char *s)
{
    const size_t n = std::strlen(s);
    std::memcpy(out, s, n);
    return out + n;
}

// Folds only `s`, and only ASCII letters, so `lower` has to be given in lower case. The locale
// plays no part.
bool equalsIgnoringCase(std::string_view s, std::string_view lower)
{
    if (s.size() != lower.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != lower[i])
            return false;
    }
    return true;
}

// Years are counted from March, which puts the leap day at the end. For 1970-01-01, y becomes
// 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0, the epoch.
constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Howard Hinnant's algorithm, proleptic Gregorian calendar.
    y -= m <= 2;
    // Division truncates towards zero; taking 399 off a negative year makes it round down, so that
    // yoe stays within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + qint64(doe) - 719468;
}

struct Civil
{
    qint64 year;
    unsigned month, day, hour, minute, second;
};

// The inverse of daysFromCivil, with the time of day split off first.
Civil civilFromSeconds(qint64 secs)
{
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    // A time before 1970 leaves a negative remainder. Second -1 gives days 0 and rest -1, which
    // become day -1 and 86399: 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    // Takes the leap days out before dividing by 365. On the last day of an era, doe 146096, this
    // gives (146096 - 100 + 4 - 1) / 365 = 399; a plain division would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. With doy 306, mp is 10, d is 1 and m is 1: the first of
    // January, which belongs to the next civil year, hence the (m <= 2) added to y.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const qint64 y = qint64(yoe) + era * 400 + (m <= 2);
    return {y, m, d, unsigned(rest / 3600), unsigned(rest % 3600 / 60), unsigned(rest % 60)};
}

// The years 1 to 9999 are what four digits can hold, and parseDate accepts the same range. The
// upper bound includes the last second of its day.
constexpr qint64 firstWritableSecond = daysFromCivil(1, 1, 1) * 86400;
constexpr qint64 lastWritableSecond = daysFromCivil(9999, 12, 31) * 86400 + 86399;

// `m` must be 1 to 12, as it indexes the table. 1900 is not a leap year, 2000 is.
unsigned daysInMonth(qint64 y, unsigned m)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

} // namespace

// Gives a signed integer where the value fits one, else an unsigned one. Blanks around the number,
// a leading '+' and a hexadecimal "0x" prefix are accepted.
bool parseInteger(std::string_view s, PlistValue *out, QString *error)
{
    s = XmlCharacters::trimmed(s);
    // Error messages quote the text with its sign or prefix, which are cut from `s` below.
    const std::string_view original = s;
    int base = 10;
    // A bare "0x" is too short for this branch; read as decimal it stops at the 'x' and is
    // refused. So is "-0x10".
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
        if (s[0] == '-') // from_chars would take a sign here
            s = {};
    } else if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        // Without this, "+-5" would pass as -5, since from_chars accepts a minus.
        if (!s.empty() && s[0] == '-')
            s = {};
    }
    qint64 v = 0;
    // On overflow from_chars still moves `ptr` past all the digits, so digits followed by rubbish
    // are reported as invalid, not as out of range.
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ptr != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        *error = QStringLiteral("invalid integer ") + XmlCharacters::quotedSnippet(original);
        return false;
    }
    if (ec == std::errc::result_out_of_range) {
        // Other writers go up to 2^64-1; beyond that, or below -2^63, nothing holds the value.
        quint64 u = 0;
        // Hexadecimal comes this way too: 0xFFFFFFFFFFFFFFFF becomes 2^64-1, not -1.
        const auto [end, uec] = std::from_chars(s.data(), s.data() + s.size(), u, base);
        if (s[0] == '-' || uec != std::errc() || end != s.data() + s.size()) {
            *error = QStringLiteral("integer out of range ") + XmlCharacters::quotedSnippet(original);
            return false;
        }
        *out = PlistValue::unsignedInteger(u);
        return true;
    }
    *out = PlistValue::integer(v);
    return true;
}

// The sign is taken off first and applied at the end. That admits "+1.5", which from_chars
// refuses, and keeps the sign of "-0".
bool parseReal(std::string_view s, double *out, QString *error)
{
    s = XmlCharacters::trimmed(s);
    const std::string_view original = s;
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Other writers spell infinities and NaN in words.
    if (equalsIgnoringCase(s, "nan")) {
        *out = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative ? -1.0 : 1.0);
        return true;
    }
    if (equalsIgnoringCase(s, "inf") || equalsIgnoringCase(s, "infinity")) {
        *out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    double v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars also takes a sign, "nan(...)" and the like; we want plain decimal numbers.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.') || ptr != s.data() + s.size()
        || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        *error = QStringLiteral("invalid real ") + XmlCharacters::quotedSnippet(original);
        return false;
    }
    // "1e999" becomes infinity and "1e-999" zero. strtod needs terminated text, which a view does
    // not promise, hence the string; the locale object is created once and kept.
    if (ec == std::errc::result_out_of_range) {
        // Well-formed but beyond a double: round to infinity or zero as other readers do. The
        // syntax has been checked, so strtod in the C locale sees only a plain decimal number.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string terminated(s);
        v = strtod_l(terminated.c_str(), nullptr, cLocale);
    }
    *out = negative ? -v : v;
    return true;
}

// Accepts YYYY-MM-DD, an optional time and a closing Z, with no blanks around it. The time may
// stop after the hours or minutes: "2024-05-01T12Z" means 12:00:00, and "2024-05-01Z" midnight.
bool parseDate(std::string_view s, PlistDate *out, QString *error)
{
    auto fail = [&] {
        *error = QStringLiteral("invalid date ") + XmlCharacters::quotedSnippet(s);
        return false;
    };
    // Reads exactly `len` digits and refuses a field that runs past the end of the text.
    auto number = [&](size_t pos, size_t len, unsigned *v) {
        if (pos + len > s.size())
            return false;
        *v = 0;
        for (size_t i = pos; i < pos + len; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            *v = *v * 10 + unsigned(s[i] - '0');
        }
        return true;
    };
    unsigned year = 0, month = 0, day = 0, fields[3] = {0, 0, 0};
    // The size is tested before the separators are indexed; 11 characters are the shortest form, a
    // day and its Z.
    if (!number(0, 4, &year) || s.size() < 11 || s[4] != '-' || !number(5, 2, &month) || s[7] != '-'
        || !number(8, 2, &day))
        return fail();
    size_t pos = 10;
    if (s[pos] == 'T') {
        // `pos` stands on the 'T' or ':' before a field, so the digits begin at pos + 1. After
        // three fields it is 19, where the Z belongs.
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                if (pos >= s.size() || s[pos] != ':')
                    break;
            }
            if (!number(pos + 1, 2, &fields[i]))
                return fail();
            pos += 3;
        }
    }
    if (pos + 1 != s.size() || s[pos] != 'Z')
        return fail();
    // The month is checked before daysInMonth uses it as an index. A leap second, :60, is refused.
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || fields[0] > 23
        || fields[1] > 59 || fields[2] > 59)
        return fail();
    out->secondsSinceEpoch =
        daysFromCivil(year, month, day) * 86400 + qint64(fields[0]) * 3600 + qint64(fields[1]) * 60 + fields[2];
    return true;
}

namespace {

// What a byte is to base64: its six bits, or one of these.
constexpr unsigned char kSpace = 0x40, kPad = 0x41, kInvalid = 0x80;

// Digits map to values below 64, while blanks, padding and invalid bytes each have a higher bit
// set. One comparison with 64 thus tells digits from the rest.
struct Base64Table
{
    unsigned char of[256];
    constexpr Base64Table()
        : of()
    {
        for (int c = 0; c < 256; ++c)
            of[c] = kInvalid;
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // Stops at 64 to leave out the terminating zero of the alphabet.
        for (int i = 0; i < 64; ++i)
            of[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
        for (char c : {' ', '\t', '\n', '\r'})
            of[static_cast<unsigned char>(c)] = kSpace;
        of[static_cast<unsigned char>('=')] = kPad;
    }
};
constexpr Base64Table kBase64;

// The significant characters of one stretch of the text.
struct Base64Stretch
{
    qsizetype characters = 0;
    // Stays -1 without padding; decodeBase64 adds the characters of the earlier stretches to it.
    qsizetype firstPad = -1; // among the stretch's characters
    qsizetype pads = 0;
    bool invalid = false;
};

// Padding counts as a character too, blanks do not. The counts are incomplete once an invalid byte
// has ended the loop.
Base64Stretch countBase64(const unsigned char *p, const unsigned char *end)
{
    Base64Stretch s;
    for (; p < end; ++p) {
        const unsigned char v = kBase64.of[*p];
        if (v < 64) {
            ++s.characters;
        } else if (v == kPad) {
            if (s.firstPad < 0)
                s.firstPad = s.characters;
            ++s.pads;
            ++s.characters;
        } else if (v == kInvalid) {
            s.invalid = true;
            return s;
        }
    }
    return s;
}

// Decodes the quads that begin among the significant characters [first, last) of the text,
// the stretch from `p` on holding `skip` characters of a quad begun before it; a quad may end
// beyond the stretch. The text is known to be valid.
void decodeQuads(const unsigned char *p, const unsigned char *textEnd, qsizetype skip, qsizetype quads, char *out)
{
    // Blanks do not use up `skip`, so `p` ends just after the last character of the earlier quad.
    for (; skip > 0; ++p) {
        if (kBase64.of[*p] != kSpace)
            --skip;
    }
    for (qsizetype q = 0; q < quads; ++q) {
        unsigned char v[4];
        // ORing the four table values stays below 64 only if all are digits; a blank or pad sends
        // the quad to the slow loop. That loop needs no end check, because the first pass has
        // proved that whole quads are there.
        int n = 0;
        // The common case: four characters in a row.
        if (textEnd - p >= 4 && (kBase64.of[p[0]] | kBase64.of[p[1]] | kBase64.of[p[2]] | kBase64.of[p[3]]) < 64) {
            v[0] = kBase64.of[p[0]], v[1] = kBase64.of[p[1]], v[2] = kBase64.of[p[2]], v[3] = kBase64.of[p[3]];
            p += 4;
        } else {
            while (n < 4) {
                const unsigned char c = kBase64.of[*p++];
                if (c != kSpace)
                    v[n++] = c;
            }
        }
        // The bits a pad leaves here reach only bytes that are not written, since the returns
        // below come first.
        const unsigned bits = unsigned(v[0]) << 18 | unsigned(v[1] & 63) << 12 | unsigned(v[2] & 63) << 6 | (v[3] & 63);
        *out++ = char(bits >> 16);
        if (v[2] == kPad)
            return; // the last quad
        *out++ = char(bits >> 8);
        if (v[3] == kPad)
            return;
        *out++ = char(bits);
    }
}

} // namespace

// Returns false for malformed text and leaves `*out` alone; empty text gives empty data.
bool decodeBase64(std::string_view text, QByteArray *out, unsigned threads, qsizetype bytesPerThread)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = begin + text.size();
    // One stretch per `bytesPerThread` of text, at least one and at most `threads`. The inner
    // limits keep the divisor and the upper bound from being zero.
    const size_t count = size_t(std::clamp<qsizetype>(qsizetype(text.size()) / std::max<qsizetype>(bytesPerThread, 1),
                                                      1, qsizetype(std::max(threads, 1u))));
    // Neighbouring stretches share a bound, so no byte is missed or counted twice. A bound may
    // fall inside a quad.
    const auto bound = [&](size_t i) { return begin + qsizetype(text.size()) * qsizetype(i) / qsizetype(count); };
    // First the characters of each stretch, so that each knows where its output goes.
    QVarLengthArray<Base64Stretch, 4> stretches(static_cast<qsizetype>(count));
    runInParallel(count, [&](size_t i) { stretches[i] = countBase64(bound(i), bound(i + 1)); });
    qsizetype characters = 0, firstPad = -1, pads = 0;
    QVarLengthArray<qsizetype, 4> before(static_cast<qsizetype>(count));
    // Sums the counts in text order: before[i] is the number of significant characters ahead of
    // stretch i.
    for (size_t i = 0; i < count; ++i) {
        const Base64Stretch &s = stretches[i];
        if (s.invalid)
            return false;
        before[i] = characters;
        if (s.firstPad >= 0 && firstPad < 0)
            firstPad = characters + s.firstPad;
        pads += s.pads;
        characters += s.characters;
    }
    // Strict: whole quads, and padding only as the last one or two characters.
    if (characters % 4 != 0 || pads > 2 || (pads > 0 && firstPad != characters - pads))
        return false;
    // Each pad takes one byte off: "QUI=" has four characters and one pad, so two bytes.
    QByteArray decoded(characters / 4 * 3 - pads, Qt::Uninitialized);
    char *const into = decoded.data();
    runInParallel(count, [&](size_t i) {
        // A quad belongs to the stretch that holds its first character. With from 6 and to 13,
        // firstQuad is 2 and endQuad 4: two characters are skipped and quads 2 and 3 go to offset
        // 6. The next stretch starts at quad 4, so threads never write the same bytes.
        const qsizetype from = before[i], to = i + 1 < count ? before[i + 1] : characters;
        const qsizetype firstQuad = (from + 3) / 4, endQuad = (to + 3) / 4;
        if (endQuad > firstQuad)
            decodeQuads(bound(i), end, firstQuad * 4 - from, endQuad - firstQuad, into + firstQuad * 3);
    });
    *out = std::move(decoded);
    return true;
}

bool parseData(std::string_view s, QByteArray *out, QString *error)
{
    // Writers split base64 over indented lines; the alphabet itself is decoded strictly, as
    // lenient decoding would turn "AAAA=" into three zero bytes. The card data of a compressed
    // register is tens of megabytes: decoded on the cores.
    constexpr size_t kLarge = size_t(2) << 20;
    // Text under 2 MiB is decoded as a single stretch.
    if (!decodeBase64(s, out, s.size() >= kLarge ? usableCores() : 1)) {
        *error = QStringLiteral("invalid base64 data");
        return false;
    }
    return true;
}

// Returns the end of the text, at most 24 characters long. Reals keep a fraction or an exponent,
// so 5 is written as "5.0".
char *formatReal(char *out, double d)
{
    // signbit is needed here, as comparing a NaN with zero is false for either sign.
    if (std::isnan(d))
        return copy(out, std::signbit(d) ? "-nan" : "nan");
    if (std::isinf(d))
        return copy(out, d < 0 ? "-inf" : "inf");
    char buf[40];
    // Without a precision, to_chars gives the shortest digits that read back as the same double.
    const char *end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
    const char *p = buf;
    char *o = out;
    if (*p == '-')
        *o++ = *p++;
    char digits[24];
    int ndigits = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.')
            digits[ndigits++] = *p;
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus, so a plus is stepped over.
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    const int point = exponent + 1; // digits[0..point) stand before the decimal point
    // Plain notation covers 0.0001 (point -3) up to 1000000000000000.0 (point 16); 0.00001 becomes
    // "1e-05" and 1e16 "1e+16". For 1234.5 the digits are 12345 and point is 4, which takes the
    // last of the three branches.
    if (point > -4 && point <= 16) {
        if (point <= 0) {
            o = copy(o, "0.");
            for (int i = 0; i < -point; ++i)
                *o++ = '0';
            o = std::copy(digits, digits + ndigits, o);
        } else if (point >= ndigits) {
            o = std::copy(digits, digits + ndigits, o);
            for (int i = ndigits; i < point; ++i)
                *o++ = '0';
            o = copy(o, ".0");
        } else {
            o = std::copy(digits, digits + point, o);
            *o++ = '.';
            o = std::copy(digits + point, digits + ndigits, o);
        }
    } else {
        *o++ = digits[0];
        if (ndigits > 1) {
            *o++ = '.';
            o = std::copy(digits + 1, digits + ndigits, o);
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        const int e = std::abs(exponent);
        // Exponents have at least two digits.
        if (e < 10)
            *o++ = '0';
        o = std::to_chars(o, o + 4, e).ptr;
    }
    return o;
}

// Writes exactly 20 characters, or none when it returns false.
bool formatDate(char *out, PlistDate d)
{
    if (d.secondsSinceEpoch < firstWritableSecond || d.secondsSinceEpoch > lastWritableSecond)
        return false;
    const Civil c = civilFromSeconds(d.secondsSinceEpoch);
    // Holds for values below 100; the range check above guarantees that for both halves of the
    // year. Year 476 is written as 04 and 76.
    auto two = [](char *at, unsigned v) {
        at[0] = char('0' + v / 10);
        at[1] = char('0' + v % 10);
    };
    const unsigned y = unsigned(c.year);
    two(out, y / 100);
    two(out + 2, y % 100);
    out[4] = '-';
    two(out + 5, c.month);
    out[7] = '-';
    two(out + 8, c.day);
    out[10] = 'T';
    two(out + 11, c.hour);
    out[13] = ':';
    two(out + 14, c.minute);
    out[16] = ':';
    two(out + 17, c.second);
    out[19] = 'Z';
    return true;
}

} // namespace registers::PlistXmlScalars
