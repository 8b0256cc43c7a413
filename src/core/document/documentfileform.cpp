#include "documentfileform.h"

#include "textnumbers.h"

#include "model/kzsimpleencryption.h"
#include "model/log.h"
#include "model/plistxml.h"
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
        if (std::isnan(value.toReal()))
            return std::nullopt;
        return value.integerValue();
    case PlistType::String: {
        const double d = TextNumbers::doubleValue(value.toText());
        if (std::isnan(d))
            return std::nullopt;
        return PlistValue::real(d).integerValue();
    }
    default:
        return std::nullopt;
    }
}

int clampToInt(qint64 v)
{
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

// --- Snapshot ----------------------------------------------------------------------------

SaveSnapshot &SaveSnapshot::operator=(SaveSnapshot &&other) noexcept
{
    if (this != &other) {
        KZSimpleEncryption::wipe(password);
        columnRecords = std::move(other.columnRecords);
        mainSortingRule = std::move(other.mainSortingRule);
        syncKey = std::move(other.syncKey);
        windowFrame = std::move(other.windowFrame);
        cards = std::move(other.cards);
        password = std::move(other.password);
        compress = other.compress;
        refusal = std::move(other.refusal);
    }
    return *this;
}

SaveSnapshot::~SaveSnapshot()
{
    KZSimpleEncryption::wipe(password);
}

std::optional<PlistValue> SaveSnapshot::propertyList(QString *errorString) const
{
    if (!refusal.isEmpty() || !cards) {
        if (errorString)
            *errorString = refusal.isEmpty() ? QStringLiteral("the card list could not be stored") : refusal;
        return std::nullopt;
    }
    PlistDict file;
    file.append(Keys::version, PlistValue::real(double(1.2f)));
    file.append(Keys::columns, PlistValue::array(columnRecords));
    PlistValue storage = cards->propertyListUsingPassword(password, compress);
    if (!storage.isDict()) {
        if (errorString)
            *errorString = QStringLiteral("the card list could not be stored");
        return std::nullopt;
    }
    file.append(Keys::cardsRegister, storage);
    file.append(Keys::windowFrame,
                PlistValue::text(windowFrame.isEmpty() ? DocumentFileForm::frameText(QRect()) : windowFrame));
    if (syncKey && !syncKey->isEmpty())
        file.append(Keys::syncKey, PlistValue::text(*syncKey));
    if (mainSortingRule)
        file.append(Keys::mainSortingKey, PlistValue::array(PlistArray{PlistValue::text(mainSortingRule->key),
                                                                       PlistValue::boolean(mainSortingRule->ascending)}));
    return PlistValue::dict(std::move(file));
}

std::optional<QByteArray> SaveSnapshot::fileData(QString *errorString) const
{
    const std::optional<PlistValue> file = propertyList(errorString);
    if (!file)
        return std::nullopt;
    QString error;
    QByteArray bytes = PlistXml::write(*file, &error);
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

// --- Reading -----------------------------------------------------------------------------

namespace DocumentFileForm {

Parts parts(const PlistValue &top)
{
    Parts found;
    if (!top.isDict())
        return found;
    const PlistDict &file = top.toDict();
    found.columns = file.value(Keys::columns);
    found.storage = file.value(Keys::cardsRegister);
    found.syncKey = file.value(Keys::syncKey);
    found.mainSortingKey = file.value(Keys::mainSortingKey);
    found.windowFrame = file.value(Keys::windowFrame);
    return found;
}

QStringList cardArrayPath()
{
    return QStringList{Keys::cardsRegister, Keys::cards};
}

bool isCompressedStorage(const PlistValue &storage)
{
    if (!storage.isDict())
        return false;
    const PlistValue compression = storage.toDict().value(Keys::cardsCompression);
    return compression.isString() && compression.toText() == Keys::valueBzip;
}

std::optional<ColumnRecord> readColumn(const PlistValue &record)
{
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
        if (!std::isfinite(size) || size < 0)
            size = 0;
        column.fontName = fontName.toText();
        column.fontSize = size;
    }
    if (const std::optional<qint64> width = integerValueOf(fields.value(Keys::width)))
        column.width = std::clamp(double(*width), Column::kMinWidth, Column::kMaxWidth);
    column.formatKind = clampToInt(integerValueOf(fields.value(Keys::format)).value_or(0));
    return column;
}

std::optional<QString> readSyncKey(const PlistValue &value)
{
    return value.isString() ? std::optional<QString>(value.toText()) : std::nullopt;
}

std::optional<SortingRule> readMainSortingKey(const PlistValue &value)
{
    if (!value.isArray() || value.toArray().size() < 2)
        return std::nullopt;
    const PlistValue &key = value.toArray().at(0);
    const std::optional<qint64> ascending = integerValueOf(value.toArray().at(1));
    if (!key.isString() || !ascending)
        return std::nullopt;
    return SortingRule{key.toText(), *ascending != 0};
}

QString readWindowFrame(const PlistValue &value)
{
    return value.isString() ? value.toText() : QString();
}

// --- Writing -----------------------------------------------------------------------------

PlistArray columnRecords(const QList<ColumnPtr> &columns)
{
    PlistArray records;
    records.reserve(columns.size());
    for (const ColumnPtr &column : columns) {
        PlistDict record;
        record.append(Keys::identifier, PlistValue::text(column->identifier()));
        record.append(Keys::width, PlistValue::integer(qint64(std::trunc(column->width()))));
        record.append(Keys::title, PlistValue::text(column->title()));
        record.append(Keys::format, PlistValue::integer(ValueFormats::formatInColumn(*column)));
        if (!column->fontName().isEmpty()) {
            record.append(Keys::fontName, PlistValue::text(column->fontName()));
            record.append(Keys::fontSize, PlistValue::real(double(float(column->fontSize()))));
        }
        records.append(PlistValue::dict(std::move(record)));
    }
    return records;
}

QString frameText(const QRect &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

QList<CardPtr> detachedCards(const QList<CardPtr> &cards)
{
    // A card's dictionary shares its key and value lists with the copy until one of them
    // changes, so a copy costs an allocation and a few reference counts, not its values.
    QList<CardPtr> copies;
    copies.reserve(cards.size());
    for (const CardPtr &card : cards) {
        if (!card)
            continue;
        const PlistDict *properties = card->propertyList();
        copies.append(properties ? RegisterCard::createWithProperties(PlistDict(*properties)) : RegisterCard::create());
    }
    return copies;
}

} // namespace DocumentFileForm

} // namespace registers
