/*
 * Measures text in a copy of the application's font, with the given family and size laid over it
 * where they are set.
 */
#include "fonttextmeasurer.h"

#include "views/column.h"

#include <QApplication>
#include <QFontMetricsF>

namespace registers {

double FontTextMeasurer::textWidth(const QString &text, const QString &fontName, double pointSize) const
{
    return QFontMetricsF(font(fontName, pointSize)).horizontalAdvance(text);
}

QFont FontTextMeasurer::font(const QString &fontName, double pointSize)
{
    QFont f = QApplication::font();
    if (!fontName.isEmpty())
        f.setFamily(fontName);
    // Qt rejects point sizes of zero or less, so those keep the application's size.
    if (pointSize > 0)
        f.setPointSizeF(pointSize);
    return f;
}

QFont FontTextMeasurer::columnFont(const Column &column)
{
    return font(column.fontName(), column.fontSize());
}

} // namespace registers
