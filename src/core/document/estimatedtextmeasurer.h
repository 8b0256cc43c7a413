#pragma once

#include "textmeasurer.h"

namespace registers {

// A plain estimate without fonts: every character is as wide as a typical letter of a
// proportional font, wide characters (CJK) count twice.
class EstimatedTextMeasurer : public TextMeasurer
{
public:
    static constexpr double defaultPointSize = 12.0;
    static constexpr double averageWidthPerPoint = 0.55;

    double textWidth(const QString &text, const QString &fontName, double pointSize) const override;
};

} // namespace registers
