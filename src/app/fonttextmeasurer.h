#pragma once

#include "document/textmeasurer.h"

#include <QFont>

namespace registers {

class Column;

// Measures texts with the fonts the window draws them in, so that fitted column widths match
// what the user sees. Widths are in device-independent pixels, the unit of column widths.
class FontTextMeasurer : public TextMeasurer
{
public:
    double textWidth(const QString &text, const QString &fontName, double pointSize) const override;

    // The font of a column's cells: the column's own name and size where it has them, the
    // application's font otherwise.
    static QFont font(const QString &fontName, double pointSize);
    static QFont columnFont(const Column &column);
};

} // namespace registers
