#include "plistxml.h"

#include <QHash>
#include <QStringDecoder>

#include <expat.h>
#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string>
#include <string_view>
#include <vector>

namespace registers::PlistXml {

namespace {

// ---------------------------------------------------------------------------------------------
// Characters

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isXmlSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isXmlSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

bool isBlank(std::string_view s)
{
    for (char c : s) {
        if (!isXmlSpace(c))
            return false;
    }
    return true;
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// What a byte can start in the text scanner.
enum ByteClass : quint8 { Plain, Ampersand, Lead2, LeadE0, Lead3, LeadED, LeadEF, LeadF0, Lead4, LeadF4, Invalid };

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

enum class Scan { Clean, HasReferences, Invalid };

// Checks that the bytes are UTF-8 of characters XML can carry. When `references` is set, '&'
// starts an entity or character reference to be decoded; otherwise it is a plain character.
Scan scanText(std::string_view s, bool references)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const auto *end = p + s.size();
    bool hasReferences = false;
    while (p < end) {
        // Eight plain ASCII bytes at a time: none at or above 0x80, none below 0x20, no '&'.
        while (end - p >= 8) {
            quint64 w;
            std::memcpy(&w, p, 8);
            constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
            const quint64 amp = w ^ (ones * '&');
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

QString quotedSnippet(std::string_view s)
{
    constexpr size_t limit = 40;
    const bool cut = s.size() > limit;
    // Cutting may split a character; fromUtf8 then shows U+FFFD, which is fine in a message.
    return QLatin1Char('"') + QString::fromUtf8(s.data(), qsizetype(cut ? limit : s.size()))
        + (cut ? QStringLiteral("...\"") : QStringLiteral("\""));
}

// Decodes the five predefined entities and character references of already scanned text.
// Every other reference is an error: we never expand declared or external entities.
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
        const size_t semi = s.find(';', amp + 1);
        if (semi == std::string_view::npos || semi - amp > 12) {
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
            const bool hex = name[1] == 'x';
            const std::string_view digits = name.substr(hex ? 2 : 1);
            quint32 code = 0;
            const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || !isXmlChar(code)) {
                *error = QStringLiteral("invalid character reference &") + QString::fromUtf8(name.data(), qsizetype(name.size()))
                    + QLatin1Char(';');
                return false;
            }
            appendUtf8(out, char32_t(code));
        } else {
            *error = QStringLiteral("undefined entity &") + QString::fromUtf8(name.data(), qsizetype(name.size()))
                + QLatin1Char(';');
            return false;
        }
        i = semi + 1;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Scalar values

bool parseInteger(std::string_view s, qint64 *out, QString *error)
{
    s = trimmed(s);
    const std::string_view original = s;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
        if (s[0] == '-') // from_chars would take a sign here
            s = {};
    } else if (!s.empty() && s[0] == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s[0] == '-')
            s = {};
    }
    qint64 v = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    if (s.empty() || ptr != s.data() + s.size() || (ec != std::errc() && ec != std::errc::result_out_of_range)) {
        *error = QStringLiteral("invalid integer ") + quotedSnippet(original);
        return false;
    }
    if (ec == std::errc::result_out_of_range) {
        *error = QStringLiteral("integer out of range ") + quotedSnippet(original);
        return false;
    }
    *out = v;
    return true;
}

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

bool parseReal(std::string_view s, double *out, QString *error)
{
    s = trimmed(s);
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
        *error = QStringLiteral("invalid real ") + quotedSnippet(original);
        return false;
    }
    if (ec == std::errc::result_out_of_range) {
        // Well-formed but beyond a double: round to infinity or zero as other readers do. The
        // syntax has been checked, so strtod in the C locale sees only a plain decimal number.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        const std::string copy(s);
        v = strtod_l(copy.c_str(), nullptr, cLocale);
    }
    *out = negative ? -v : v;
    return true;
}

constexpr qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Howard Hinnant's algorithm, proleptic Gregorian calendar.
    y -= m <= 2;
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

Civil civilFromSeconds(qint64 secs)
{
    qint64 days = secs / 86400;
    qint64 rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = unsigned(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const qint64 y = qint64(yoe) + era * 400 + (m <= 2);
    return {y, m, d, unsigned(rest / 3600), unsigned(rest % 3600 / 60), unsigned(rest % 60)};
}

constexpr qint64 firstWritableSecond = daysFromCivil(1, 1, 1) * 86400;
constexpr qint64 lastWritableSecond = daysFromCivil(9999, 12, 31) * 86400 + 86399;

unsigned daysInMonth(qint64 y, unsigned m)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// YYYY-MM-DDTHH:MM:SSZ, UTC. Like plistlib we also take the forms that leave out the seconds,
// the minutes or the whole time (2024-05-06T07Z, 2024-05-06Z); nothing looser: no offsets, no
// fractions, no 24:00:00, no white space.
bool parseDate(std::string_view s, PlistDate *out, QString *error)
{
    auto fail = [&] {
        *error = QStringLiteral("invalid date ") + quotedSnippet(s);
        return false;
    };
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
    if (!number(0, 4, &year) || s.size() < 11 || s[4] != '-' || !number(5, 2, &month) || s[7] != '-'
        || !number(8, 2, &day))
        return fail();
    size_t pos = 10;
    if (s[pos] == 'T') {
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
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || fields[0] > 23
        || fields[1] > 59 || fields[2] > 59)
        return fail();
    out->secondsSinceEpoch =
        daysFromCivil(year, month, day) * 86400 + qint64(fields[0]) * 3600 + fields[1] * 60 + fields[2];
    return true;
}

bool parseData(std::string_view s, std::string &scratch, QByteArray *out, QString *error)
{
    // Writers split base64 over indented lines; the alphabet itself is decoded strictly.
    scratch.clear();
    for (char c : s) {
        if (!isXmlSpace(c))
            scratch += c;
    }
    if (scratch.size() % 4 != 0) {
        *error = QStringLiteral("invalid base64 data");
        return false;
    }
    auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromRawData(scratch.data(), qsizetype(scratch.size())),
                                                  QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        *error = QStringLiteral("invalid base64 data");
        return false;
    }
    *out = std::move(decoded.decoded);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Building values from parser events. Both parsers below feed the same builder, so that they
// agree on what a property list is.

enum class Kind : quint8 { Unknown, Plist, Dict, Array, String, Key, Integer, Real, True, False, Date, Data };

Kind kindOf(std::string_view name)
{
    switch (name.size()) {
    case 3:
        return name == "key" ? Kind::Key : Kind::Unknown;
    case 4:
        if (name == "dict")
            return Kind::Dict;
        if (name == "real")
            return Kind::Real;
        if (name == "true")
            return Kind::True;
        if (name == "date")
            return Kind::Date;
        if (name == "data")
            return Kind::Data;
        return Kind::Unknown;
    case 5:
        if (name == "plist")
            return Kind::Plist;
        if (name == "array")
            return Kind::Array;
        if (name == "false")
            return Kind::False;
        return Kind::Unknown;
    case 6:
        return name == "string" ? Kind::String : Kind::Unknown;
    case 7:
        return name == "integer" ? Kind::Integer : Kind::Unknown;
    default:
        return Kind::Unknown;
    }
}

QLatin1String nameOf(Kind k)
{
    switch (k) {
    case Kind::Plist: return QLatin1String("<plist>");
    case Kind::Dict: return QLatin1String("<dict>");
    case Kind::Array: return QLatin1String("<array>");
    case Kind::String: return QLatin1String("<string>");
    case Kind::Key: return QLatin1String("<key>");
    case Kind::Integer: return QLatin1String("<integer>");
    case Kind::Real: return QLatin1String("<real>");
    case Kind::True: return QLatin1String("<true>");
    case Kind::False: return QLatin1String("<false>");
    case Kind::Date: return QLatin1String("<date>");
    case Kind::Data: return QLatin1String("<data>");
    case Kind::Unknown: break;
    }
    return QLatin1String("<?>");
}

class PlistBuilder
{
public:
    // `transientText`: the parser reuses the memory of the text it hands over, so keep a copy.
    PlistBuilder(const ReadOptions &options, bool transientText)
        : m_countedPath(options.countedArrayPath), m_transientText(transientText)
    {
        m_stack.reserve(16);
    }

    bool startElement(std::string_view name)
    {
        if (m_inLeaf)
            return fail(QStringLiteral("element <") + utf8(name) + QStringLiteral("> inside ") + nameOf(m_leaf));
        const Kind kind = kindOf(name);
        if (kind == Kind::Unknown)
            return fail(QStringLiteral("unknown element <") + utf8(name) + QLatin1Char('>'));
        if (m_stack.empty()) {
            if (m_done)
                return fail(QStringLiteral("content after </plist>"));
            if (kind != Kind::Plist)
                return fail(QStringLiteral("the document is not a property list (it starts with <") + utf8(name)
                            + QStringLiteral(">)"));
            m_stack.emplace_back(Kind::Plist);
            return true;
        }
        Frame &parent = m_stack.back();
        if (kind == Kind::Plist)
            return fail(QStringLiteral("<plist> inside ") + nameOf(parent.kind));
        switch (parent.kind) {
        case Kind::Plist:
            if (parent.hasValue)
                return fail(QStringLiteral("more than one value in <plist>"));
            if (kind == Kind::Key)
                return fail(QStringLiteral("<key> outside a dictionary"));
            break;
        case Kind::Dict:
            if (kind == Kind::Key && parent.hasKey)
                return fail(QStringLiteral("key ") + quoted(parent.key) + QStringLiteral(" has no value"));
            if (kind != Kind::Key && !parent.hasKey)
                return fail(QStringLiteral("expected <key> in <dict>, found ") + nameOf(kind));
            break;
        default:
            if (kind == Kind::Key)
                return fail(QStringLiteral("<key> outside a dictionary"));
            break;
        }
        if (kind == Kind::Dict || kind == Kind::Array) {
            // The <plist> frame does not count towards the depth.
            if (int(m_stack.size()) > maximumDepth)
                return fail(QStringLiteral("nesting deeper than %1 levels").arg(maximumDepth));
            Frame child(kind);
            if (m_countedPath) {
                const Frame &p = m_stack.back();
                if (p.kind == Kind::Plist)
                    child.pathLevel = 0;
                else if (p.kind == Kind::Dict && p.pathLevel >= 0 && p.pathLevel < m_countedPath->size()
                         && p.key == m_countedPath->at(p.pathLevel))
                    child.pathLevel = p.pathLevel + 1;
                child.counting = kind == Kind::Array && child.pathLevel == m_countedPath->size();
            }
            m_stack.push_back(std::move(child));
            if (kind == Kind::Dict) {
                // Sibling dictionaries (cards) tend to have the same size: reserve that much.
                m_stack.back().dict.reserve(sizeHint());
            }
            return true;
        }
        m_inLeaf = true;
        m_leaf = kind;
        m_text = {};
        m_buffered = false;
        m_buffer.clear();
        return true;
    }

    // `references`: the text still holds entity and character references (a document tree
    // that left them undecoded); otherwise it is final character data.
    bool characters(std::string_view s, bool references)
    {
        if (!m_inLeaf) {
            if (isBlank(s))
                return true;
            if (m_stack.empty())
                return fail(m_done ? QStringLiteral("content after </plist>") : QStringLiteral("text outside <plist>"));
            return fail(QStringLiteral("unexpected text ") + quotedSnippet(trimmed(s)) + QStringLiteral(" in ")
                        + nameOf(m_stack.back().kind));
        }
        const Scan scan = scanText(s, references);
        // Raw text comes from a parser that lets "]]>" through; XML does not.
        if (scan == Scan::Invalid || (references && std::memchr(s.data(), ']', s.size()) && s.find("]]>") != s.npos))
            return fail(QStringLiteral("text in ") + nameOf(m_leaf)
                        + QStringLiteral(" is not UTF-8 or holds a character that XML does not allow"));
        if (scan == Scan::Clean && !m_buffered && m_text.empty() && !m_transientText) {
            m_text = s; // the common case: one piece, used in place
            return true;
        }
        if (!m_buffered) {
            m_buffer.assign(m_text);
            m_buffered = true;
        }
        if (scan == Scan::HasReferences) {
            QString error;
            if (!decodeReferences(s, m_buffer, &error))
                return fail(error);
        } else {
            m_buffer.append(s);
        }
        m_text = m_buffer;
        return true;
    }

    bool endElement()
    {
        if (m_inLeaf) {
            m_inLeaf = false;
            return finishLeaf();
        }
        if (m_stack.empty())
            return fail(QStringLiteral("unbalanced end tag")); // parsers do not let this through
        Frame &frame = m_stack.back();
        PlistValue value;
        switch (frame.kind) {
        case Kind::Plist:
            if (!frame.hasValue)
                return fail(QStringLiteral("empty <plist>"));
            m_result = std::move(frame.value);
            m_done = true;
            m_stack.pop_back();
            return true;
        case Kind::Dict:
            if (frame.hasKey)
                return fail(QStringLiteral("key ") + quoted(frame.key) + QStringLiteral(" has no value"));
            sizeHint() = frame.dict.size();
            value = PlistValue::dict(std::move(frame.dict));
            break;
        default:
            if (frame.counting) {
                m_counted = frame.count;
                value = PlistValue::array({});
            } else {
                value = PlistValue::array(std::move(frame.array));
            }
            break;
        }
        m_stack.pop_back();
        return deliver(std::move(value));
    }

    // Called when the parser has seen the whole document.
    bool finish()
    {
        if (!m_done)
            return fail(QStringLiteral("no property list in the document"));
        return true;
    }

    PlistValue takeResult() { return std::move(m_result); }
    bool inLeaf() const { return m_inLeaf; }
    qsizetype countedElements() const { return m_counted; }
    const QString &error() const { return m_error; }
    bool failed() const { return !m_error.isEmpty(); }

private:
    struct Frame
    {
        explicit Frame(Kind k) : kind(k) {}
        Kind kind;
        bool hasKey = false;   // dict: a key waits for its value
        bool hasValue = false; // plist: the value has come
        bool counting = false; // array: count the elements, keep none
        int pathLevel = -1;    // keys of the counted path that lead here, -1 when off the path
        qsizetype count = 0;
        QString key;
        PlistDict dict;
        PlistArray array;
        PlistValue value;
    };

    // Cards repeat the same few keys: keep one QString per distinct key. Sibling dictionaries
    // mostly list them in the same order, so first try the key that stood at this position in
    // the previous dictionary of this depth.
    const QString &internedKey(qsizetype position)
    {
        const size_t depth = m_stack.size();
        if (m_recentKeys.size() <= depth)
            m_recentKeys.resize(depth + 1);
        std::vector<RecentKey> &recent = m_recentKeys[depth];
        if (size_t(position) < recent.size() && recent[size_t(position)].bytes == m_text)
            return recent[size_t(position)].key;
        const QByteArray probe = QByteArray::fromRawData(m_text.data(), qsizetype(m_text.size()));
        auto it = m_keys.constFind(probe);
        if (it == m_keys.constEnd())
            it = m_keys.insert(QByteArray(m_text.data(), qsizetype(m_text.size())), utf8(m_text));
        if (size_t(position) < 64) {
            if (recent.size() <= size_t(position))
                recent.resize(size_t(position) + 1);
            recent[size_t(position)] = {std::string(m_text), it.value()};
        }
        return it.value();
    }

    // Size of the last dictionary closed at the current depth.
    qsizetype &sizeHint()
    {
        const size_t depth = m_stack.size();
        if (m_sizeHints.size() <= depth)
            m_sizeHints.resize(depth + 1, 0);
        return m_sizeHints[depth];
    }

    static QString utf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
    static QString quoted(const QString &s) { return QLatin1Char('"') + s + QLatin1Char('"'); }

    bool fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    bool finishLeaf()
    {
        QString error;
        switch (m_leaf) {
        case Kind::String:
            return deliver(PlistValue::text(utf8(m_text)));
        case Kind::Key: {
            Frame &parent = m_stack.back();
            parent.key = internedKey(parent.dict.size());
            parent.hasKey = true;
            return true;
        }
        case Kind::Integer: {
            qint64 v = 0;
            if (!parseInteger(m_text, &v, &error))
                return fail(error);
            return deliver(PlistValue::integer(v));
        }
        case Kind::Real: {
            double v = 0;
            if (!parseReal(m_text, &v, &error))
                return fail(error);
            return deliver(PlistValue::real(v));
        }
        case Kind::True:
        case Kind::False:
            if (!isBlank(m_text))
                return fail(nameOf(m_leaf) + QStringLiteral(" holds text"));
            return deliver(PlistValue::boolean(m_leaf == Kind::True));
        case Kind::Date: {
            PlistDate d;
            if (!parseDate(m_text, &d, &error))
                return fail(error);
            return deliver(PlistValue::date(d));
        }
        case Kind::Data: {
            QByteArray bytes;
            if (!parseData(m_text, m_scratch, &bytes, &error))
                return fail(error);
            return deliver(PlistValue::data(std::move(bytes)));
        }
        default:
            return fail(QStringLiteral("internal error: unexpected leaf"));
        }
    }

    bool deliver(PlistValue value)
    {
        Frame &parent = m_stack.back();
        switch (parent.kind) {
        case Kind::Plist:
            parent.value = std::move(value);
            parent.hasValue = true;
            return true;
        case Kind::Array:
            if (parent.counting)
                ++parent.count;
            else
                parent.array.append(std::move(value));
            return true;
        case Kind::Dict: {
            // A repeated key replaces the earlier value in its place, as other readers do. Keys
            // are interned, so equal keys of this read share their data pointer.
            PlistDict &d = parent.dict;
            bool repeated = false;
            if (d.size() <= 16) {
                const QChar *k = parent.key.constData();
                for (qsizetype i = 0; i < d.size() && !repeated; ++i)
                    repeated = d.keyAt(i).constData() == k;
            } else {
                repeated = d.contains(parent.key);
            }
            if (repeated)
                d.insert(parent.key, value);
            else
                d.append(parent.key, std::move(value));
            parent.hasKey = false;
            return true;
        }
        default:
            return fail(QStringLiteral("internal error: value outside a container"));
        }
    }

    const std::optional<QStringList> &m_countedPath;
    const bool m_transientText;
    std::vector<Frame> m_stack;
    bool m_inLeaf = false;
    Kind m_leaf = Kind::Unknown;
    std::string_view m_text;
    std::string m_buffer;
    std::string m_scratch;
    bool m_buffered = false;
    bool m_done = false;
    struct RecentKey
    {
        std::string bytes;
        QString key;
    };
    QHash<QByteArray, QString> m_keys;
    std::vector<std::vector<RecentKey>> m_recentKeys;
    std::vector<qsizetype> m_sizeHints;
    PlistValue m_result;
    qsizetype m_counted = -1;
    QString m_error;
};

// ---------------------------------------------------------------------------------------------
// Encodings. Writers use UTF-8; XML also allows UTF-16 with a byte-order mark. Both parsers are
// then given UTF-8 and told so.

bool startsWith(QByteArrayView b, const char *prefix, qsizetype n)
{
    return b.size() >= n && std::memcmp(b.data(), prefix, size_t(n)) == 0;
}

// The encoding named in the XML declaration, empty when there is none.
QByteArray declaredEncoding(QByteArrayView doc)
{
    if (!startsWith(doc, "<?xml", 5))
        return {};
    const QByteArrayView head = doc.first(std::min<qsizetype>(doc.size(), 256));
    const qsizetype end = head.indexOf("?>");
    const QByteArrayView decl = end < 0 ? head : head.first(end);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0)
        return {};
    qsizetype i = at + 8;
    while (i < decl.size() && isXmlSpace(decl[i]))
        ++i;
    if (i >= decl.size() || decl[i] != '=')
        return {};
    ++i;
    while (i < decl.size() && isXmlSpace(decl[i]))
        ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\''))
        return {};
    const char quote = decl[i];
    const qsizetype close = decl.indexOf(quote, i + 1);
    if (close < 0)
        return {};
    return decl.sliced(i + 1, close - i - 1).toByteArray().toLower();
}

