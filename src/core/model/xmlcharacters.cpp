/*
 * Checks UTF-8 bytes against the characters XML can carry and decodes the references in text. A
 * table of byte classes, built at compile time, steers the text scan. The name and attribute
 * checks run that scan first, so afterwards they need to look at ASCII characters alone. Decoding
 * appends to the caller's string and stops at the first bad reference with an error text; the
 * attribute check borrows it, with a scratch string, to validate character references.
 */
#include "xmlcharacters.h"

#include <QtGlobal>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

namespace registers::XmlCharacters {

namespace {

// What a byte can start in the text scanner.
enum ByteClass : quint8 { Plain, Ampersand, Lead2, LeadE0, Lead3, LeadED, LeadEF, LeadF0, Lead4, LeadF4, Invalid };

// A byte no test claims stays Invalid as a first byte: most control characters, lone continuation
// bytes (0x80 to 0xBF), 0xC0 and 0xC1, which could only start overlong forms, and 0xF5 upwards.
// The order matters for '&', which is Plain until the next test overrides it.
constexpr std::array<quint8, 256> byteClasses = [] {
    std::array<quint8, 256> t{};
    for (int b = 0; b < 256; ++b) {
        quint8 c = Invalid;
        if (b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b < 0x80))
            c = Plain;
        if (b == '&')
            c = Ampersand;
        if (b >= 0xC2 && b <= 0xDF)
            c = Lead2;
        if (b == 0xE0)
            c = LeadE0;
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE)
            c = Lead3;
        if (b == 0xED)
            c = LeadED;
        if (b == 0xEF)
            c = LeadEF;
        if (b == 0xF0)
            c = LeadF0;
        if (b >= 0xF1 && b <= 0xF3)
            c = Lead4;
        if (b == 0xF4)
            c = LeadF4;
        t[size_t(b)] = c;
    }
    return t;
}();

bool isContinuation(unsigned char b, unsigned char lo = 0x80, unsigned char hi = 0xBF)
{
    return b >= lo && b <= hi;
}

