#pragma once

#include "textmeasurer.h"

#include "model/registercard.h"
#include "views/column.h"
#include "views/internationalsettings.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace registers {

// The inspector of a document: its rows (the keys it is handed), the values the selected
// cards share, Sum and Average of the selected row's key, and whether a refresh is asked for.
// It holds no cards: the document hands in the keys and the cards each time.
class InspectorState
{
public:
    using CardsSource = std::function<QList<CardPtr>()>;
    using Localizer = std::function<QString(const QString &)>;

    static QString keyColumn() { return QStringLiteral("key"); }
    static QString valueColumn() { return QStringLiteral("value"); }

    // Numbers by value (an integer and a real alike), texts by their characters, dates by
    // instant; values of different kinds are unequal.
    static bool valuesEqual(const PlistValue &a, const PlistValue &b);
    // The cell of a row: the key; the value that the selected cards share ("*" when they
    // differ, the empty text with none selected); "?" for a row out of range; "unknown table"
    // for another column. The selected cards are asked for only for the value column.
    static PlistValue value(const QStringList &keys, int row, const QString &columnIdentifier,
                            const CardsSource &selectedCards);
    // What an edit of the value column stores: None for the empty text (the property goes),
    // nothing for "*" (no change), texts as the number recognition rule reads them.
    static std::optional<PlistValue> storedValue(const PlistValue &edited);
    // What an edit typed into a row stores on the selected cards: the row's key renamed (the
    // key column: a new, non-empty key, made safe for the file) or one value under the key (the
    // value column, as storedValue() gives it). Nothing for a row out of range, an edit equal to
    // what the row shows (`shown`), or another column.
    struct Edit
    {
        QString key;
        std::optional<QString> newKey; // a rename when set
        PlistValue value;
    };
    static std::optional<Edit> editFor(const QStringList &keys, int row, const QString &columnIdentifier,
                                       const PlistValue &typed, const PlistValue &shown);
    // The height of a row whose value is the text, wrapped in a value column of the width.
    static double rowHeight(const PlistValue &value, double valueColumnWidth, const TextMeasurer &measurer,
                            const QString &fontName, double fontSize);

    // What the inspector tells of the key's values over the cards: Sum and Average, and beside
    // them how many values there are, the least and the greatest, and how many took no part.
    // Each value is read as Sum reads it: numbers (a boolean as 1 or 0) and texts that begin
    // with a number are numbers; other texts, dates, data and lists add nothing to Sum. Min and
    // Max are of the numbers, or of the dates when there is no number; the dates beside numbers
    // are then counted as ignored. The empty text shows as an empty cell and is no value.
    struct Summary
    {
        double sum = 0;
        int count = 0;      // cards considered
        bool shown = false; // |sum| > 1e-6 and more than one card
        QString sumText;    // "Sum:30", or empty when not shown
        QString averageText;

        qsizetype values = 0; // cards holding a value under the key
        qsizetype numbers = 0;
        qsizetype dates = 0;
        qsizetype texts = 0;  // texts without a number at their start
        qsizetype others = 0; // data, lists and dictionaries
        PlistValue minimum;   // None when there is nothing to compare
        PlistValue maximum;
        // Empty when there is no value (countText) or nothing to tell.
        QString countText;   // "Count:5"
        QString minimumText; // "Min:" and the value as the key's column shows it
        QString maximumText;
        QString ignoredText; // "3 texts ignored", "2 texts, 1 date ignored"

        qsizetype ignored() const { return values - (numbers > 0 ? numbers : dates); }
    };
    using SumAndAverage = Summary;
    // How Min and Max show a number or a date.
    using ValueText = std::function<QString(const PlistValue &)>;
    // Of the key's values over the cards, in one pass. Without valueText, Min and Max show as the
    // inspector's value column would show them with US English settings.
    static Summary summarize(const QString &key, const QList<CardPtr> &cards, const Localizer &localized,
                             const ValueText &valueText = {});
    // A value as the first column of the key shows it, when that column has a formatter with a
    // text for it; otherwise as the inspector's value column shows it.
    static QString valueText(const PlistValue &value, const QString &key, const QList<ColumnPtr> &columns,
                             const InternationalSettings &settings);

    InspectorState();
    ~InspectorState();
    InspectorState(const InspectorState &) = delete;
    InspectorState &operator=(const InspectorState &) = delete;

    void setSelectedRow(int row);
    int selectedRow() const;
    void setOpen(bool open);
    bool isOpen() const;
    // Answers whether this asks anew: further requests until the refresh change nothing.
    bool requestRefresh();
    bool isRefreshPending() const;
    // The refresh begins: answers whether it has anything to do (the drawer is open).
    bool beginRefresh();
    void setSums(const Summary &sums);
    const QString &sumText() const;
    const QString &averageText() const;
    // The summary of the last refresh.
    const Summary &summary() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace registers
