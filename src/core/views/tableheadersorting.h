#pragma once

#include "views/column.h"
#include "views/registersorting.h"

#include <QList>

#include <memory>
#include <optional>

namespace registers {

// The cards table's header clicks and sort indicator. The window forwards each header click
// here; two clicks in a row on the same column sort by it.
class TableHeaderSorting
{
public:
    static QString sortImageName() { return QStringLiteral("TableHeaderSortImage"); }
    static QString reverseSortImageName() { return QStringLiteral("TableHeaderReverseSortImage"); }

    // Handles one click on a column header. A second click in a row on the same column object
    // answers the rule to add for its identifier: ascending, or the reverse of the main rule
    // when the main rule already has that key. The caller adds it to its sorting, drops its
    // sort hint and recomputes the visible cards.
    std::optional<SortingRule> didClickTableColumn(const ColumnPtr &column, const RegisterSorting *sorting);

    const ColumnPtr &lastClickedTableColumn() const { return m_lastClicked; }

    // Moves the indicator to the column of the main rule: the first column whose identifier is
    // the main key gets the image of the main rule's direction, and every other column loses
    // its image. Nothing changes when there is no main rule, when no column shows the main key,
    // or when that column already has the right image. Answers true when an image changed.
    static bool applyIndicatorImage(const RegisterSorting *sorting, const QList<ColumnPtr> &columns);
    // Takes the image off every column (the rules are gone); true when one had an image.
    static bool clearIndicatorImages(const QList<ColumnPtr> &columns);

private:
    ColumnPtr m_lastClicked;
};

} // namespace registers