// Expects a code that isXmlChar has accepted, as surrogates and values above U+10FFFF are not
// caught here. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// A reference as an error message shows it, cut short when it is long.
QString shownReference(std::string_view name)
{
    constexpr size_t limit = 24;
    return QLatin1Char('&') + QString::fromUtf8(name.data(), qsizetype(std::min(name.size(), limit)))
        + (name.size() > limit ? QStringLiteral("...;") : QStringLiteral(";"));
}

} // namespace

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The result is a view into the same bytes, so it lives no longer than they do.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Empty text counts as blank.
bool isBlank(std::string_view s)
{
    for (char c : s) {
        if (!isSpace(c))
            return false;
    }
    return true;
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

bool isXmlUnit(char16_t u)
{
    return u >= 0x20 ? (u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF : u == '\t' || u == '\n' || u == '\r';
}

Scan scanText(std::string_view s, bool references)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const auto *end = p + s.size();
    bool hasReferences = false;
    while (p < end) {
        // Eight plain ASCII bytes at a time: none at or above 0x80, none below 0x20, no '&'.
        while (end - p >= 8) {
            quint64 w;
            // Copied because p may not be aligned for an eight-byte read.
            std::memcpy(&w, p, 8);
            constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            const quint64 amp = w ^ (ones * '&');
            // A high bit survives if a byte is non-ASCII (w itself), below 0x20 (second term) or
            // '&' (third term, where amp has a zero byte). For a tab, 0x09 - 0x20 wraps to 0xE9
            // and the bit stays set. That only ends the fast loop: the table below still accepts
            // tabs and line breaks.
            if (((w | ((w - ones * 0x20) & ~w) | ((amp - ones) & ~amp)) & highs) != 0)
                break;
            p += 8;
        }
        while (p < end && byteClasses[*p] == Plain)
            ++p;
        if (p == end)
            break;
        switch (byteClasses[*p]) {
        case Plain:
            ++p;
            continue;
        case Ampersand:
            // The scan goes on after a reference, because an invalid byte further along must still
            // win over HasReferences.
            hasReferences = hasReferences || references;
            ++p;
            continue;
        case Lead2:
            if (end - p < 2 || !isContinuation(p[1]))
                return Scan::Invalid;
            p += 2;
            continue;
        case LeadE0:
        case Lead3:
        case LeadED:
        case LeadEF: {
            if (end - p < 3)
                return Scan::Invalid;
            // After E0 a lower second byte would be an overlong form: E0 9F BF would spell U+07FF,
            // which fits in two bytes.
            const unsigned char lo = *p == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = *p == 0xED ? 0x9F : 0xBF; // no surrogates
            if (!isContinuation(p[1], lo, hi) || !isContinuation(p[2]))
                return Scan::Invalid;
            if (*p == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) // U+FFFE, U+FFFF
                return Scan::Invalid;
            p += 3;
            continue;
        }
        case LeadF0:
        case Lead4:
        case LeadF4: {
            if (end - p < 4)
                return Scan::Invalid;
            // The same rule for four bytes: F0 8F BF BF would spell U+FFFF, which fits in three.
            const unsigned char lo = *p == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = *p == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
            if (!isContinuation(p[1], lo, hi) || !isContinuation(p[2]) || !isContinuation(p[3]))
                return Scan::Invalid;
            p += 4;
            continue;
        }
        default:
            return Scan::Invalid;
        }
    }
    return hasReferences ? Scan::HasReferences : Scan::Clean;
}

QString quotedSnippet(std::string_view s)
{
    constexpr size_t limit = 40;
    const bool cut = s.size() > limit;
    // Cutting may split a character; fromUtf8 then shows U+FFFD, which is fine in a message.
    return QLatin1Char('"') + QString::fromUtf8(s.data(), qsizetype(cut ? limit : s.size()))
        + (cut ? QStringLiteral("...\"") : QStringLiteral("\""));
}

// Text decoded before a bad reference stays in `out` on failure, and `error` must point to a
// string, since it is written unchecked.
bool decodeReferences(std::string_view s, std::string &out, QString *error)
{
    size_t i = 0;
    while (i < s.size()) {
        const size_t amp = s.find('&', i);
        if (amp == std::string_view::npos) {
            out.append(s.substr(i));
            break;
        }
        out.append(s.substr(i, amp - i));
        // The nearest ';' closes the reference, whatever lies between: "a & b;" yields the name "
        // b" and fails as an undefined entity.
        const size_t semi = s.find(';', amp + 1);
        if (semi == std::string_view::npos) {
            *error = QStringLiteral("malformed reference near ") + quotedSnippet(s.substr(amp, 12));
            return false;
        }
        const std::string_view name = s.substr(amp + 1, semi - amp - 1);
        if (name == "amp") {
            out += '&';
        } else if (name == "lt") {
            out += '<';
        } else if (name == "gt") {
            out += '>';
        } else if (name == "quot") {
            out += '"';
        } else if (name == "apos") {
            out += '\'';
        } else if (name.size() >= 2 && name[0] == '#') {
            // Only a lower-case x means hexadecimal, as in XML. With "&#X41;" the X is left among
            // the digits and parsing fails.
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            quint32 code = 0;
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // Parsing stops quietly at the first character that is no digit, so the end pointer is
            // compared to refuse "&#12a;"; `ec` catches numbers too large for 32 bits, and
            // isXmlChar refuses codes such as 0. "&#x41;" passes with code 65 and appends 'A'.
            if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || !isXmlChar(code)) {
                *error = QStringLiteral("invalid character reference ") + shownReference(name);
                return false;
            }
            appendUtf8(out, char32_t(code));
        } else {
            *error = QStringLiteral("undefined entity ") + shownReference(name);
            return false;
        }
        // Continues behind the ';' in the source, so decoded output is never decoded again:
        // "&amp;lt;" becomes "&lt;", not '<'.
        i = semi + 1;
    }
    return true;
}

bool isName(std::string_view s)
{
    // Once the scan has passed, a byte with its high bit set is known to belong to a well-formed
    // character, and the loop can take it as a letter.
    if (s.empty() || scanText(s, false) == Scan::Invalid)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || (c & 0x80);
        const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!(letter || (i > 0 && other)))
            return false;
    }
    return true;
}

// Named references need only a proper name here, so "&foo;" passes although decodeReferences would
// refuse it.
bool isWellFormedAttribute(std::string_view v)
{
    if (scanText(v, false) == Scan::Invalid || v.find('<') != std::string_view::npos)
        return false;
    // Searching on from just behind the '&' skips nothing: a second '&' before the ';', as in
    // "&a&b;", ends up inside `ref` and fails the name check.
    for (size_t amp = v.find('&'); amp != std::string_view::npos; amp = v.find('&', amp + 1)) {
        const size_t semi = v.find(';', amp);
        if (semi == std::string_view::npos)
            return false;
        const std::string_view ref = v.substr(amp + 1, semi - amp - 1);
        if (!ref.empty() && ref[0] == '#') {
            std::string decoded;
            QString error;
            if (!decodeReferences(v.substr(amp, semi - amp + 1), decoded, &error))
                return false;
        } else if (!isName(ref)) {
            return false;
        }
    }
    return true;
}

} // namespace registers::XmlCharacters
