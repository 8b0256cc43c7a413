#include "cardsheaderview.h"

#include "namedimages.h"

#include <QPainter>

namespace registers {

namespace {
constexpr int indicatorWidth = 9;
constexpr int indicatorHeight = 8;
constexpr int indicatorMargin = 4;
} // namespace

CardsHeaderView::CardsHeaderView(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(true);
    setSortIndicatorShown(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void CardsHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    painter->restore();
    if (!model())
        return;
    // The style may leave the clip at the title's rectangle; our marks go anywhere in the section.
    painter->save();
    painter->setClipRect(rect);
    if (model()->headerData(logicalIndex, orientation(), columnSelectedRole).toBool()) {
        QColor highlight = palette().color(QPalette::Highlight);
        highlight.setAlpha(90);
        painter->fillRect(rect, highlight);
    }
    const QString name = model()->headerData(logicalIndex, orientation(), indicatorImageRole).toString();
    const QIcon icon = name.isEmpty() ? QIcon() : NamedImages::icon(name);
    if (icon.isNull()) {
        painter->restore();
        return;
    }
    const QRect target(rect.right() - indicatorMargin - indicatorWidth,
                       rect.center().y() - indicatorHeight / 2, indicatorWidth, indicatorHeight);
    icon.paint(painter, target);
    painter->restore();
}

QSize CardsHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    size.rwidth() += indicatorWidth + 2 * indicatorMargin;
    return size;
}

} // namespace registers
