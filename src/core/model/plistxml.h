#pragma once

#include "plistvalue.h"

#include <QByteArrayView>

namespace registers {

// XML property lists, version 1.0, as Python's plistlib and other writers produce them.
namespace PlistXml {

struct ReadResult
{
    PlistValue value;      // None on error
    QString errorString;   // empty on success
    bool ok() const { return errorString.isEmpty(); }
};

constexpr int maximumDepth = 512;

// Parses a whole document. Any bytes give either a value or an error description.
ReadResult read(QByteArrayView bytes);

// Serializes a value as a whole document with the standard header and DOCTYPE. Texts are
// written so that read() gives them back. Answers an empty array and sets *errorString when
// the value cannot be written (None inside an array or dictionary, for example).
QByteArray write(const PlistValue &value, QString *errorString = nullptr);

} // namespace PlistXml

} // namespace registers
