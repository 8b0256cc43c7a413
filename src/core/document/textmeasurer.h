#pragma once

#include <QString>

namespace registers {

// Measures how wide a text is drawn on one line. The application answers with real font
// metrics; the core and the command line tool use EstimatedTextMeasurer.
class TextMeasurer
{
public:
    virtual ~TextMeasurer() = default;
    // Width in points of the text in the named font at the size; an empty name or size 0
    // stands for the default font and size.
    virtual double textWidth(const QString &text, const QString &fontName, double pointSize) const = 0;
};

} // namespace registers