// Answers the document as UTF-8 (in place when it already is), or an error.
bool toUtf8(QByteArrayView bytes, QByteArrayView *doc, QByteArray *storage, QString *error)
{
    bool fromUtf16 = false;
    if (startsWith(bytes, "\x00\x00\xFE\xFF", 4) || startsWith(bytes, "\xFF\xFE\x00\x00", 4)) {
        *error = QStringLiteral("unsupported encoding: UTF-32");
        return false;
    }
    if (startsWith(bytes, "\xEF\xBB\xBF", 3)) {
        *doc = bytes.sliced(3);
    } else if (startsWith(bytes, "\xFF\xFE", 2) || startsWith(bytes, "\xFE\xFF", 2)) {
        const bool le = bytes[0] == '\xFF';
        QStringDecoder decoder(le ? QStringConverter::Utf16LE : QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless);
        const QString text = decoder(bytes.sliced(2));
        if (decoder.hasError() || (bytes.size() % 2) != 0) {
            *error = QStringLiteral("invalid UTF-16");
            return false;
        }
        if (!isWritableText(text)) {
            // Unpaired surrogates would turn into replacement characters on the way to UTF-8.
            *error = QStringLiteral("the document holds a character that XML does not allow");
            return false;
        }
        *storage = text.toUtf8();
        *doc = *storage;
        fromUtf16 = true;
    } else if (startsWith(bytes, "<\0", 2) || startsWith(bytes, "\0<", 2)) {
        *error = QStringLiteral("unsupported encoding: UTF-16 without a byte-order mark");
        return false;
    } else {
        *doc = bytes;
    }
    const QByteArray declared = declaredEncoding(*doc);
    const bool fits = declared.isEmpty() || declared == "utf-8" || declared == "utf8"
        || (fromUtf16 && (declared == "utf-16" || declared == "utf-16le" || declared == "utf-16be"));
    if (!fits) {
        *error = QStringLiteral("unsupported encoding: ") + QString::fromLatin1(declared);
        return false;
    }
    return true;
}

