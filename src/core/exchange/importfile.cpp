/*
 * Turns one file into cards without needing a document. Both public readers lead to readFile(),
 * which loads the bytes within the size limit, hands them to the reader for the format and passes
 * the cards on only when the whole file was read.
 */
#include "importfile.h"

#include "documentexchange.h"
#include "tabulatedcardreader.h"

#include "model/atomicfile.h"

namespace registers {

qint64 ImportFile::maximumSize()
{
    return DocumentExchange::kMaximumImportSize;
}

bool ImportFile::readCards(const QString &path, Format format, QList<CardPtr> *cards, QString *errorString)
{
    return readFile(path, format, std::nullopt, cards, errorString);
}

bool ImportFile::readCsvCards(const QString &path, const CsvReader::Options &options, QList<CardPtr> *cards,
                              QString *errorString)
{
    return readFile(path, Format::Csv, options, cards, errorString);
}

// The cards list must not be null; cards already in it stay in front of the new ones. The options
// matter for Csv alone, and without them they are detected from the bytes.
bool ImportFile::readFile(const QString &path, Format format, const std::optional<CsvReader::Options> &options,
                          QList<CardPtr> *cards, QString *errorString)
{
    QByteArray bytes;
    QString error;
    if (!AtomicFile::read(path, maximumSize(), &bytes, &error)) {
        // A failed load passes its reason on unchanged, or the bare path when there is none, so
        // the line shown is never empty for a named file.
        if (errorString)
            *errorString = error.isEmpty() ? path : error;
        return false;
    }
    // A file that fails half way adds none of its cards.
    QList<CardPtr> read;
    bool ok = false;
    switch (format) {
    case Format::TabSeparated:
        ok = TabulatedCardReader::readCards(
            QByteArrayView(bytes), std::nullopt, [&read](const CardPtr &card) { read.append(card); }, &error, true);
        break;
    case Format::Csv:
        ok = CsvReader::readCards(
            bytes, options ? *options : CsvReader::detectOptions(bytes),
            [&read](const CardPtr &card) { read.append(card); }, &error);
        break;
    }
    if (!ok) {
        // The card readers get bytes and no path, so the file's name is put in front of their
        // reason here.
        if (errorString)
            *errorString = path + QStringLiteral(": ") + error;
        return false;
    }
    // Taken whole when there is nothing before them: a copy would touch every card's count twice.
    if (cards->isEmpty())
        *cards = std::move(read);
    else
        cards->append(read);
    return true;
}

} // namespace registers
