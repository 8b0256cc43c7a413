#pragma once

#include "views/column.h"
#include "views/formatters/formatter.h"
#include "views/internationalsettings.h"
#include "model/registercard.h"

#include <QList>

#include <memory>

namespace registers {

// How a column shows and reads values. Any integer outside 1..8 behaves as TextKind.
enum FormatKind : int {
    TextKind = 0,
    IntegerKind = 1,
    DecimalKind = 2,
    CurrencyKind = 3,
    TimeKind = 4,
    DateKind = 5,
    ShortDateKind = 6,
    TimeDateKind = 7,
    ShortTimeDateKind = 8,
};

// The format kinds: the formatter of a kind, applying a kind to a column, reading it back, and
// guessing a kind from values. Each takes the user's settings as they are at the call.
class ValueFormats
{
public:
    static bool isNumberKind(int kind) { return kind >= IntegerKind && kind <= CurrencyKind; }
    static bool isDateKind(int kind) { return kind >= TimeKind && kind <= ShortTimeDateKind; }

    // A new formatter for kinds 1..8, configured from the settings; nullptr for any other kind.
    static std::shared_ptr<Formatter> formatterForFormat(int kind, const InternationalSettings &settings);
    // Gives the column the kind (any integer outside 1..8 is kept as 0) and its formatter; number
    // kinds also set the entry type and right-align the data and header cells.
    static void setFormatForColumn(int kind, Column &column, const InternationalSettings &settings);
    // Makes the column's formatter again from its kind, after the user's settings changed.
    static void renewFormatter(Column &column, const InternationalSettings &settings);
    // The column's kind. It is kept with the column, never read back from the formatter: a
    // date column stays a date column when the user changes a date format.
    static int formatInColumn(const Column &column);
    // The kind that suits one value: 1 or 2 for numbers, 8 for dates, for a text the first kind
    // whose formatter shows it unchanged, 0 otherwise.
    static int guessFormatForObject(const PlistValue &value, const InternationalSettings &settings);
    // The kind guessed from the last card (in the given order) that holds a value under the key;
    // 0 when none does.
    static int guessFormatForColumn(const QString &key, const QList<CardPtr> &cards,
                                    const InternationalSettings &settings);
};

} // namespace registers
