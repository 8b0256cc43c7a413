#pragma once

#include <QHeaderView>

class QStyleOptionHeaderV2;

namespace registers {

// The cards table's column header: draws the sort indicator image that the model names for a
// section at the section's right edge, instead of the style's own arrow. The title keeps out of
// the indicator's place and is elided in the font it is drawn in (bold when selected).
class CardsHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    // The header data role under which the model gives the indicator image's name.
    static constexpr int indicatorImageRole = Qt::UserRole + 10;
    // True for the sections of selected columns, which are drawn highlighted.
    static constexpr int columnSelectedRole = Qt::UserRole + 11;

    explicit CardsHeaderView(QWidget *parent = nullptr);

    // Where a section drawn in the rectangle puts its title and its indicator image (an empty
    // rectangle when it has none), and the title as drawn.
    QRect titleRect(const QRect &sectionRect, int logicalIndex) const;
    QRect indicatorRect(const QRect &sectionRect, int logicalIndex) const;
    QString displayedTitle(const QRect &sectionRect, int logicalIndex) const;
    // The font of the section's title.
    QFont titleFont(int logicalIndex) const;

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;

private:
    bool hasIndicator(int logicalIndex) const;
    bool isHighlighted(int logicalIndex) const;
    QIcon indicatorIcon(int logicalIndex) const;
    void sectionOption(QStyleOptionHeaderV2 *option, const QRect &rect, int logicalIndex) const;
};

} // namespace registers
