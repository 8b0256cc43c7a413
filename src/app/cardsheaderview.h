#pragma once

#include <QHeaderView>

namespace registers {

// The cards table's column header: draws the sort indicator image that the model names for a
// section at the section's right edge, instead of the style's own arrow.
class CardsHeaderView : public QHeaderView
{
    Q_OBJECT

public:
    // The header data role under which the model gives the indicator image's name.
    static constexpr int indicatorImageRole = Qt::UserRole + 10;
    // True for the sections of selected columns, which are drawn highlighted.
    static constexpr int columnSelectedRole = Qt::UserRole + 11;

    explicit CardsHeaderView(QWidget *parent = nullptr);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;
    QSize sectionSizeFromContents(int logicalIndex) const override;
};

} // namespace registers
