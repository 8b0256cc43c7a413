#pragma once

#include "model/register.h"
#include "views/column.h"
#include "views/internationalsettings.h"
#include "views/registersorting.h"

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

namespace registers {

// What a save needs of a document, copied on the main thread, so that a worker can make the
// file's bytes while the document goes on changing. It shares nothing the document changes:
// the cards are copies of the document's (whose values setObjectForKey() changes in place),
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

    PlistArray columnRecords;
    std::optional<SortingRule> mainSortingRule;
    std::optional<QString> syncKey;
    QString windowFrame;
    // A register of its own over copies of the cards, in the document's order.
    RegisterPtr cards;
    std::optional<QString> password;
    bool compress = false;
    // Why no file data can be made from it; empty when it can.
    QString refusal;
};

// The file form of a document: the document dictionary around the register's storage and the
// column records, as pure functions. What a read finds, the document applies.
namespace DocumentFileForm {

// The parts of a document dictionary; None for a part that is missing, and for every part
// when the top level is not a dictionary.
struct Parts
{
    PlistValue columns;
    PlistValue storage;
    PlistValue syncKey;
    PlistValue mainSortingKey;
    PlistValue windowFrame;
};
Parts parts(const PlistValue &top);
// Where the card array lies in the file, for a read that only counts the cards.
QStringList cardArrayPath();
bool isCompressedStorage(const PlistValue &storage);

// What a column record holds, read leniently.
struct ColumnRecord
{
    QString identifier;
    QString title;            // the identifier when the record has none
    QString fontName;         // empty: the table's font
    double fontSize = 0;      // finite, not negative
    std::optional<double> width;  // within the column limits; none: fitted to the title
    int formatKind = 0;
};
// Nothing for a record that is no dictionary or has no identifier.
std::optional<ColumnRecord> readColumn(const PlistValue &record);
// Only a text can be a key; anything else reads as no key.
std::optional<QString> readSyncKey(const PlistValue &value);
std::optional<SortingRule> readMainSortingKey(const PlistValue &value);
QString readWindowFrame(const PlistValue &value);

// The column records as they are written, in display order.
PlistArray columnRecords(const QList<ColumnPtr> &columns);
// The window frame in the text form {{x, y}, {w, h}}.
QString frameText(const QRect &frame);

// Copies of the cards, each with a properties dictionary of its own, for a snapshot.
QList<CardPtr> detachedCards(const QList<CardPtr> &cards);

} // namespace DocumentFileForm

} // namespace registers