int lineAt(QByteArrayView doc, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, doc.size());
    return int(std::count(doc.begin(), doc.begin() + offset, '\n')) + 1;
}

QString located(int line, const QString &message)
{
    return QStringLiteral("line %1: ").arg(line) + message;
}

// ---------------------------------------------------------------------------------------------
// expat: the streaming reader, and the judge of the prolog for the tree reader.

struct ExpatContext
{
    XML_Parser parser = nullptr;
    PlistBuilder *builder = nullptr; // nullptr: check the syntax only
    QString error;                   // a refusal of our own, beyond the builder's
};

void stopWith(ExpatContext *c, const QString &message)
{
    if (c->error.isEmpty())
        c->error = message;
    XML_StopParser(c->parser, XML_FALSE);
}

// A parser that hands its events to the context's builder and refuses entity declarations and
// references to entities it does not know. External entities are never loaded.
XML_Parser createExpat(ExpatContext *context)
{
    XML_Parser p = XML_ParserCreate("UTF-8");
    if (!p)
        return nullptr;
    context->parser = p;
    XML_SetUserData(p, context);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(
        p,
        [](void *u, const XML_Char *name, const XML_Char **) {
            auto *c = static_cast<ExpatContext *>(u);
            if (c->builder && !c->builder->startElement(name))
                XML_StopParser(c->parser, XML_FALSE);
        },
        [](void *u, const XML_Char *) {
            auto *c = static_cast<ExpatContext *>(u);
            if (c->builder && !c->builder->endElement())
                XML_StopParser(c->parser, XML_FALSE);
        });
    XML_SetCharacterDataHandler(p, [](void *u, const XML_Char *s, int len) {
        auto *c = static_cast<ExpatContext *>(u);
        if (c->builder && !c->builder->characters(std::string_view(s, size_t(len)), false))
            XML_StopParser(c->parser, XML_FALSE);
    });
    XML_SetEntityDeclHandler(p, [](void *u, const XML_Char *, int, const XML_Char *, int, const XML_Char *,
                                   const XML_Char *, const XML_Char *, const XML_Char *) {
        stopWith(static_cast<ExpatContext *>(u), QStringLiteral("entity declarations are not supported"));
    });
    // With an external DTD named, expat reports unknown entities here instead of failing.
    XML_SetSkippedEntityHandler(p, [](void *u, const XML_Char *name, int) {
        stopWith(static_cast<ExpatContext *>(u),
                 QStringLiteral("undefined entity &") + QString::fromUtf8(name) + QLatin1Char(';'));
    });
    return p;
}

