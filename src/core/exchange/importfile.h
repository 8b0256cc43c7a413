#pragma once

#include "csvreader.h"

#include "model/registercard.h"

#include <QList>
#include <QString>

namespace registers {

// Reads a file that the user imports into cards, touching no document, so that a worker may
// call it. The size limit and the memory budget of one read are checked before the memory for
// the cards is taken.
class ImportFile
{
public:
    // The forms a file can be imported from.
    enum class Format {
        // Tab-separated text with its own header line.
        TabSeparated,
        // Comma-separated values with a header line, the separator and encoding as the file's
        // first bytes show them.
        Csv,
    };

    // The largest file that import reads; larger ones add nothing.
    static qint64 maximumSize();

    // Appends the file's cards to cards; false when it gave none, with the reason as the line
    // to show for this file (it names the file).
    static bool readCards(const QString &path, Format format, QList<CardPtr> *cards, QString *errorString = nullptr);
    // Comma-separated values read with the choices the user made.
    static bool readCsvCards(const QString &path, const CsvReader::Options &options, QList<CardPtr> *cards,
                             QString *errorString = nullptr);

private:
    static bool readFile(const QString &path, Format format, const std::optional<CsvReader::Options> &options,
                         QList<CardPtr> *cards, QString *errorString);
};

} // namespace registers
