#pragma once

#include <QByteArray>
#include <QString>

namespace registers {

// Replaces a file as a whole or not at all: the bytes go to a temporary file in the same folder,
// which is synced and renamed over the target; the folder is synced afterwards so that the new
// name survives a power loss. On failure the old file is untouched, no temporary file is left,
// and *errorString holds the message of the step that failed.
namespace AtomicFile {

bool write(const QString &path, const QByteArray &bytes, QString *errorString);

// Reads a whole file of at most maxBytes; larger files are refused before reading.
bool read(const QString &path, qint64 maxBytes, QByteArray *bytes, QString *errorString);

} // namespace AtomicFile

} // namespace registers
