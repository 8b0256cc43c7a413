/*
 * Maps format kinds to formatters, applies them to columns and guesses a kind from existing
 * values. formatterForFormat is the centre: setting a format, renewing it and guessing from a text
 * all go through it, so they agree on what a kind means. Formatters are built from the settings
 * passed in, so a column needs renewFormatter to pick up later changes.
 */
#include "views/valueformats.h"

#include "views/formatters/columndateformatter.h"
#include "views/formatters/columnnumberformatter.h"

#include <cmath>

namespace registers {

namespace {

const QString &integerFormat()
{
    static const QString f = QStringLiteral("#,##0;0;-#,##0");
    return f;
}

// The default branch serves ShortTimeDateKind; the caller passes only date kinds.
const QString &dateFormatOfKind(int kind, const InternationalSettings &s)
{
    switch (kind) {
    case TimeKind:
        return s.timeFormat();
    case DateKind:
        return s.dateFormat();
    case ShortDateKind:
        return s.shortDateFormat();
    case TimeDateKind:
        return s.timeDateFormat();
    default:
        return s.shortTimeDateFormat();
    }
}

} // namespace

std::shared_ptr<Formatter> ValueFormats::formatterForFormat(int kind, const InternationalSettings &settings)
{
    switch (kind) {
    case IntegerKind: {
        auto f = std::make_shared<ColumnNumberFormatter>(settings.decimalSeparator());
        f->setFormat(integerFormat());
        f->setThousandSeparator(settings.thousandsSeparator());
        f->setLocalizesFormat(true);
        return f;
    }
    case DecimalKind: {
        auto f = std::make_shared<ColumnNumberFormatter>(settings.decimalSeparator());
        f->setThousandSeparator(settings.thousandsSeparator());
        f->setDecimalSeparator(settings.decimalSeparator());
        f->setLocalizesFormat(true);
        return f;
    }
    case CurrencyKind: {
        auto f = std::make_shared<ColumnNumberFormatter>(settings.decimalSeparator());
        f->setFormat(settings.positiveCurrencyFormat());
        return f;
    }
    case TimeKind:
    case DateKind:
    case ShortDateKind:
    case TimeDateKind:
    case ShortTimeDateKind:
        return std::make_shared<ColumnDateFormatter>(dateFormatOfKind(kind, settings), false, settings);
    default:
        return nullptr;
    }
}

// A kind of 12 is stored as TextKind and gets a null formatter. Text and date kinds leave the
// entry type and alignment as they were.
void ValueFormats::setFormatForColumn(int kind, Column &column, const InternationalSettings &settings)
{
    column.setFormatKind(kind >= TextKind && kind <= ShortTimeDateKind ? kind : TextKind);
    column.setFormatter(formatterForFormat(kind, settings));
    if (kind == IntegerKind)
        column.setEntryType(EntryType::Integer);
    else if (kind == DecimalKind || kind == CurrencyKind)
        column.setEntryType(EntryType::Double);
    if (isNumberKind(kind)) {
        column.setAlignment(TextAlignment::Right);
        column.setHeaderAlignment(TextAlignment::Right);
    }
}

// Replaces only the formatter; the kind, entry type and alignment stay.
void ValueFormats::renewFormatter(Column &column, const InternationalSettings &settings)
{
    column.setFormatter(formatterForFormat(column.formatKind(), settings));
}

int ValueFormats::formatInColumn(const Column &column)
{
    return column.formatKind();
}

int ValueFormats::guessFormatForObject(const PlistValue &value, const InternationalSettings &settings)
{
    switch (value.type()) {
    case PlistType::Integer:
    case PlistType::Real:
    case PlistType::Boolean: {
        const double d = value.toDouble();
        // 3.0 differs from its rounded value by 0 and is an integer; 2.5 differs by 0.5 and is a
        // decimal.
        const double r = std::rint(d);
        return std::fabs(r - d) < 1e-8 ? IntegerKind : DecimalKind; // NaN fails the test: decimal
    }
    case PlistType::Date:
        return ShortTimeDateKind;
    case PlistType::String:
        // The order of the kinds decides: a text that several formatters show unchanged gets the
        // lowest kind. The loop must stay within the kinds that have a formatter, because f is
        // used without a null check.
        for (int kind = IntegerKind; kind <= ShortTimeDateKind; ++kind) {
            const std::shared_ptr<Formatter> f = formatterForFormat(kind, settings);
            const std::optional<QString> shown = f->stringForObjectValue(value);
            if (shown && *shown == value.toText())
                return kind;
        }
        return TextKind;
    default:
        return TextKind;
    }
}

int ValueFormats::guessFormatForColumn(const QString &key, const QList<CardPtr> &cards,
                                       const InternationalSettings &settings)
{
    // The last card that holds a value decides; scanning backwards finds it first.
    for (qsizetype i = cards.size() - 1; i >= 0; --i) {
        const CardPtr &card = cards.at(i);
        if (!card)
            continue;
        // The first value found ends the search, even if it is guessed as text. With 7, 2.5 and a
        // last card without the key, 2.5 decides and the column becomes DecimalKind.
        if (const PlistValue *v = card->findValue(key))
            return guessFormatForObject(*v, settings);
    }
    return TextKind;
}

} // namespace registers
