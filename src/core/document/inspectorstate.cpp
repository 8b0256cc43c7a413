/*
 * Works out what the inspector shows for the selected cards, what an edit there stores, and the
 * figures for one key over many cards. These calculations are static and get keys, cards and texts
 * handed in, so they depend on no state of the object. The object itself remembers the selected
 * row, whether the drawer is open, whether a refresh is pending and the last summary. A request
 * raises the pending flag and the start of the refresh lowers it, which merges the requests made
 * in between.
 */
#include "inspectorstate.h"

#include "cardedits.h"
#include "model/plistxml.h"

#include "textnumbers.h"

#include "views/formatters/guessingformatter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace registers {

namespace {

constexpr double lineHeight = 15;

// printf's "%.0f": the nearest whole number, ties to even, in the C locale.
QString wholeNumberText(double value)
{
    // Large enough for every finite double: the greatest has 309 digits, and a sign may precede
    // them.
    char buffer[512];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    if (ec != std::errc())
        return QString();
    return QString::fromLatin1(buffer, end - buffer);
}

} // namespace

struct InspectorState::State
{
    // No row yet: value() and editFor() treat -1 as out of range.
    int selectedRow = -1;
    bool open = false;
    bool refreshPending = false;
    Summary summary;
};

InspectorState::InspectorState()
    : d(std::make_unique<State>())
{
}

InspectorState::~InspectorState() = default;

