#pragma once

#include "pasteboardcontents.h"
#include "tableexport.h"

#include "document/registerdocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace registers {

// Import, export, copy and paste on a document. Every card goes in through addCard(), so all
// cards of one call join the undo step of the current event, which the caller ends with
// finishEvent() (the application when control returns to its event loop).
namespace DocumentExchange {
// The largest file that import reads; larger ones add nothing.
inline constexpr qint64 kMaximumImportSize = RegisterDocument::maximumFileSize;

// One card per record line (addCardsFromTabulatedString:keys:). Without keys the text
// brings its own header line; paste and drop give the column identifiers.
// A text whose cards would pass the memory budget of one read adds none: false, with the
// reason.
bool addCardsFromTabulatedString(RegisterDocument &document, QStringView text, const std::optional<QStringList> &keys,
                                 QString *errorString = nullptr);
// File bytes, decoded as the import decodes files.
bool addCardsFromTabulatedBytes(RegisterDocument &document, QByteArrayView bytes,
                                const std::optional<QStringList> &keys, QString *errorString = nullptr);

// The end of the import panel: with accepted, each file in turn with its own header line;
// then, accepted or not, columns for the used keys when the document has none. Answers the
// files that could not be read (they add nothing), each with the reason.
QStringList importFiles(RegisterDocument &document, const QStringList &paths, bool accepted = true);

// The document's columns' identifiers, in display order.
QStringList columnKeys(const RegisterDocument &document);
// The file name, or the localized "Untitled" for a document without a file.
QString displayName(const RegisterDocument &document);

// The visible cards under the columns, as the export writes them.
QByteArray exportBytes(RegisterDocument &document, TableExport::Format format);
// Writes them to the file, replacing it as a whole or not at all; false with the reason
// when the file cannot be written. The document is not changed.
bool exportToFile(RegisterDocument &document, TableExport::Format format, const QString &path,
                  QString *errorString = nullptr);

// copyRows:toPasteboard: for rows of the visible cards (any order; rows beyond them are
// ignored). Empty contents when there is no row to copy: the pasteboard stays as it was.
// With `written`, *written is what the "RegisterCards" type holds, as CardTransfer gives it.
PasteboardContents copyRows(RegisterDocument &document, const QList<int> &rows, PlistValue *written = nullptr);
// copy: of the selected rows.
PasteboardContents copySelection(RegisterDocument &document);
// addCardsFromPasteboard: the cards of the first usable type, then columns for the used
// keys when the document has none.
void addCardsFromPasteboard(RegisterDocument &document, const PasteboardContents &contents);
// What addCardsFromPasteboard() does with contents whose "RegisterCards" hold the array that
// a copy wrote (CardTransfer::contentsForCards()), taken from the array itself: the cards
// that reading its bytes would give, or none when reading them would exceed the memory budget.
void addCopiedCards(RegisterDocument &document, const PasteboardContents &contents, const PlistValue &written);
// A drop is offered the copy operation exactly when the contents hold one of the types;
// accepting it adds the cards at the end of the register, wherever it was dropped.
inline bool canAcceptDrop(const PasteboardContents &contents)
{
    return contents.availableType().has_value();
}
bool acceptDrop(RegisterDocument &document, const PasteboardContents &contents);

// --- For registers-cli -------------------------------------------------------------

// A new document with the cards of a tab-separated file (header line first) and one column
// per used key; nothing when the file cannot be read (*errorString says why). The event
// is finished, so the document holds one undo step.
std::unique_ptr<RegisterDocument> importTabSeparatedFile(const QString &path, QString *errorString = nullptr);
// The same for comma-separated values, with the header line first; the encoding and the
// separator are those the file's bytes show (CsvReader::detectOptions).
std::unique_ptr<RegisterDocument> importCsvFile(const QString &path, QString *errorString = nullptr);
// The export of the document as the window would show it after the filter text was typed
// and the header clicks gave the rules in order (the last one is the main rule, added to
// the rules the document already has). A filter of nothing leaves the filter as it is.
QByteArray exportDocument(RegisterDocument &document, TableExport::Format format,
                          const std::optional<QString> &filter = std::nullopt, const QList<SortingRule> &sorts = {});
// The same written to the file as it is made, replacing it as a whole or not at all; false
// with the reason when it cannot be written.
bool exportDocumentToFile(RegisterDocument &document, TableExport::Format format, const QString &path,
                          const std::optional<QString> &filter = std::nullopt, const QList<SortingRule> &sorts = {},
                          QString *errorString = nullptr);
// Adds a rule as the main one, as header clicks would leave it.
void addSortingRule(RegisterDocument &document, const SortingRule &rule);
} // namespace DocumentExchange

} // namespace registers
