#pragma once

#include "textmeasurer.h"

#include "model/registercard.h"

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
    // The height of a row whose value is the text, wrapped in a value column of the width.
    static double rowHeight(const PlistValue &value, double valueColumnWidth, const TextMeasurer &measurer,
                            const QString &fontName, double fontSize);

    struct SumAndAverage
    {
        double sum = 0;
        int count = 0;
        bool shown = false; // |sum| > 1e-6 and more than one card
        QString sumText;    // "Sum:30", or empty when not shown
        QString averageText;
    };
    // Of the key's values over the cards.
    static SumAndAverage sumAndAverage(const QString &key, const QList<CardPtr> &cards, const Localizer &localized);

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
    void setSums(const SumAndAverage &sums);
    const QString &sumText() const;
    const QString &averageText() const;

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace registers