QString expatError(ExpatContext &context)
{
    QString message = context.builder ? context.builder->error() : QString();
    if (message.isEmpty())
        message = context.error;
    if (message.isEmpty())
        message = QString::fromLatin1(XML_ErrorString(XML_GetErrorCode(context.parser)));
    return located(int(XML_GetCurrentLineNumber(context.parser)), message);
}

ReadResult readStreaming(QByteArrayView doc, const ReadOptions &options)
{
    ReadResult result;
    PlistBuilder builder(options, true);
    ExpatContext context;
    context.builder = &builder;
    XML_Parser p = createExpat(&context);
    if (!p) {
        result.errorString = QStringLiteral("out of memory");
        return result;
    }
    constexpr qsizetype chunk = 256 * 1024;
    qsizetype offset = 0;
    bool parsed = true;
    do {
        const qsizetype n = std::min(chunk, doc.size() - offset);
        const bool last = offset + n == doc.size();
        if (XML_Parse(p, doc.data() + offset, int(n), last) != XML_STATUS_OK) {
            parsed = false;
            break;
        }
        offset += n;
    } while (offset < doc.size());
    if (!parsed) {
        result.errorString = expatError(context);
    } else if (!builder.finish()) {
        result.errorString = builder.error();
    } else {
        result.value = builder.takeResult();
        result.countedElements = builder.countedElements();
    }
    XML_ParserFree(p);
    return result;
}

