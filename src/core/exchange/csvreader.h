#pragma once

#include "model/registercard.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

namespace registers {

// Reads comma-separated text as spreadsheets write it: a field in double quotes may hold the
// separator, line breaks and doubled quotes; records end at CR LF, LF or CR outside quotes.
// A quoted field stays a text; an unquoted one passes the number recognition rule, as in the
// tab-separated import.
class CsvReader
{
public:
    enum class Encoding { Utf8, Latin1, Utf16 };

    struct Options
    {
        QChar separator = QLatin1Char(',');
        Encoding encoding = Encoding::Utf8;
        // False: the keys are given (std::nullopt there: "Column 1", "Column 2", ...).
        bool headerLine = true;
        std::optional<QStringList> keys;
    };

    struct Record
    {
        QList<QString> fields;
        QList<bool> quoted;
        qsizetype line = 0; // where the record starts, from 1
    };
    // Answering false stops the reading.
    using RecordHandler = std::function<bool(Record &record)>;
    using CardHandler = std::function<void(const CardPtr &card)>;

    // What a file's first bytes tell: the mark (UTF-16 either way, UTF-8), else UTF-8 when the
    // bytes are well-formed UTF-8 and ISO-8859-1 when not.
    static Encoding detectEncoding(QByteArrayView bytes);
    // Of comma, semicolon and tab, the one the first record holds most often outside quotes;
    // a comma when it holds none.
    static QChar detectSeparator(QStringView text);
    // Both of the above, for a file's first bytes; keys from the header line.
    static Options detectOptions(QByteArrayView bytes);

    // The text of the bytes in that encoding, without its mark. UTF-8 keeps each byte that is
    // not part of a valid sequence as its Latin-1 character; UTF-16 without a mark is read
    // little-endian.
    static QString decode(QByteArrayView bytes, Encoding encoding);

    // Every record of the text. False, with the line of the opening quote in the reason, when
    // a quoted field is not closed before the end; with partial, the end of the text may cut a
    // record (a preview of a file's first bytes) and that is no error. Records with nothing in
    // them (empty lines) are skipped.
    static bool readRecords(QStringView text, QChar separator, const RecordHandler &handler,
                            QString *errorString = nullptr, bool partial = false);

    // The cards of a file's bytes. A text whose cards would pass the memory budget of one read,
    // or one that is damaged, gives no card: false, with the reason.
    static bool readCards(QByteArrayView bytes, const Options &options, const CardHandler &handler,
                          QString *errorString = nullptr);

    // The keys given to files without a header line and without keys: "Column 1", ...
    static QStringList numberedKeys(qsizetype count);

    // The cards the first records become, for a preview of a file's first bytes (at most
    // maximumRecords; the header line is not counted). Keys are set to the keys of the fields.
    // With partial, the bytes are the start of a longer file and may end inside a record.
    static QList<CardPtr> previewCards(QByteArrayView bytes, const Options &options, int maximumRecords, bool partial,
                                       QStringList *keys, QString *errorString = nullptr);
};

} // namespace registers
