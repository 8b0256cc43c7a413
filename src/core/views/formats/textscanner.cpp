/*
 * Copies the number at the start of a text into an ASCII buffer, with '.' in place of the caller's
 * separator, and converts it with std::from_chars, which ignores the C locale. The index i moves
 * past accepted characters only and ends up as the reported length. Plain digits are converted a
 * second time as a 64-bit integer.
 */
#include "views/formats/textscanner.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace registers {

std::optional<TextScanner::Number> TextScanner::scanNumber(QStringView text, QStringView decimalSeparator)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    std::string buf;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        // A '+' is skipped but not copied, because std::from_chars accepts no leading plus.
        negative = text.at(i) == QLatin1Char('-');
        if (negative)
            buf += '-';
        ++i;
    }
    // Only ASCII digits pass, so the casts to char below lose nothing.
    auto isDigit = [&](qsizetype k) { return k < n && text.at(k).unicode() >= u'0' && text.at(k).unicode() <= u'9'; };
    int intDigits = 0, fracDigits = 0;
    while (isDigit(i)) {
        buf += char(text.at(i).unicode());
        ++intDigits;
        ++i;
    }
    bool plainInteger = true;
    const QStringView sep = decimalSeparator.isEmpty() ? QStringView(u".") : decimalSeparator;
    if (text.mid(i).startsWith(sep)) {
        qsizetype j = i + sep.size();
        // "5." is read whole, as a real; a separator with no digit on either side is left unread.
        if (isDigit(j) || intDigits > 0) {
            buf += '.';
            i = j;
            plainInteger = false;
            while (isDigit(i)) {
                buf += char(text.at(i).unicode());
                ++fracDigits;
                ++i;
            }
        }
    }
    if (intDigits + fracDigits == 0)
        return std::nullopt;
    // An exponent counts only when digits follow it.
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        // j looks ahead while i stays put, so "3em" gives 3 with length 1.
        qsizetype j = i + 1;
        std::string exp = "e";
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-'))) {
            exp += char(text.at(j).unicode());
            ++j;
        }
        if (isDigit(j)) {
            while (isDigit(j)) {
                exp += char(text.at(j).unicode());
                ++j;
            }
            buf += exp;
            i = j;
            plainInteger = false;
        }
    }
    Number out;
    out.length = i;
    const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), out.value);
    // from_chars leaves the value untouched here: "1e-400" becomes 0, "-1e400" minus infinity.
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity, underflow as zero.
        const bool tiny = buf.find('e') != std::string::npos && buf.find("e-") != std::string::npos;
        out.value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (negative)
            out.value = -out.value;
    }
    if (plainInteger) {
        qint64 exact = 0;
        // 9223372036854775808 does not fit, so it has only its double value.
        const auto ir = std::from_chars(buf.data(), buf.data() + buf.size(), exact);
        if (ir.ec == std::errc() && ir.ptr == buf.data() + buf.size())
            out.exactInteger = exact;
    }
    return out;
}

} // namespace registers
