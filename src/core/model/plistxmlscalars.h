#pragma once

#include "plistvalue.h"

#include <string>
#include <string_view>

namespace registers {

// The texts of the scalar elements of an XML property list: <integer>, <real>, <date> and
// <data>, read strictly and written in the forms plistlib writes.
namespace PlistXmlScalars {

// Decimal with an optional sign, or hexadecimal after "0x"; white space around is allowed.
// Values from -2^63 to 2^64-1; beyond them an error ("integer out of range").
bool parseInteger(std::string_view s, PlistValue *out, QString *error);

// Decimal numbers, and "nan", "inf", "infinity" in any case with an optional sign. Numbers
// beyond a double round to infinity or zero.
bool parseReal(std::string_view s, double *out, QString *error);

// YYYY-MM-DDTHH:MM:SSZ in UTC, and the shorter forms plistlib reads (no seconds, no minutes,
// no time); years 1 to 9999.
bool parseDate(std::string_view s, PlistDate *out, QString *error);

// Base64 with white space anywhere, decoded strictly.
bool parseData(std::string_view s, QByteArray *out, QString *error);
// The same decoding on at most `threads` threads, each given `bytesPerThread` of the text at
// least (a thread costs more than decoding less); false for text that is not strict base64,
// *out then unchanged.
bool decodeBase64(std::string_view text, QByteArray *out, unsigned threads,
                  qsizetype bytesPerThread = qsizetype(1) << 20);

// Writes the shortest text that reads back to the same double, laid out as Python's repr()
// does ("0.0001", "1e-05", "100.0", "1e+16", "nan", "-inf"); answers the end of the text.
constexpr size_t maximumRealLength = 32;
char *formatReal(char *out, double d);

// Writes the 20 characters of YYYY-MM-DDTHH:MM:SSZ; false outside the years 1 to 9999.
constexpr size_t dateLength = 20;
bool formatDate(char *out, PlistDate d);

} // namespace PlistXmlScalars

} // namespace registers
