#pragma once

#include "model/plistvalue.h"

#include <QStringView>

#include <optional>

namespace registers {

// How the document reads numbers out of texts, independent of the user's locale.
namespace TextNumbers {
// The number at the start of a text: white space skipped, an optional sign, digits with
// the point as decimal separator, an optional exponent; 0 when the text does not begin
// with a number. What Sum and Average add up for a text value.
double doubleValue(QStringView text);

// The number recognition rule: a text becomes a number exactly when the number read from
// it prints back (16 significant digits, shortest form) as the very same text. "42",
// "-3.5" and "0.1" become numbers; "042", "3.50", "+1", " 1" and "1,5" stay texts.
PlistValue recognizedValue(const QString &text);

// The number at the start of a text as doubleValue() reads it, or nothing when the text does
// not begin with one (so that "0" and "abc" can be told apart).
std::optional<double> leadingNumber(QStringView text);
} // namespace TextNumbers

} // namespace registers