// ---------------------------------------------------------------------------------------------
// The fast reader: pugixml builds a document tree, which we walk without recursion.
//
// pugixml is lenient where XML is not, so we hold the tree to expat's verdict: expat reads the
// prolog (declaration, DOCTYPE with any internal subset, the root's start tag), and the walk
// checks what pugixml lets through in the body. Entity references are left undecoded by pugixml
// and decoded by the builder, so that an unknown one is an error rather than literal text.

// Where the start tag of the root element ends, or -1.
qsizetype endOfStartTag(QByteArrayView doc, qsizetype nameOffset)
{
    char quote = 0;
    for (qsizetype i = nameOffset; i < doc.size(); ++i) {
        const char c = doc[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return -1;
}

QString checkProlog(QByteArrayView doc, qsizetype end)
{
    ExpatContext context;
    XML_Parser p = createExpat(&context);
    if (!p)
        return QStringLiteral("out of memory");
    if (end < 0)
        end = doc.size();
    QString error;
    if (XML_Parse(p, doc.data(), int(std::min<qsizetype>(end, std::numeric_limits<int>::max())), XML_FALSE)
        != XML_STATUS_OK)
        error = expatError(context);
    XML_ParserFree(p);
    return error;
}

bool isReservedTarget(const char *name)
{
    return (name[0] == 'x' || name[0] == 'X') && (name[1] == 'm' || name[1] == 'M') && (name[2] == 'l' || name[2] == 'L')
        && name[3] == 0;
}

// Close enough to XML's Name production for the names pugixml does not check: ASCII letters,
// digits and ".-_:" (no digit, '.' or '-' first), and any well-formed non-ASCII character.
bool isXmlName(const char *name)
{
    const std::string_view s(name);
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

// An attribute value as XML allows it. We ignore attributes, so references to entities are
// checked for their form only.
bool isWellFormedAttribute(std::string_view v)
{
    if (scanText(v, false) == Scan::Invalid || v.find('<') != std::string_view::npos)
        return false;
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
        } else if (!isXmlName(std::string(ref).c_str())) {
            return false;
        }
    }
    return true;
}

// What pugixml does not check in the markup it keeps aside.
QString checkMarkup(const pugi::xml_node &node)
{
    const char *value = node.value();
    switch (node.type()) {
    case pugi::node_comment: {
        const std::string_view s(value);
        if (scanText(s, false) == Scan::Invalid || s.find("--") != std::string_view::npos || (!s.empty() && s.back() == '-'))
            return QStringLiteral("malformed comment");
        return {};
    }
    case pugi::node_pi:
        if (!isXmlName(node.name()) || isReservedTarget(node.name()) || scanText(value, false) == Scan::Invalid)
            return QStringLiteral("malformed processing instruction");
        return {};
    case pugi::node_declaration:
        return node.parent().type() == pugi::node_document && !node.previous_sibling()
            ? QString()
            : QStringLiteral("XML declaration not at the start of the document");
    case pugi::node_doctype:
        // The one before the root has passed expat already.
        for (pugi::xml_node n = node.previous_sibling(); n; n = n.previous_sibling()) {
            if (n.type() == pugi::node_element)
                return QStringLiteral("DOCTYPE after the root element");
        }
        return {};
    case pugi::node_element:
        for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
            if (!isXmlName(a.name()) || !isWellFormedAttribute(a.value()))
                return QStringLiteral("malformed attribute");
            for (pugi::xml_attribute b = node.first_attribute(); b != a; b = b.next_attribute()) {
                if (std::strcmp(a.name(), b.name()) == 0)
                    return QStringLiteral("duplicate attribute");
            }
        }
        return {};
    default:
        return {};
    }
}

