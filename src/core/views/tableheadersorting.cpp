#include "views/tableheadersorting.h"

namespace registers {

bool TableHeaderSorting::didClickTableColumn(const ColumnPtr &column, std::unique_ptr<RegisterSorting> &sorting,
                                             const QLocale &collationLocale)
{
    // Only the second of two clicks in a row on the same column sorts.
    const bool sorts = column && column == m_lastClicked;
    m_lastClicked = column;
    if (!sorts)
        return false;
    const QString key = column->identifier();
    bool ascending = true;
    QString mainKey;
    bool mainAscending = true;
    if (sorting && sorting->getMainKey(&mainKey, &mainAscending) && mainKey == key)
        ascending = !mainAscending;
    if (!sorting)
        sorting = std::make_unique<RegisterSorting>(collationLocale);
    sorting->addKey(key, ascending);
    return true;
}

bool TableHeaderSorting::applyIndicatorImage(const RegisterSorting *sorting, const QList<ColumnPtr> &columns)
{
    QString key;
    bool ascending = true;
    if (!sorting || !sorting->getMainKey(&key, &ascending))
        return false;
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
    for (const ColumnPtr &c : columns)
        if (c && !c->indicatorImage().isEmpty())
            c->setIndicatorImage(QString());
    target->setIndicatorImage(image);
    return true;
}

} // namespace registers
