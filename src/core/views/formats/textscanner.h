#pragma once

#include <QString>

#include <optional>

namespace registers {

// Reads a number from the start of a text the way a localized scanner does: leading white space
// skipped, an optional sign, digits with the given decimal separator, an optional exponent;
// reading stops at the first character that cannot continue the number.
namespace TextScanner {
struct Number
{
    double value = 0;
    // Set when the number was written as plain digits that fit in 64 bits: its exact value,
    // which a double cannot always hold.
    std::optional<qint64> exactInteger;
    qsizetype length = 0; // characters read, white space included
};

std::optional<Number> scanNumber(QStringView text, QStringView decimalSeparator);
} // namespace TextScanner

} // namespace registers