ReadResult readWithTree(QByteArrayView doc, const ReadOptions &options)
{
    ReadResult result;
    // pugixml takes a NUL byte for the end of the text and would quietly ignore what follows.
    if (const void *nul = std::memchr(doc.data(), 0, size_t(doc.size()))) {
        const qsizetype at = static_cast<const char *>(nul) - doc.data();
        result.errorString = located(lineAt(doc, at), QStringLiteral("the document holds a NUL byte"));
        return result;
    }
    pugi::xml_document tree;
    constexpr unsigned flags = pugi::parse_eol | pugi::parse_cdata | pugi::parse_ws_pcdata_single
                             | pugi::parse_embed_pcdata | pugi::parse_fragment | pugi::parse_comments
                             | pugi::parse_pi | pugi::parse_declaration | pugi::parse_doctype;
    const pugi::xml_parse_result parsed = tree.load_buffer(doc.data(), size_t(doc.size()), flags, pugi::encoding_utf8);
    if (!parsed) {
        result.errorString = located(lineAt(doc, qsizetype(parsed.offset)), QString::fromLatin1(parsed.description()));
        return result;
    }
    if (const pugi::xml_node root = tree.child(PUGIXML_TEXT("plist"))) {
        const QString error = checkProlog(doc, endOfStartTag(doc, root.offset_debug()));
        if (!error.isEmpty()) {
            result.errorString = error;
            return result;
        }
    }

    PlistBuilder builder(options, false);
    pugi::xml_node node = tree.first_child();
    bool ok = true;
    QString markupError;
    while (node && ok) {
        bool descended = false;
        switch (node.type()) {
        case pugi::node_element: {
            ok = builder.startElement(node.name());
            if (ok && node.first_attribute())
                ok = (markupError = checkMarkup(node)).isEmpty();
            const char *embedded = node.value();
            if (ok && *embedded)
                ok = builder.characters(embedded, true);
            if (!ok)
                break;
            if (pugi::xml_node child = node.first_child()) {
                // Comments or CDATA inside a string: pugixml drops white space next to them.
                // Rare enough to hand the whole document to the streaming reader.
                if (builder.inLeaf())
                    return readStreaming(doc, options);
                node = child;
                descended = true;
            } else {
                ok = builder.endElement();
            }
            break;
        }
        case pugi::node_pcdata:
            ok = builder.characters(node.value(), true);
            break;
        case pugi::node_cdata:
            ok = builder.characters(node.value(), false);
            break;
        default:
            ok = (markupError = checkMarkup(node)).isEmpty();
            break;
        }
        if (!ok || descended)
            continue;
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (node.type() != pugi::node_element) {
                node = {};
                break;
            }
            if (!builder.endElement()) {
                ok = false;
                break;
            }
        }
        if (ok && node)
            node = node.next_sibling();
    }
    if (ok)
        ok = builder.finish();
    if (!ok) {
        const QString &message = markupError.isEmpty() ? builder.error() : markupError;
        result.errorString = node ? located(lineAt(doc, node.offset_debug()), message) : message;
        return result;
    }
    result.value = builder.takeResult();
    result.countedElements = builder.countedElements();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Writing

