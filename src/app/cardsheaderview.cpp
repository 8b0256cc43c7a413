/*
 * Paints a horizontal header whose model steers it through two header data roles: the name of an
 * image for the section and whether its column is selected. paintSection() takes its places and
 * texts from the same titleRect(), indicatorRect() and displayedTitle() that callers can ask, so
 * the answers match what is drawn. Nothing is cached: each answer is worked out from the
 * rectangle, the model and the style.
 */
#include "cardsheaderview.h"

#include "namedimages.h"

#include <QPainter>
#include <QStyleOption>

#include <algorithm>

namespace registers {

namespace {
constexpr int indicatorWidth = 9;
constexpr int indicatorHeight = 8;
constexpr int indicatorMargin = 4;
// The style draws a header label this much narrower than its rectangle.
constexpr int labelSlack = 4;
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

bool CardsHeaderView::hasIndicator(int logicalIndex) const
{
    return !indicatorIcon(logicalIndex).isNull();
}

QIcon CardsHeaderView::indicatorIcon(int logicalIndex) const
{
    if (!model())
        return QIcon();
    // A missing or empty name gives a null icon, which the other methods take as a section without
    // an image.
    const QString name = model()->headerData(logicalIndex, orientation(), indicatorImageRole).toString();
    return name.isEmpty() ? QIcon() : NamedImages::icon(name, palette().color(QPalette::ButtonText));
}

bool CardsHeaderView::isHighlighted(int logicalIndex) const
{
    QStyleOptionHeaderV2 option;
    initStyleOptionForIndex(&option, logicalIndex);
    return option.state & QStyle::State_On;
}

QFont CardsHeaderView::titleFont(int logicalIndex) const
{
    // The style draws the titles of highlighted sections in bold.
    QFont result = font();
    if (isHighlighted(logicalIndex))
        result.setBold(true);
    return result;
}

void CardsHeaderView::sectionOption(QStyleOptionHeaderV2 *option, const QRect &rect, int logicalIndex) const
{
    // The general values go first, as the section's own are laid over them; the rectangle is
    // filled in last.
    initStyleOption(option);
    initStyleOptionForIndex(option, logicalIndex);
    option->rect = rect;
}

QRect CardsHeaderView::indicatorRect(const QRect &sectionRect, int logicalIndex) const
{
    if (!hasIndicator(logicalIndex))
        return QRect();
    // For a section from x 0 to 99 the image covers 87 to 95 and leaves four pixels free on the
    // right; the + 1 is there because right() is the last pixel inside.
    return QRect(sectionRect.right() - indicatorMargin - indicatorWidth + 1,
                 sectionRect.center().y() - indicatorHeight / 2, indicatorWidth, indicatorHeight);
}

QRect CardsHeaderView::titleRect(const QRect &sectionRect, int logicalIndex) const
{
    QStyleOptionHeaderV2 option;
    sectionOption(&option, sectionRect, logicalIndex);
    QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    const QRect indicator = indicatorRect(sectionRect, logicalIndex);
    if (!indicator.isNull())
        label.setRight(std::min(label.right(), indicator.left() - indicatorMargin));
    return label;
}

QString CardsHeaderView::displayedTitle(const QRect &sectionRect, int logicalIndex) const
{
    if (!model())
        return QString();
    const QString title = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
    const int width = titleRect(sectionRect, logicalIndex).width() - labelSlack;
    return QFontMetrics(titleFont(logicalIndex)).elidedText(title, Qt::ElideRight, std::max(0, width));
}

void CardsHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    QStyleOptionHeaderV2 option;
    sectionOption(&option, rect, logicalIndex);
    painter->save();
    // The background and frame take the whole section; the title its own part of it.
    style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
    if (model() && model()->headerData(logicalIndex, orientation(), columnSelectedRole).toBool()) {
        QColor highlight = palette().color(QPalette::Highlight);
        // About a third opaque and painted before the title, so that frame and text stay readable.
        highlight.setAlpha(90);
        painter->fillRect(rect, highlight);
    }
    // Elided here in the font it is drawn in, so that a bold title ends in "…" instead of
    // being cut.
    option.rect = titleRect(rect, logicalIndex);
    option.text = displayedTitle(rect, logicalIndex);
    // The text is shortened already; the style must not shorten it a second time.
    option.textElideMode = Qt::ElideNone;
    option.fontMetrics = QFontMetrics(titleFont(logicalIndex));
    painter->setClipRect(option.rect, Qt::IntersectClip);
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
    // Lifts the clip to the title's rectangle, outside which the image lies.
    painter->restore();

    const QIcon icon = indicatorIcon(logicalIndex);
    if (!icon.isNull())
        icon.paint(painter, indicatorRect(rect, logicalIndex));
}

QSize CardsHeaderView::sectionSizeFromContents(int logicalIndex) const
{
    QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
    // Every section gets the 17 pixels (9 + 2 * 4), with or without an image, so an image that
    // appears later does not change the width asked for.
    size.rwidth() += indicatorWidth + 2 * indicatorMargin;
    return size;
}

} // namespace registers
