/*
 * Turns a document into the bytes of its property list file and back. For a save, a snapshot wraps
 * the register's storage and the column records in one dictionary, which is then serialized either
 * whole or piece by piece. For a read, the dictionary is taken apart leniently: a bad column or
 * sorting rule is dropped without failing the rest, and a protected card list is passed on
 * unopened. Memory shapes the read path, since input may be given up while it is parsed, in which
 * case the caller has to load the file again and start over.
 */
#include "documentfileform.h"

#include "textnumbers.h"

#include "model/allocator.h"
#include "model/atomicfile.h"
#include "model/blockencryption.h"
#include "model/log.h"
#include "model/plistxml.h"
#include "model/plistxmlwriter.h"
#include "model/storagekeys.h"
#include "views/valueformats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace registers {

namespace {

namespace Keys = StorageKeys;

// The integer that a file value stands for: numbers and booleans by value, texts by the
// integer at their start. Other kinds have none.
std::optional<qint64> integerValueOf(const PlistValue &value)
{
    switch (value.type()) {
    case PlistType::Integer:
    case PlistType::Boolean:
        return value.integerValue();
    case PlistType::Real:
        // NaN has no integer to convert to, so it counts as no value, the same as a kind that is
        // not handled here.
        if (std::isnan(value.toReal()))
            return std::nullopt;
        return value.integerValue();
    case PlistType::String: {
        const double d = TextNumbers::doubleValue(value.toText());
        if (std::isnan(d))
            return std::nullopt;
        // Wrapping the parsed number as a real sends texts through the same conversion as real
        // values, so both follow one rule for fractions and large numbers.
        return PlistValue::real(d).integerValue();
    }
    default:
        return std::nullopt;
    }
}

int clampToInt(qint64 v)
{
    // Saturates instead of wrapping: with a 32-bit int, 3000000000 becomes 2147483647, where a
    // plain cast would give a negative number.
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// --- Snapshot ----------------------------------------------------------------------------

SaveSnapshot &SaveSnapshot::operator=(SaveSnapshot &&other) noexcept
{
    // Without this test, assigning a snapshot to itself would wipe the very password it is meant
    // to keep.
    if (this != &other) {
        // The old password is wiped while this object still owns its memory, and before the core
        // dump hold that covers it is replaced below. The move alone would let go of the text
        // without clearing it.
        SecretMemory::wipe(password);
        columnRecords = std::move(other.columnRecords);
        mainSortingRule = std::move(other.mainSortingRule);
        syncKey = std::move(other.syncKey);
        windowFrame = std::move(other.windowFrame);
        cards = std::move(other.cards);
        password = std::move(other.password);
        passwordHeld = std::move(other.passwordHeld);
        compress = other.compress;
        protection = other.protection;
        refusal = std::move(other.refusal);
    }
    return *this;
}

SaveSnapshot::~SaveSnapshot()
{
    SecretMemory::wipe(password);
}

std::optional<PlistValue> SaveSnapshot::propertyList(QString *errorString) const
{
    // A refusal wins over missing cards, so its more exact reason is the one reported.
    if (!refusal.isEmpty() || !cards) {
        if (errorString)
            *errorString = refusal.isEmpty() ? QStringLiteral("the card list could not be stored") : refusal;
        return std::nullopt;
    }
    PlistDict file;
    // The float is widened on purpose of the stored value: the double written is about
    // 1.2000000477, not the double nearest to 1.2.
    file.append(Keys::version, PlistValue::real(double(1.2f)));
    file.append(Keys::columns, PlistValue::array(columnRecords));
    PlistValue storage = cards->toPropertyList(password, compress, protection);
    // Anything but a dictionary means the register could not be stored. Stopping here keeps a file
    // without cards from being written as if it were complete.
    if (!storage.isDict()) {
        if (errorString)
            *errorString = QStringLiteral("the card list could not be stored");
        return std::nullopt;
    }
    file.append(Keys::cardsRegister, storage);
    // An empty frame is written as {{0, 0}, {0, 0}}, so the key is present in each file.
    file.append(Keys::windowFrame,
                PlistValue::text(windowFrame.isEmpty() ? DocumentFileForm::frameText(QRect()) : windowFrame));
    // An empty key is left out like a missing one, so it comes back from read() as no key at all.
    if (syncKey && !syncKey->isEmpty())
        file.append(Keys::syncKey, PlistValue::text(*syncKey));
    if (mainSortingRule)
        file.append(Keys::mainSortingKey,
                    PlistValue::array(PlistArray{PlistValue::text(mainSortingRule->key),
                                                 PlistValue::boolean(mainSortingRule->ascending)}));
    return PlistValue::dict(std::move(file));
}

std::optional<QByteArray> SaveSnapshot::fileData(QString *errorString) const
{
    const std::optional<PlistValue> file = propertyList(errorString);
    if (!file)
        return std::nullopt;
    // A local text collects the message, so that it reaches the log even when the caller passed no
    // errorString.
    QString error;
    QByteArray bytes = PlistXml::write(*file, &error);
    // Empty output counts as a failure even without a message, since a property list document is
    // never zero bytes long.
    if (bytes.isEmpty() || !error.isEmpty()) {
        if (error.isEmpty())
            error = QStringLiteral("the property list could not be written");
        logLine(QStringLiteral("Error when saving register: %1").arg(error));
        if (errorString)
            *errorString = error;
        return std::nullopt;
    }
    return bytes;
}

bool SaveSnapshot::writeFileData(const PlistValue &file, const std::function<bool(QByteArrayView)> &put,
                                 QString *errorString) const
{
    // Remembers what put answered, which tells a refusal by the receiver from a value that cannot
    // be serialized. After a refusal nothing is logged here and errorString is left as it was.
    bool taken = true;
    PlistXmlWriter writer([&](QByteArrayView bytes) { return taken = put(bytes); });
    if (writer.writeDocument(file))
        return true;
    // The file's own message says why it took no more; only a value that cannot be written
    // is the serializer's.
    if (taken) {
        const QString error = writer.error();
        logLine(QStringLiteral("Error when saving register: %1").arg(error));
        if (errorString)
            *errorString = error;
    }
    return false;
}

// --- Reading -----------------------------------------------------------------------------

namespace DocumentFileForm {

std::optional<ColumnRecord> readColumn(const PlistValue &record)
{
    // Only the identifier is required; each other field falls back to a default when it is missing
    // or of the wrong kind.
    if (!record.isDict())
        return std::nullopt;
    const PlistDict &fields = record.toDict();
    const PlistValue identifier = fields.value(Keys::identifier);
    if (!identifier.isString())
        return std::nullopt;
    ColumnRecord column;
    column.identifier = identifier.toText();
    const PlistValue title = fields.value(Keys::title);
    column.title = title.isString() ? title.toText() : identifier.toText();
    const PlistValue fontName = fields.value(Keys::fontName);
    if (fontName.isString() && !fontName.toText().isEmpty()) {
        const PlistValue fontSize = fields.value(Keys::fontSize);
        double size = fontSize.isNumber() ? fontSize.toDouble() : 0.0;
        // An infinite or negative size becomes 0, as does one that is not a number, while the font
        // name is still kept.
        if (!std::isfinite(size) || size < 0)
            size = 0;
        column.fontName = fontName.toText();
        column.fontSize = size;
    }
    // A width may also be stored as text, so "80" reads as 80 before the column limits apply. With
    // no usable value the width stays unset, which differs from a width of 0.
    if (const std::optional<qint64> width = integerValueOf(fields.value(Keys::width)))
        column.width = std::clamp(double(*width), Column::kMinWidth, Column::kMaxWidth);
    column.formatKind = clampToInt(integerValueOf(fields.value(Keys::format)).value_or(0));
    return column;
}

Contents read(QByteArrayView bytes, bool countCardsOnly, bool releaseBytes)
{
    PlistXml::ReadOptions readOptions;
    // The parser can count only an array that stands openly in the file. A compressed list is not
    // visible to it and is counted by the register further down.
    if (countCardsOnly)
        readOptions.countedArrayPath = QStringList{Keys::cardsRegister, Keys::cards};
    readOptions.releaseInput = releaseBytes;
    PlistXml::ReadResult result = PlistXml::read(bytes, readOptions);
    Contents contents;
    // Tested before the error is looked at, so a first pass that merely needs its bytes again is
    // not logged as a failed read.
    if (result.inputReleased) {
        contents.bytesReleased = true;
        return contents;
    }
    contents.readError = result.errorString;
    if (!result.ok()) {
        logLine(QStringLiteral("Error when reading register: %1").arg(result.errorString));
        return contents;
    }
    // A top level that is not a dictionary is read like a missing one: every key is missing.
    if (!result.value.isDict()) {
        if (contents.readError.isEmpty())
            contents.readError = QStringLiteral("the top level is not a dictionary");
        return contents;
    }
    const PlistDict &file = result.value.toDict();

    // Only a text can be a key; anything else reads as no key.
    const PlistValue syncKey = file.value(Keys::syncKey);
    if (syncKey.isString())
        contents.syncKey = syncKey.toText();
    for (const PlistValue &record : file.value(Keys::columns).toArray()) {
        if (std::optional<ColumnRecord> column = readColumn(record))
            contents.columns.append(std::move(*column));
    }

    const PlistValue sorting = file.value(Keys::mainSortingKey);
    // The pair is a key and a direction, and further elements are ignored. For example ["name", 0]
    // sorts descending, ["name", 2] ascending, and ["name"] alone gives no rule.
    if (sorting.isArray() && sorting.toArray().size() >= 2) {
        const PlistValue &key = sorting.toArray().at(0);
        const std::optional<qint64> ascending = integerValueOf(sorting.toArray().at(1));
        if (key.isString() && ascending)
            contents.mainSortingRule = SortingRule{key.toText(), *ascending != 0};
    }
    const PlistValue frame = file.value(Keys::windowFrame);
    contents.windowFrame = frame.isString() ? frame.toText() : QString();

    PlistValue storage = file.value(Keys::cardsRegister);
    // A protected list leaves cards null, compressed false and countedCards at -1, even when only
    // a count was asked for.
    if (Register::propertyListIsPasswordProtected(storage)) {
        contents.protectedStorage = storage;
    } else {
        const PlistValue compression = storage.isDict() ? storage.toDict().value(Keys::cardsCompression) : PlistValue();
        contents.compressed = compression.isString() && compression.toText() == Keys::valueBzip;
        // -1 stands for not counted. The pointer stays null unless a compressed list is to be
        // counted, and null asks the register for the cards themselves.
        qsizetype countedCompressed = -1;
        qsizetype *countInto = countCardsOnly && contents.compressed ? &countedCompressed : nullptr;
        if (contents.compressed && releaseBytes) {
            // A compressed card list grows ten times over as it is read: the file's bytes are
            // read and given back first, and its compressed bytes go once decompressed. When it
            // has to be read again, so has the file.
            Allocator::releasePages(bytes.data(), bytes.data() + bytes.size());
            // The parse result still holds the card list too, so it is dropped before storage is
            // moved into the register. Everything wanted from the file dictionary must have been
            // taken by now. The element count lost here is not missed, as compressed lists use
            // countedCompressed.
            result = PlistXml::ReadResult();
            bool bytesNeeded = false;
            contents.cards = Register::takeFromPropertyList(std::move(storage), countInto, nullptr, &bytesNeeded);
            if (bytesNeeded) {
                // A fresh value is returned so that columns, sorting and the rest gathered so far
                // are not mistaken for a finished read.
                Contents again;
                again.bytesReleased = true;
                return again;
            }
        } else {
            contents.cards = Register::fromPropertyList(storage, std::nullopt, countInto);
        }
        // Each form has its own counter: the register's for compressed lists, the parser's for
        // plain ones.
        const qsizetype counted = contents.compressed ? countedCompressed : result.countedElements;
        // A list that could not be read has no cards, so its count stays at -1 instead of passing
        // for a real number.
        if (contents.cards && countCardsOnly && counted >= 0)
            contents.countedCards = counted;
    }
    return contents;
}

// --- Writing -----------------------------------------------------------------------------

std::optional<Contents> readFile(const QString &path, qint64 maximumSize, bool countCardsOnly, QString *errorString)
{
    QByteArray bytes;
    if (!AtomicFile::read(path, maximumSize, &bytes, errorString))
        return std::nullopt;
    Contents file = read(bytes, countCardsOnly, true);
    if (file.bytesReleased) {
        // The first buffer is let go before the file is loaded again, so two copies are not held
        // at once.
        bytes = QByteArray();
        if (!AtomicFile::read(path, maximumSize, &bytes, errorString))
            return std::nullopt;
        // This pass keeps its bytes, so the file is loaded at most twice.
        file = read(bytes, countCardsOnly);
    }
    return file;
}

PlistArray columnRecords(const QList<ColumnPtr> &columns)
{
    PlistArray records;
    records.reserve(columns.size());
    for (const ColumnPtr &column : columns) {
        PlistDict record;
        record.append(Keys::identifier, PlistValue::text(column->identifier()));
        // The fraction is cut off, so a width of 120.9 is stored as 120 and comes back as 120.
        record.append(Keys::width, PlistValue::integer(qint64(std::trunc(column->width()))));
        record.append(Keys::title, PlistValue::text(column->title()));
        record.append(Keys::format, PlistValue::integer(ValueFormats::formatInColumn(*column)));
        // Without a font name the size is left out as well; readColumn() looks at a size only when
        // there is a name.
        if (!column->fontName().isEmpty()) {
            record.append(Keys::fontName, PlistValue::text(column->fontName()));
            // The size is narrowed to float precision first, so 12.1 is stored as roughly
            // 12.1000004.
            record.append(Keys::fontSize, PlistValue::real(double(float(column->fontSize()))));
        }
        records.append(PlistValue::dict(std::move(record)));
    }
    return records;
}

QString frameText(const QRect &frame)
{
    // A frame at 10, 20 that is 300 wide and 200 high gives {{10, 20}, {300, 200}}.
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

QList<CardPtr> detachedCards(const QList<CardPtr> &cards)
{
    // A card's dictionary shares its key and value lists with the copy until one of them
    // changes, so a copy costs an allocation and a few reference counts, not its values.
    QList<CardPtr> copies;
    copies.reserve(cards.size());
    for (const CardPtr &card : cards) {
        // Null entries are skipped, so the copies can be fewer than the cards and positions in the
        // two lists need not match.
        if (!card)
            continue;
        const PlistDict *properties = card->propertyList();
        // A card without a dictionary still gets a new card in its place, which keeps the order
        // and the number of real cards.
        copies.append(properties ? RegisterCard::createWithProperties(PlistDict(*properties)) : RegisterCard::create());
    }
    return copies;
}

} // namespace DocumentFileForm

} // namespace registers