bool isWritableUnit(char16_t u)
{
    return u >= 0x20 ? (u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF
                     : u == '\t' || u == '\n' || u == '\r';
}

class Writer
{
public:
    Writer() { grow(1 << 16); }

    bool value(const PlistValue &v, int level)
    {
        switch (v.type()) {
        case PlistType::None:
            return fail(QStringLiteral("nothing cannot be written inside an array or dictionary"));
        case PlistType::String:
            indent(level);
            put("<string>");
            if (!text(v.toText()))
                return fail(QStringLiteral("text holds a character that XML cannot carry"));
            put("</string>\n");
            return true;
        case PlistType::Integer: {
            indent(level);
            put("<integer>");
            ensure(24);
            m_pos = std::to_chars(m_pos, m_pos + 24, v.toInteger()).ptr;
            put("</integer>\n");
            return true;
        }
        case PlistType::Real:
            indent(level);
            put("<real>");
            real(v.toReal());
            put("</real>\n");
            return true;
        case PlistType::Boolean:
            indent(level);
            put(v.toBool() ? "<true/>\n" : "<false/>\n");
            return true;
        case PlistType::Date:
            return date(v.toDate(), level);
        case PlistType::Data:
            data(v.toData(), level);
            return true;
        case PlistType::Array: {
            const PlistArray &a = v.toArray();
            if (++m_depth > maximumDepth)
                return fail(QStringLiteral("nesting deeper than %1 levels").arg(maximumDepth));
            if (a.isEmpty()) {
                indent(level);
                put("<array/>\n");
                --m_depth;
                return true;
            }
            indent(level);
            put("<array>\n");
            for (const PlistValue &item : a) {
                if (!value(item, level + 1))
                    return false;
            }
            indent(level);
            put("</array>\n");
            --m_depth;
            return true;
        }
        case PlistType::Dictionary: {
            const PlistDict &d = v.toDict();
            if (++m_depth > maximumDepth)
                return fail(QStringLiteral("nesting deeper than %1 levels").arg(maximumDepth));
            if (d.isEmpty()) {
                indent(level);
                put("<dict/>\n");
                --m_depth;
                return true;
            }
            indent(level);
            put("<dict>\n");
            for (qsizetype i = 0; i < d.size(); ++i) {
                const QString &key = d.keyAt(i);
                indent(level + 1);
                put("<key>");
                if (!text(key)) {
                    m_key = &key;
                    return fail(QStringLiteral("key holds a character that XML cannot carry"));
                }
                put("</key>\n");
                if (!value(d.valueAt(i), level + 1)) {
                    if (!m_key)
                        m_key = &key;
                    return false;
                }
            }
            indent(level);
            put("</dict>\n");
            --m_depth;
            return true;
        }
        }
        return false;
    }

    void put(const char *s) { put(s, std::strlen(s)); }
    void put(const char *s, size_t n)
    {
        ensure(n);
        std::memcpy(m_pos, s, n);
        m_pos += n;
    }

    QByteArray take()
    {
        m_out.resize(m_pos - m_out.data());
        return std::move(m_out);
    }

    // The message, with the key of the innermost dictionary entry that failed.
    QString error() const
    {
        if (m_key)
            return m_error + QStringLiteral(" (key \"") + sanitizedText(*m_key) + QStringLiteral("\")");
        return m_error;
    }

private:
    bool fail(const QString &message)
    {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    void grow(size_t needed)
    {
        const qsizetype used = m_pos ? m_pos - m_out.data() : 0;
        const qsizetype capacity = std::max<qsizetype>(m_out.size() * 2, used + qsizetype(needed) + 4096);
        m_out.resize(capacity);
        m_pos = m_out.data() + used;
        m_end = m_out.data() + capacity;
    }

    void ensure(size_t n)
    {
        if (size_t(m_end - m_pos) < n)
            grow(n);
    }

    void indent(int level)
    {
        ensure(size_t(level));
        std::memset(m_pos, '\t', size_t(level));
        m_pos += level;
    }

    // UTF-8 with the markup characters escaped, and CR as a reference because XML reads a
    // literal CR as LF.
    bool text(const QString &s)
    {
        const char16_t *u = reinterpret_cast<const char16_t *>(s.constData());
        const qsizetype n = s.size();
        ensure(size_t(n) * 5);
        char *p = m_pos;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            if (c < 0x80) {
                if (c >= 0x20 && c != '&' && c != '<' && c != '>') {
                    *p++ = char(c);
                    continue;
                }
                switch (c) {
                case '&':
                    std::memcpy(p, "&amp;", 5);
                    p += 5;
                    break;
                case '<':
                    std::memcpy(p, "&lt;", 4);
                    p += 4;
                    break;
                case '>':
                    std::memcpy(p, "&gt;", 4);
                    p += 4;
                    break;
                case '\r':
                    std::memcpy(p, "&#13;", 5);
                    p += 5;
                    break;
                case '\t':
                case '\n':
                    *p++ = char(c);
                    break;
                default:
                    return false;
                }
            } else if (c < 0x800) {
                *p++ = char(0xC0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3F));
            } else if (c >= 0xD800 && c <= 0xDFFF) {
                if (c > 0xDBFF || i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF)
                    return false;
                const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(u[i + 1]) - 0xDC00);
                ++i;
                *p++ = char(0xF0 | (cp >> 18));
                *p++ = char(0x80 | ((cp >> 12) & 0x3F));
                *p++ = char(0x80 | ((cp >> 6) & 0x3F));
                *p++ = char(0x80 | (cp & 0x3F));
            } else {
                if (c == 0xFFFE || c == 0xFFFF)
                    return false;
                *p++ = char(0xE0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3F));
                *p++ = char(0x80 | (c & 0x3F));
            }
        }
        m_pos = p;
        return true;
    }

    // The shortest digits that read back to the same double, laid out as Python's repr() does
    // (0.0001, 1e-05, 100.0, 1e+16), so that files look the same whichever program wrote them.
    void real(double d)
    {
        if (std::isnan(d)) {
            put(std::signbit(d) ? "-nan" : "nan");
            return;
        }
        if (std::isinf(d)) {
            put(d < 0 ? "-inf" : "inf");
            return;
        }
        char buf[40];
        const char *end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific).ptr;
        const char *p = buf;
        const bool negative = *p == '-';
        if (negative)
            ++p;
        char digits[24];
        int ndigits = 0;
        for (; p < end && *p != 'e'; ++p) {
            if (*p != '.')
                digits[ndigits++] = *p;
        }
        int exponent = 0;
        std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
        const int point = exponent + 1; // digits[0..point) stand before the decimal point
        ensure(48);
        char *o = m_pos;
        if (negative)
            *o++ = '-';
        if (point > -4 && point <= 16) {
            if (point <= 0) {
                *o++ = '0';
                *o++ = '.';
                for (int i = 0; i < -point; ++i)
                    *o++ = '0';
                std::memcpy(o, digits, size_t(ndigits));
                o += ndigits;
            } else if (point >= ndigits) {
                std::memcpy(o, digits, size_t(ndigits));
                o += ndigits;
                for (int i = ndigits; i < point; ++i)
                    *o++ = '0';
                *o++ = '.';
                *o++ = '0';
            } else {
                std::memcpy(o, digits, size_t(point));
                o += point;
                *o++ = '.';
                std::memcpy(o, digits + point, size_t(ndigits - point));
                o += ndigits - point;
            }
        } else {
            *o++ = digits[0];
            if (ndigits > 1) {
                *o++ = '.';
                std::memcpy(o, digits + 1, size_t(ndigits - 1));
                o += ndigits - 1;
            }
            *o++ = 'e';
            *o++ = exponent < 0 ? '-' : '+';
            const int e = std::abs(exponent);
            if (e < 10)
                *o++ = '0';
            o = std::to_chars(o, o + 4, e).ptr;
        }
        m_pos = o;
    }

    bool date(PlistDate d, int level)
    {
        if (d.secondsSinceEpoch < firstWritableSecond || d.secondsSinceEpoch > lastWritableSecond)
            return fail(QStringLiteral("date outside the years 1 to 9999"));
        const Civil c = civilFromSeconds(d.secondsSinceEpoch);
        char buf[24];
        auto two = [](char *at, unsigned v) {
            at[0] = char('0' + v / 10);
            at[1] = char('0' + v % 10);
        };
        const unsigned y = unsigned(c.year);
        buf[0] = char('0' + y / 1000);
        buf[1] = char('0' + y / 100 % 10);
        two(buf + 2, y % 100);
        buf[4] = '-';
        two(buf + 5, c.month);
        buf[7] = '-';
        two(buf + 8, c.day);
        buf[10] = 'T';
        two(buf + 11, c.hour);
        buf[13] = ':';
        two(buf + 14, c.minute);
        buf[16] = ':';
        two(buf + 17, c.second);
        buf[19] = 'Z';
        indent(level);
        put("<date>");
        put(buf, 20);
        put("</date>\n");
        return true;
    }

    // Base64 lines as plistlib writes them: at the element's indentation, shorter lines the
    // deeper it stands.
    void data(const QByteArray &bytes, int level)
    {
        indent(level);
        put("<data>\n");
        const int lineChars = std::max(16, 76 - 8 * level) / 4 * 4;
        const qsizetype lineBytes = lineChars / 4 * 3;
        for (qsizetype at = 0; at < bytes.size(); at += lineBytes) {
            const QByteArray line =
                QByteArray::fromRawData(bytes.constData() + at, std::min(lineBytes, bytes.size() - at)).toBase64();
            indent(level);
            put(line.constData(), size_t(line.size()));
            put("\n");
        }
        indent(level);
        put("</data>\n");
    }

    QByteArray m_out;
    char *m_pos = nullptr;
    char *m_end = nullptr;
    int m_depth = 0;
    QString m_error;
    const QString *m_key = nullptr;
};

} // namespace

