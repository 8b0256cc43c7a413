#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace registers {

// What XML 1.0 allows in text, names and references, on UTF-8 bytes. The property-list reader
// holds both of its parsers to these rules, so that they agree on every document.
namespace XmlCharacters {

bool isSpace(char c);
std::string_view trimmed(std::string_view s);
bool isBlank(std::string_view s);
bool isXmlChar(char32_t c);
// A UTF-16 unit that XML can carry on its own; surrogates count only in pairs, which the
// caller checks first.
bool isXmlUnit(char16_t u);

enum class Scan { Clean, HasReferences, Invalid };

// Checks that the bytes are well-formed UTF-8 of characters XML can carry. With `references`
// set, '&' starts an entity or character reference still to be decoded (HasReferences);
// otherwise it is a plain character.
Scan scanText(std::string_view s, bool references);

// Appends scanned text to `out` with the five predefined entities and character references
// decoded. Any other reference is an error: declared and external entities are never expanded.
bool decodeReferences(std::string_view s, std::string &out, QString *error);

// Close enough to XML's Name production for names a lenient parser does not check: ASCII
// letters, digits and ".-_:" (no digit, '.' or '-' first), and any well-formed non-ASCII text.
bool isName(std::string_view s);

// An attribute value as XML allows it, its references checked for their form only.
bool isWellFormedAttribute(std::string_view v);

// A quoted, shortened piece of text for error messages.
QString quotedSnippet(std::string_view s);

} // namespace XmlCharacters

} // namespace registers
