/*
 * Estimates a text's width by adding up units per character and scaling the total by the point
 * size.
 */
#include "estimatedtextmeasurer.h"

#include <QList>
#include <QStringView>

namespace registers {

namespace {

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3)
        || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60)
        || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isZeroWidth(char32_t c)
{
    // Combining marks and joiners add nothing to the width of the letter they sit on.
    const QChar::Category cat = QChar::category(c);
    return cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing || c == 0x200B || c == 0x200C || c == 0x200D
        || c == 0xFEFF;
}

} // namespace

double EstimatedTextMeasurer::textWidth(const QString &text, const QString &, double pointSize) const
{
    // A size of zero or less, or NaN, falls back to the default.
    const double size = pointSize > 0 ? pointSize : defaultPointSize;
    double units = 0;
    // Goes by whole code points, since a character beyond U+FFFF takes two QChars and would be
    // counted twice.
    for (char32_t c : QStringView(text).toUcs4()) {
        if (isZeroWidth(c))
            continue;
        units += isWide(c) ? 2.0 : 1.0;
    }
    // Three narrow letters and a wide one at 10 points give 5 * 10 * 0.55 = 27.5.
    return units * size * averageWidthPerPoint;
}

} // namespace registers
