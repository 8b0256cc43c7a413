/*
 * Scans a number off the front of a text by hand, accepting ASCII digits alone, and gathers the
 * accepted characters for std::from_chars, which ignores the locale. recognizedValue() prints the
 * number read back and compares, so a text becomes a number only if its spelling survives
 * unchanged.
 */
#include "textnumbers.h"

#include <charconv>
#include <cmath>
#include <string>

namespace registers {

namespace {

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

} // namespace

double TextNumbers::doubleValue(QStringView text)
{
    return leadingNumber(text).value_or(0.0);
}

std::optional<double> TextNumbers::leadingNumber(QStringView text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    // The sign is kept apart because from_chars accepts no leading plus; it is applied at the end.
    std::string number;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    bool digits = false;
    while (i < n && isDigit(text.at(i))) {
        number += char(text.at(i).unicode());
        digits = true;
        ++i;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        number += '.';
        ++i;
        while (i < n && isDigit(text.at(i))) {
            number += char(text.at(i).unicode());
            digits = true;
            ++i;
        }
    }
    // ".5" and "5." both pass, a lone "." does not.
    if (!digits)
        return std::nullopt;
    bool negativeExponent = false;
    if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        // Read ahead with a second index, so an "e" without digits after it is left out: "12em"
        // gives 12 and "1e+" gives 1.
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (j < n && (text.at(j) == QLatin1Char('-') || text.at(j) == QLatin1Char('+'))) {
            negativeExponent = text.at(j) == QLatin1Char('-');
            exponent += char(text.at(j).unicode());
            ++j;
        }
        if (j < n && isDigit(text.at(j))) {
            while (j < n && isDigit(text.at(j))) {
                exponent += char(text.at(j).unicode());
                ++j;
            }
            number += exponent;
        }
    }
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars leaves the value untouched when out of range, so the exponent's sign decides:
    // "1e999" gives infinity, "1e-999" gives 0.
    if (result.ec == std::errc::result_out_of_range)
        value = negativeExponent ? 0.0 : HUGE_VAL; // as the C library: overflow to infinity
    return negative ? -value : value;
}

PlistValue TextNumbers::recognizedValue(const QString &text)
{
    // "12 kg" reads as 12 but prints as "12", so it stays a text.
    const double d = doubleValue(text);
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 16);
    if (ec == std::errc() && QLatin1String(buffer, end - buffer) == text)
        return PlistValue::real(d);
    return PlistValue::text(text);
}

} // namespace registers
