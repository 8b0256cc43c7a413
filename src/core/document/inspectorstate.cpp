#include "inspectorstate.h"

#include "textnumbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace registers {

namespace {

constexpr double lineHeight = 15;

// printf's "%.0f": the nearest whole number, ties to even, in the C locale.
QString wholeNumberText(double value)
{
    char buffer[512];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    if (ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace

struct InspectorState::State
{
    int selectedRow = -1;
    bool open = false;
    bool refreshPending = false;
    QString sumText;
    QString averageText;
};

InspectorState::InspectorState()
    : d(std::make_unique<State>())
{
}

InspectorState::~InspectorState() = default;

bool InspectorState::valuesEqual(const PlistValue &a, const PlistValue &b)
{
    if (a.isNumber() && b.isNumber()) {
        if (a.isReal() && b.isReal())
            return a.toReal() == b.toReal();
        // Exact: a large integer is not equal to the nearest real, and never to NaN.
        return PlistValue::compareNumbers(a, b) == 0;
    }
    return a == b;
}

PlistValue InspectorState::value(const QStringList &keys, int row, const QString &columnIdentifier,
                                 const CardsSource &selectedCards)
{
    if (row < 0 || row >= keys.size())
        return PlistValue::text(QStringLiteral("?"));
    const QString &key = keys.at(row);
    if (columnIdentifier == keyColumn())
        return PlistValue::text(key);
    if (columnIdentifier != valueColumn())
        return PlistValue::text(QStringLiteral("unknown table"));
    const QList<CardPtr> selected = selectedCards();
    if (selected.isEmpty())
        return PlistValue::text(QString());
    PlistValue reference = selected.first()->value(key);
    if (selected.size() == 1)
        return reference.isNone() ? PlistValue::text(QString()) : reference;
    PlistValue differ = PlistValue::text(QStringLiteral("*"));
    if (reference.isNone())
        return differ;
    for (qsizetype i = 1; i < selected.size(); ++i) {
        const PlistValue *value = selected.at(i)->findValue(key);
        if (!value || !valuesEqual(*value, reference))
            return differ;
    }
    return reference;
}

std::optional<PlistValue> InspectorState::storedValue(const PlistValue &edited)
{
    if (!edited.isString())
        return edited;
    if (edited.toText().isEmpty())
        return PlistValue();
    if (edited.toText() == QLatin1String("*"))
        return std::nullopt;
    return TextNumbers::recognizedValue(edited.toText());
}

double InspectorState::rowHeight(const PlistValue &value, double valueColumnWidth, const TextMeasurer &measurer,
                                 const QString &fontName, double fontSize)
{
    if (!value.isString() || !(valueColumnWidth > 20))
        return lineHeight;
    const double textWidth = measurer.textWidth(value.toText(), fontName, fontSize);
    if (!(textWidth > valueColumnWidth))
        return lineHeight;
    // The text wraps at the column width less the cell's margins; a column narrower than its
    // margins wraps at its own width.
    const double lineWidth = valueColumnWidth > 30 ? valueColumnWidth - 30 : valueColumnWidth;
    const double lines = std::ceil(textWidth / lineWidth);
    return std::isfinite(lines) ? float(lineHeight * lines) : lineHeight;
}

InspectorState::SumAndAverage InspectorState::sumAndAverage(const QString &key, const QList<CardPtr> &cards,
                                                            const Localizer &localized)
{
    SumAndAverage result;
    for (auto it = cards.crbegin(); it != cards.crend(); ++it) {
        const PlistValue *value = (*it)->findValue(key);
        if (!value)
            continue;
        if (value->isNumber() || value->isBoolean())
            result.sum += value->toDouble();
        else if (value->isString())
            result.sum += TextNumbers::doubleValue(value->toText());
    }
    result.count = int(std::min<qsizetype>(cards.size(), std::numeric_limits<int>::max()));
    result.shown = std::fabs(result.sum) > 0.000001 && cards.size() > 1;
    if (result.shown) {
        result.sumText = localized(QStringLiteral("Sum")) + QLatin1Char(':') + wholeNumberText(result.sum);
        result.averageText = localized(QStringLiteral("Average")) + QLatin1Char(':')
            + wholeNumberText(result.sum / double(cards.size()));
    }
    return result;
}

void InspectorState::setSelectedRow(int row)
{
    d->selectedRow = row;
}

int InspectorState::selectedRow() const
{
    return d->selectedRow;
}

void InspectorState::setOpen(bool open)
{
    d->open = open;
}

bool InspectorState::isOpen() const
{
    return d->open;
}

bool InspectorState::requestRefresh()
{
    if (d->refreshPending)
        return false;
    d->refreshPending = true;
    return true;
}

bool InspectorState::isRefreshPending() const
{
    return d->refreshPending;
}

bool InspectorState::beginRefresh()
{
    d->refreshPending = false;
    return d->open;
}

void InspectorState::setSums(const SumAndAverage &sums)
{
    d->sumText = sums.sumText;
    d->averageText = sums.averageText;
}

const QString &InspectorState::sumText() const
{
    return d->sumText;
}

const QString &InspectorState::averageText() const
{
    return d->averageText;
}

} // namespace registers
