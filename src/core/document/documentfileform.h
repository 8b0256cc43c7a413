#pragma once

#include "model/register.h"
#include "model/secretmemory.h"
#include "views/column.h"
#include "views/internationalsettings.h"
#include "views/registersorting.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace registers {

// What a save needs of a document, copied on the main thread, so that a worker can make the
// file's bytes while the document goes on changing. It shares nothing the document changes:
// the cards are copies of the document's (whose values setValue() changes in place),
// the columns are copied as the records the file holds. Move it into the worker; the password
// it holds is wiped when it goes.
class SaveSnapshot
{
public:
    SaveSnapshot() = default;
    SaveSnapshot(SaveSnapshot &&other) noexcept = default;
    SaveSnapshot &operator=(SaveSnapshot &&other) noexcept;
    SaveSnapshot(const SaveSnapshot &) = delete;
    SaveSnapshot &operator=(const SaveSnapshot &) = delete;
    ~SaveSnapshot();

    // The document property list, or nothing with the reason (the register gives no storage
    // dictionary, or the document's cards were only counted). Any thread.
    std::optional<PlistValue> propertyList(QString *errorString = nullptr) const;
    // The file's bytes, or nothing with the reason (logged "Error when saving register: %@").
    // Any thread.
    std::optional<QByteArray> fileData(QString *errorString = nullptr) const;
    // The same bytes handed to put as they are made, so that they are never held whole; false
    // with the reason (logged as fileData() logs it) when they cannot all be made or taken.
    // Any thread.
    bool writeFileData(const PlistValue &file, const std::function<bool(QByteArrayView)> &put,
                       QString *errorString = nullptr) const;

    PlistArray columnRecords;
    std::optional<SortingRule> mainSortingRule;
    std::optional<QString> syncKey;
    QString windowFrame;
    // A register of its own over copies of the cards, in the document's order.
    RegisterPtr cards;
    std::optional<QString> password;
    // Held while there is a password: a crash core would hold it too.
    std::optional<SecretMemory::NoCoreDumps> passwordHeld;
    bool compress = false;
    // Which protected form a password gives.
    Register::Protection protection = Register::Protection::Strong;
    // Why no file data can be made from it; empty when it can.
    QString refusal;
};

// The file form of a document: the document dictionary around the register's storage and the
// column records, as pure functions. What a read finds, the document applies.
namespace DocumentFileForm {

// What a column record holds, read leniently.
struct ColumnRecord
{
    QString identifier;
    QString title;               // the identifier when the record has none
    QString fontName;            // empty: the table's font
    double fontSize = 0;         // finite, not negative
    std::optional<double> width; // within the column limits; none: fitted to the title
    int formatKind = 0;
};
// Nothing for a record that is no dictionary or has no identifier.
std::optional<ColumnRecord> readColumn(const PlistValue &record);

// What a file's bytes hold, read with every tolerance.
struct Contents
{
    // Why no document dictionary was found (the parser's message, or that the top level is not
    // a dictionary); empty when one was. Without one every part is missing.
    QString readError;
    QList<ColumnRecord> columns;
    std::optional<QString> syncKey;
    std::optional<SortingRule> mainSortingRule;
    QString windowFrame;
    // A protected card list, held as it is until its password arrives; None otherwise.
    PlistValue protectedStorage;
    bool compressed = false;
    // The cards; none when they are protected or cannot be read.
    RegisterPtr cards;
    // How many cards there were, when only counted (cards is then empty); -1 otherwise.
    qsizetype countedCards = -1;
    // Nothing was read: the bytes were handed back while reading and are needed again.
    bool bytesReleased = false;
};
// Bytes that are not a property list are logged ("Error when reading register: %@"). With
// countCardsOnly a plain or compressed card list is counted, not kept. With releaseBytes the
// bytes (the caller's own, not needed after) may be handed back to the system while they are
// read; when they are needed again, the contents say bytesReleased and hold nothing else.
Contents read(QByteArrayView bytes, bool countCardsOnly, bool releaseBytes = false);
// Reads the file at the path (at most maximumSize bytes) and its contents; the bytes go back to
// the system as they are read, and a damaged file that must then be read again in one piece is
// read from disk again. Nothing, with the reason, when the file cannot be read.
std::optional<Contents> readFile(const QString &path, qint64 maximumSize, bool countCardsOnly, QString *errorString);

// The column records as they are written, in display order.
PlistArray columnRecords(const QList<ColumnPtr> &columns);
// The window frame in the text form {{x, y}, {w, h}}.
QString frameText(const QRect &frame);

// Copies of the cards, each with a properties dictionary of its own, for a snapshot.
QList<CardPtr> detachedCards(const QList<CardPtr> &cards);

} // namespace DocumentFileForm

} // namespace registers