ReadResult read(QByteArrayView bytes, const ReadOptions &options)
{
    QByteArrayView doc;
    QByteArray converted;
    QString error;
    if (!toUtf8(bytes, &doc, &converted, &error)) {
        ReadResult r;
        r.errorString = error;
        return r;
    }
    if (options.streaming || options.countedArrayPath)
        return readStreaming(doc, options);
    return readWithTree(doc, options);
}

QByteArray write(const PlistValue &value, QString *errorString)
{
    if (value.isNone()) {
        if (errorString)
            *errorString = QStringLiteral("nothing to write");
        return {};
    }
    Writer w;
    w.put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
          "<plist version=\"1.0\">\n");
    if (!w.value(value, 0)) {
        if (errorString)
            *errorString = w.error();
        return {};
    }
    w.put("</plist>\n");
    if (errorString)
        errorString->clear();
    return w.take();
}

bool isWritableText(const QString &text)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c >= 0x20 && c < 0xD800)
            continue;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (!isWritableUnit(c))
            return false;
    }
    return true;
}

QString sanitizedText(const QString &text)
{
    if (isWritableText(text))
        return text;
    QString out = text;
    char16_t *u = reinterpret_cast<char16_t *>(out.data());
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (!isWritableUnit(c))
            u[i] = 0xFFFD;
    }
    return out;
}

} // namespace registers::PlistXml
