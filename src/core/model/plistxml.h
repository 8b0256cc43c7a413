#pragma once

#include "plistvalue.h"

#include <QByteArrayView>
#include <QStringList>

#include <optional>

namespace registers {

// XML property lists, version 1.0, as Python's plistlib and other writers produce them.
namespace PlistXml {

struct ReadResult
{
    PlistValue value;    // None on error
    QString errorString; // empty on success
    // Elements of the array named by ReadOptions::countedArrayPath; -1 when there was none.
    qsizetype countedElements = -1;
    // The values would take more memory than one read may (MemoryBudget); nothing was made.
    bool exceedsBudget = false;
    // Nothing was read: the bytes were handed back while reading, and are needed again.
    bool inputReleased = false;
    bool ok() const { return errorString.isEmpty(); }
};

struct ReadOptions
{
    // Dictionary keys leading from the top-level value to an array (an empty list names the
    // top-level value itself). That array's elements are checked as strictly as always but not
    // kept: the result holds an empty array in its place and ReadResult::countedElements says
    // how many there were. For callers that need only the count.
    std::optional<QStringList> countedArrayPath;
    // Parse on this thread in bounded chunks without a document tree, so that memory follows the
    // result rather than the input. Slower than the default; gives the same values and verdicts.
    bool streaming = false;
    // The reader may hand the pages of the bytes back to the system once it has read them, so
    // that they do not stay beside the values built from them; the bytes then read as zeros.
    // Only for bytes of the caller's own that it does not need after the read. When the reader
    // would need them again, it answers inputReleased: the caller reads them from their source
    // again and reads without this option.
    bool releaseInput = false;
};

// Arrays and dictionaries nested deeper than this are refused by read() and write().
constexpr int maximumDepth = 512;

// Parses a whole document. Any bytes give either a value or an error description ("line N:
// ..." where the parser knows the place). UTF-8, with or without a byte-order mark, and UTF-16
// with one. Strict where other readers guess: unknown elements, text outside strings, a key
// without value, integers beyond 64 bits, malformed dates and base64 are errors; entities
// other than the five predefined ones and character references are never expanded. A key
// repeated in one dictionary keeps its first place and takes the last value, as plistlib does.
// A document whose values would pass the memory budget of one read is refused before any is
// made (exceedsBudget); counting reads keep no elements of the counted array and are not.
ReadResult read(QByteArrayView bytes, const ReadOptions &options = {});
// Whether read() would take the bytes within the memory budget of one read (the refusal that
// comes before any value is made); false too for bytes that are not UTF-8 or UTF-16.
bool fitsReadBudget(QByteArrayView bytes);

// Serializes a value as a whole document with the standard header and DOCTYPE. Texts are
// written so that read() gives them back. Answers an empty array and sets *errorString when
// the value cannot be written (None inside an array or dictionary, a text holding a character
// that XML cannot carry, a date outside the years 1 to 9999, nesting deeper than maximumDepth).
QByteArray write(const PlistValue &value, QString *errorString = nullptr);

// True when every unit of the text can stand in an XML document: no C0 control other than tab,
// line feed and carriage return, no unpaired surrogate, no U+FFFE or U+FFFF.
bool isWritableText(const QString &text);

// The text with each unit that XML cannot carry replaced by U+FFFD; the same string (no copy)
// when there is none. For the places where texts enter the system (import, paste, edits).
QString sanitizedText(const QString &text);

} // namespace PlistXml

} // namespace registers