bool InspectorState::valuesEqual(const PlistValue &a, const PlistValue &b)
{
    if (a.isNumber() && b.isNumber()) {
        // Two reals compare as doubles, so a NaN is not even equal to itself.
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
    // With several cards, a first card without a value settles the matter: the cell shows the star
    // whatever the others hold.
    if (reference.isNone())
        return differ;
    // Comparing with the first card is enough, and the loop stops at the first card that lacks the
    // key or differs.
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
    // The star is what value() shows for cards that differ; stored as a text it would overwrite
    // all their values.
    if (edited.toText() == QLatin1String("*"))
        return std::nullopt;
    return TextNumbers::recognizedValue(edited.toText());
}

std::optional<InspectorState::Edit> InspectorState::editFor(const QStringList &keys, int row,
                                                            const QString &columnIdentifier, const PlistValue &typed,
                                                            const PlistValue &shown)
{
    // Without the comparison, leaving a cell untouched would write its value again, and a text
    // made of digits could come back as a number.
    if (row < 0 || row >= keys.size() || valuesEqual(typed, shown))
        return std::nullopt;
    const QString &key = keys.at(row);
    if (columnIdentifier == keyColumn()) {
        // The empty text is no key: no property can be stored without one.
        if (!typed.isString() || typed.toText().isEmpty() || typed.toText() == key)
            return std::nullopt;
        return Edit{key, PlistXml::sanitizedText(typed.toText()), PlistValue()};
    }
    if (columnIdentifier != valueColumn())
        return std::nullopt;
    // Cleaned up before storedValue() reads it, so that the tests for the empty text and the star,
    // and the number recognition, see the text that would be stored.
    const std::optional<PlistValue> stored = storedValue(CardEdits::sanitized(typed));
    if (!stored)
        return std::nullopt;
    return Edit{key, std::nullopt, *stored};
}

double InspectorState::rowHeight(const PlistValue &value, double valueColumnWidth, const TextMeasurer &measurer,
                                 const QString &fontName, double fontSize)
{
    // The negated comparison also sends a NaN width to the single line; the test of the text's
    // width below does the same.
    if (!value.isString() || !(valueColumnWidth > 20))
        return lineHeight;
    const double textWidth = measurer.textWidth(value.toText(), fontName, fontSize);
    if (!(textWidth > valueColumnWidth))
        return lineHeight;
    // The text wraps at the column width less the cell's margins; a column narrower than its
    // margins wraps at its own width.
    const double lineWidth = valueColumnWidth > 30 ? valueColumnWidth - 30 : valueColumnWidth;
    // A text 250 wide in a column of 100 wraps at 70, and 250 / 70 rounds up to 4 lines, a height
    // of 60.
    const double lines = std::ceil(textWidth / lineWidth);
    return std::isfinite(lines) ? float(lineHeight * lines) : lineHeight;
}

namespace {

// A number or a date that Min and Max compare; None for a value that takes no part.
struct Reading
{
    enum Kind { Nothing, Number, Date, Text, Other } kind = Nothing;
    double addend = 0;  // what Sum adds
    PlistValue ordered; // what Min and Max compare (numbers exactly, beyond a double's precision)
};

// Sorts a value into the kinds that summarize() counts. A number is kept in two forms: the double
// that Sum adds, and the value that Min and Max compare, so that integers too large for a double
// to hold exactly still keep their order.
Reading readingOf(const PlistValue &value)
{
    switch (value.type()) {
    case PlistType::Integer:
    case PlistType::Real:
        return {Reading::Number, value.toDouble(), value};
    case PlistType::Boolean:
        // Rewritten as an integer, so that a boolean can be compared with the other numbers and
        // shows as 0 or 1 in Min and Max.
        return {Reading::Number, value.toDouble(), PlistValue::integer(value.toBool() ? 1 : 0)};
    case PlistType::Date:
        return {Reading::Date, 0, value};
    case PlistType::String: {
        if (value.toText().isEmpty())
            return {};
        if (const std::optional<double> number = TextNumbers::leadingNumber(value.toText()))
            return {Reading::Number, *number, PlistValue::real(*number)};
        return {Reading::Text, 0, {}};
    }
    case PlistType::None:
        return {};
    default:
        return {Reading::Other, 0, {}};
    }
}

bool isNaN(const PlistValue &number)
{
    return number.isReal() && std::isnan(number.toReal());
}

QString countedText(qsizetype n, const char *one, const char *many, const InspectorState::Localizer &localized)
{
    // The singular text carries its own 1; only the plural has a place for the number.
    return n == 1 ? localized(QString::fromLatin1(one)) : localized(QString::fromLatin1(many)).arg(n);
}

} // namespace

InspectorState::Summary InspectorState::summarize(const QString &key, const QList<CardPtr> &cards,
                                                  const Localizer &localized, const ValueText &valueText)
{
    Summary result;
    PlistValue minNumber, maxNumber;
    std::optional<PlistDate> minDate, maxDate;
    // From the last card to the first, as Sum adds. The cards lie apart in memory and the
    // loop waits on each: the card some steps ahead is fetched early, and the values of the
    // one half as far, at the place where the key was last found.
    constexpr qsizetype cardAhead = 16;
    constexpr qsizetype valuesAhead = 8;
    const PlistDict *previous = nullptr;
    qsizetype index = -1;
    // The order matters to the result as well: floating-point addition rounds at each step, so
    // running forwards could change Sum slightly.
    for (qsizetype i = cards.size() - 1; i >= 0; --i) {
        // At i = 40 this fetches card 24, and the step below fetches a value of card 32. Card 32
        // was itself fetched at i = 48, so reading its property list by now should rarely have to
        // wait.
        if (i >= cardAhead)
            __builtin_prefetch(cards.at(i - cardAhead).get());
        if (i >= valuesAhead) {
            // The index is -1 until the key is found, and may lie past the end of a shorter list,
            // hence the clamp. A wrong guess costs only time, since a prefetch does not affect the
            // result.
            if (const PlistDict *ahead = cards.at(i - valuesAhead)->propertyList(); ahead && !ahead->isEmpty())
                __builtin_prefetch(&ahead->valueAt(std::clamp<qsizetype>(index, 0, ahead->size() - 1)));
        }
        const PlistDict *properties = cards.at(i)->propertyList();
        if (!properties)
            continue;
        // Cards read from one file share their list of keys, and so the place of the key.
        if (!previous || !properties->keys().isSharedWith(previous->keys()))
            index = properties->indexOf(key);
        // Remembered even when the key is absent, so that the next card with the same shared keys
        // reuses the -1 without a search.
        previous = properties;
        if (index < 0)
            continue;
        const PlistValue *value = &properties->valueAt(index);
        const Reading reading = readingOf(*value);
        switch (reading.kind) {
        case Reading::Nothing:
            // Continues the loop instead of leaving the switch, and so passes over the count of
            // values at its end.
            continue;
        case Reading::Number:
            ++result.numbers;
            // A NaN is added too and makes the whole sum NaN, which keeps Sum and Average from
            // being shown below.
            result.sum += reading.addend;
            // A NaN has no place in an order; it is counted, not compared.
            if (!isNaN(reading.ordered)) {
                if (minNumber.isNone() || PlistValue::compareNumbers(reading.ordered, minNumber) < 0)
                    minNumber = reading.ordered;
                if (maxNumber.isNone() || PlistValue::compareNumbers(reading.ordered, maxNumber) > 0)
                    maxNumber = reading.ordered;
            }
            break;
        case Reading::Date: {
            ++result.dates;
            const PlistDate date = reading.ordered.toDate();
            if (!minDate || date < *minDate)
                minDate = date;
            if (!maxDate || date > *maxDate)
                maxDate = date;
            break;
        }
        case Reading::Text:
            ++result.texts;
            break;
        case Reading::Other:
            ++result.others;
            break;
        }
        ++result.values;
    }
    result.count = int(std::min<qsizetype>(cards.size(), std::numeric_limits<int>::max()));
    // Values that cancel out, such as 5 and -5, hide Sum and Average, and so does a NaN sum,
    // because the comparison is then false.
    result.shown = std::fabs(result.sum) > 0.000001 && cards.size() > 1;
    if (result.shown) {
        result.sumText = localized(QStringLiteral("Sum")) + QLatin1Char(':') + wholeNumberText(result.sum);
        // Divides by all the cards, including those without a value: 10, 10 and 10 on three of
        // four cards give 30 / 4 = 7.5, shown as 8.
        result.averageText = localized(QStringLiteral("Average")) + QLatin1Char(':')
            + wholeNumberText(result.sum / double(cards.size()));
    }
    // With no value the sum is 0 as well, so everything but the number of cards is still at its
    // default.
    if (result.values == 0)
        return result;

    // When every number is a NaN, both stay None and no Min or Max is shown, even if there are
    // dates.
    if (result.numbers > 0) {
        result.minimum = minNumber;
        result.maximum = maxNumber;
    } else if (minDate) {
        result.minimum = PlistValue::date(*minDate);
        // The first date sets both ends, so the greatest is present whenever the least is.
        result.maximum = PlistValue::date(*maxDate);
    }
    const auto shown = [&valueText](const PlistValue &v) {
        if (valueText)
            return valueText(v);
        return GuessingFormatter(InternationalSettings::usEnglish()).stringForObjectValue(v).value_or(QString());
    };
    result.countText = localized(QStringLiteral("Count")) + QLatin1Char(':') + QString::number(result.values);
    if (!result.minimum.isNone()) {
        result.minimumText = localized(QStringLiteral("Min")) + QLatin1Char(':') + shown(result.minimum);
        result.maximumText = localized(QStringLiteral("Max")) + QLatin1Char(':') + shown(result.maximum);
    }
    QStringList ignored;
    if (result.texts > 0)
        ignored.append(countedText(result.texts, "1 text", "%1 texts", localized));
    // Without numbers, Min and Max are taken from the dates, which are then not ignored.
    if (result.numbers > 0 && result.dates > 0)
        ignored.append(countedText(result.dates, "1 date", "%1 dates", localized));
    if (result.others > 0)
        ignored.append(countedText(result.others, "1 other value", "%1 other values", localized));
    if (!ignored.isEmpty())
        result.ignoredText = localized(QStringLiteral("%1 ignored")).arg(ignored.join(QStringLiteral(", ")));
    return result;
}

QString InspectorState::valueText(const PlistValue &value, const QString &key, const QList<ColumnPtr> &columns,
                                  const InternationalSettings &settings)
{
    for (const ColumnPtr &column : columns) {
        if (column->identifier() != key)
            continue;
        if (const std::shared_ptr<Formatter> &formatter = column->formatter()) {
            if (const std::optional<QString> text = formatter->stringForObjectValue(value))
                return *text;
        }
        // The first column of the key decides; a later one with the same key is not tried.
        break;
    }
    return GuessingFormatter(settings).stringForObjectValue(value).value_or(QString());
}

void InspectorState::setSelectedRow(int row)
{
    // Taken unchecked, as the keys are not held here; the methods that are handed a row and the
    // keys check the range.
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
    // Lowered before the drawer is looked at, so a closed drawer clears it too. Left raised, it
    // would make requestRefresh() answer false from then on.
    d->refreshPending = false;
    return d->open;
}

void InspectorState::setSums(const Summary &sums)
{
    d->summary = sums;
}

const QString &InspectorState::sumText() const
{
    // The reference leads into the stored summary, so the next setSums() changes the text behind
    // it; the two getters below work the same way.
    return d->summary.sumText;
}

const QString &InspectorState::averageText() const
{
    return d->summary.averageText;
}

const InspectorState::Summary &InspectorState::summary() const
{
    return d->summary;
}

} // namespace registers
