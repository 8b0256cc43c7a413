/*
 * Moves cards between a document and text, files, pasteboard contents and exports. Cards coming in
 * are gathered in a complete list before addCards() is called, so a read that fails half way
 * leaves the document without a part of them. What goes out is taken from the visible cards and
 * the column identifiers, so sorting and filtering have to be done before an export or a copy
 * starts. The functions that build a new document or export with a filter and rules end the event
 * themselves; the others leave it open, so that several calls can join one undo step.
 */
#include "documentexchange.h"

#include "cardtransfer.h"
#include "importfile.h"
#include "tabulatedcardreader.h"

#include "model/atomicfile.h"
#include "model/plistxml.h"

#include <QFileInfo>

namespace registers {

// The handler fills a local list, not the document, because the reader may refuse the text after
// it has already handed over some cards.
bool DocumentExchange::addCardsFromTabulatedString(RegisterDocument &document, QStringView text,
                                                   const std::optional<QStringList> &keys, QString *errorString)
{
    // Empty text counts as success and returns before the reader runs, so *errorString stays as it
    // was.
    if (text.isEmpty())
        return true;
    QList<CardPtr> cards;
    if (!TabulatedCardReader::readCards(
            text, keys, [&cards](const CardPtr &card) { cards.append(card); }, errorString))
        return false;
    document.addCards(cards);
    return true;
}

// Takes the bytes undecoded and leaves the encoding to the reader; otherwise it keeps the same
// all-or-nothing rule as the string form.
bool DocumentExchange::addCardsFromTabulatedBytes(RegisterDocument &document, QByteArrayView bytes,
                                                  const std::optional<QStringList> &keys, QString *errorString)
{
    if (bytes.isEmpty())
        return true;
    QList<CardPtr> cards;
    if (!TabulatedCardReader::readCards(
            bytes, keys, [&cards](const CardPtr &card) { cards.append(card); }, errorString))
        return false;
    document.addCards(cards);
    return true;
}

// A file that fails adds its reason to the list and the loop goes on, so with three paths and a
// bad second one, the cards of the first and third are still added.
QStringList DocumentExchange::importFiles(RegisterDocument &document, const QStringList &paths, bool accepted)
{
    QStringList failures;
    if (accepted) {
        for (const QString &path : paths) {
            QList<CardPtr> cards;
            QString error;
            if (ImportFile::readCards(path, ImportFile::Format::TabSeparated, &cards, &error))
                document.addCards(cards);
            else
                failures.append(error);
        }
    }
    // Done once after the loop, so that the columns come from the keys of all files read, not just
    // the first. Inside the loop, the first file's columns would make this test false for the
    // later ones.
    if (document.columns().isEmpty())
        document.addColumnsForUsedKeys();
    return failures;
}

QStringList DocumentExchange::columnKeys(const RegisterDocument &document)
{
    QStringList keys;
    keys.reserve(document.columns().size());
    for (const ColumnPtr &column : document.columns())
        keys.append(column->identifier());
    return keys;
}

QString DocumentExchange::displayName(const RegisterDocument &document)
{
    // The path is cut to its last part: "/tmp/a/cards.reg" gives "cards.reg", and a document
    // without a path gives an empty name and so the localized word.
    const QString name = QFileInfo(document.fileName()).fileName();
    return name.isEmpty() ? document.localized(QStringLiteral("Untitled")) : name;
}

QByteArray DocumentExchange::exportBytes(RegisterDocument &document, TableExport::Format format)
{
    return TableExport::exportBytes(format, displayName(document), columnKeys(document), document.visibleCards());
}

bool DocumentExchange::exportToFile(RegisterDocument &document, TableExport::Format format, const QString &path,
                                    QString *errorString)
{
    // Written while they are made: the whole export is never in memory at once.
    const QString title = displayName(document);
    const QStringList keys = columnKeys(document);
    // Title, keys and cards are fetched before the writing starts. The lambda below holds them by
    // reference, so it must not be kept beyond this call.
    const QList<CardPtr> &cards = document.visibleCards();
    return AtomicFile::writeProduced(
        path,
        [&](AtomicFile::Sink &sink, QString *) { return TableExport::exportTo(sink, format, title, keys, cards); },
        errorString);
}

// Cards are copied in the order they are shown, whatever the order of the rows given. With 4
// visible cards, rows {5, 2, 2, -1} become {-1, 2, 5}, and the range check leaves just row 2.
PasteboardContents DocumentExchange::copyRows(RegisterDocument &document, const QList<int> &rows, PlistValue *written)
{
    QList<int> ascending = rows;
    // Sorting has to come before std::unique, which removes equal neighbours only.
    std::sort(ascending.begin(), ascending.end());
    ascending.erase(std::unique(ascending.begin(), ascending.end()), ascending.end());
    const QList<CardPtr> &visible = document.visibleCards();
    QList<CardPtr> cards;
    cards.reserve(ascending.size());
    for (int row : ascending)
        if (row >= 0 && row < visible.size())
            cards.append(visible.at(row));
    return CardTransfer::contentsForCards(cards, columnKeys(document), written);
}

PasteboardContents DocumentExchange::copySelection(RegisterDocument &document)
{
    return copyRows(document, document.selectedRows());
}

// Text types go through the tabulated reader, other types through CardTransfer, both with the
// document's column identifiers as keys. Contents without a usable type add no card but still
// reach the column step at the end.
void DocumentExchange::addCardsFromPasteboard(RegisterDocument &document, const PasteboardContents &contents)
{
    const std::optional<PasteboardContents::Type> type = contents.availableType();
    if (type && PasteboardContents::isTextType(*type)) {
        // Text is read line by line straight into the document.
        addCardsFromTabulatedString(document, contents.text(*type), columnKeys(document));
    } else if (type) {
        document.addCards(CardTransfer::cardsFromContents(contents, columnKeys(document)));
    }
    if (document.columns().isEmpty())
        document.addColumnsForUsedKeys();
}

void DocumentExchange::addCopiedCards(RegisterDocument &document, const PasteboardContents &contents,
                                      const PlistValue &written)
{
    // An empty optional also compares unequal here, so contents without any type take the ordinary
    // paste path too. The written array is used only when "RegisterCards" is the type that a paste
    // would pick.
    if (contents.availableType() != PasteboardContents::Type::RegisterCards) {
        addCardsFromPasteboard(document, contents);
        return;
    }
    // The writer writes only what reading gives back exactly, so the array stands for its
    // bytes; reading them is refused beyond the budget, and so is this.
    if (PlistXml::fitsReadBudget(contents.data(PasteboardContents::Type::RegisterCards)))
        document.addCards(CardTransfer::cardsFromWrittenArray(written));
    if (document.columns().isEmpty())
        document.addColumnsForUsedKeys();
}

bool DocumentExchange::acceptDrop(RegisterDocument &document, const PasteboardContents &contents)
{
    if (!canAcceptDrop(contents))
        return false;
    addCardsFromPasteboard(document, contents);
    return true;
}

std::unique_ptr<RegisterDocument> DocumentExchange::importTabSeparatedFile(const QString &path, QString *errorString)
{
    auto document = std::make_unique<RegisterDocument>();
    // With a single path there is at most one failure, so the first entry is the whole reason.
    // importFiles() also makes the columns, which is why no call for them follows here.
    const QStringList failures = importFiles(*document, {path});
    if (!failures.isEmpty()) {
        if (errorString)
            *errorString = failures.first();
        return nullptr;
    }
    // Ends the event after cards and columns are both in, so that they form one undo step.
    document->finishEvent();
    return document;
}

std::unique_ptr<RegisterDocument> DocumentExchange::importCsvFile(const QString &path, QString *errorString)
{
    // The file is read before a document exists, so a failure costs no document and returns with
    // the reason that ImportFile set.
    QList<CardPtr> cards;
    if (!ImportFile::readCards(path, ImportFile::Format::Csv, &cards, errorString))
        return nullptr;
    auto document = std::make_unique<RegisterDocument>();
    document->addCards(cards);
    document->addColumnsForUsedKeys();
    document->finishEvent();
    return document;
}

void DocumentExchange::addSortingRule(RegisterDocument &document, const SortingRule &rule)
{
    document.addSortingRule(rule.key, rule.ascending);
}

namespace {

// Changes the document's own sorting and filter and does not restore them. Rules are added in list
// order, each becoming the main one, so for {artist, year} the cards are sorted by year first and
// by artist within a year.
void showForExport(RegisterDocument &document, const std::optional<QString> &filter, const QList<SortingRule> &sorts)
{
    // The rules first: the filter then makes the visible cards once, already in their order,
    // where the other way round they would be filtered, then filtered and sorted again.
    for (const SortingRule &rule : sorts)
        DocumentExchange::addSortingRule(document, rule);
    // A filter text that is present but empty is still set; std::nullopt alone leaves the current
    // filter.
    if (filter)
        document.setFilterText(*filter);
}

} // namespace

QByteArray DocumentExchange::exportDocument(RegisterDocument &document, TableExport::Format format,
                                            const std::optional<QString> &filter, const QList<SortingRule> &sorts)
{
    // Must come before the bytes are made, since exportBytes() asks for the visible cards as they
    // are at that moment.
    showForExport(document, filter, sorts);
    QByteArray bytes = exportBytes(document, format);
    document.finishEvent();
    return bytes;
}

bool DocumentExchange::exportDocumentToFile(RegisterDocument &document, TableExport::Format format, const QString &path,
                                            const std::optional<QString> &filter, const QList<SortingRule> &sorts,
                                            QString *errorString)
{
    showForExport(document, filter, sorts);
    const bool written = exportToFile(document, format, path, errorString);
    // Runs whether or not the file could be written, because the rules and the filter have changed
    // the document in either case.
    document.finishEvent();
    return written;
}

} // namespace registers
