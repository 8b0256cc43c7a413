/*
 * Turns header clicks into sorting rules and keeps the sort image on the main rule's column. A
 * click only answers a rule; the caller adds it to the sorting, and the next click reads its
 * direction back from there.
 */
#include "views/tableheadersorting.h"

namespace registers {

std::optional<SortingRule> TableHeaderSorting::didClickTableColumn(const ColumnPtr &column,
                                                                   const RegisterSorting *sorting)
{
    // Only the second of two clicks in a row on the same column sorts.
    const bool sorts = column && column == m_lastClicked;
    // Remembered on every click, so a third click in a row sorts again; a null column breaks the
    // row.
    m_lastClicked = column;
    if (!sorts)
        return std::nullopt;
    SortingRule rule{column->identifier(), true};
    const std::optional<SortingRule> main = sorting ? sorting->mainRule() : std::nullopt;
    // With A as the ascending main rule, the next sorting click on A answers descending; any other
    // column starts ascending.
    if (main && main->key == rule.key)
        rule.ascending = !main->ascending;
    return rule;
}

bool TableHeaderSorting::applyIndicatorImage(const RegisterSorting *sorting, const QList<ColumnPtr> &columns)
{
    const std::optional<SortingRule> main = sorting ? sorting->mainRule() : std::nullopt;
    if (!main)
        return false;
    const QString &key = main->key;
    const bool ascending = main->ascending;
    ColumnPtr target;
    for (const ColumnPtr &c : columns) {
        if (c && c->identifier() == key) {
            target = c;
            break;
        }
    }
    if (!target)
        return false;
    const QString image = ascending ? sortImageName() : reverseSortImageName();
    if (target->indicatorImage() == image)
        return false;
    // Clearing comes first, since it would also wipe the image just set on the target.
    clearIndicatorImages(columns);
    target->setIndicatorImage(image);
    return true;
}

bool TableHeaderSorting::clearIndicatorImages(const QList<ColumnPtr> &columns)
{
    bool changed = false;
    for (const ColumnPtr &c : columns) {
        if (c && !c->indicatorImage().isEmpty()) {
            c->setIndicatorImage(QString());
            changed = true;
        }
    }
    return changed;
}

} // namespace registers
