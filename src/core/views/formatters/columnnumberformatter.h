#pragma once

#include "views/formatters/numberformatter.h"

namespace registers {

// The formatter of the number kinds. A text that begins with a number is shown as that number
// (read with the user's decimal separator; the rest of the text is ignored), and white space in
// typed numbers is ignored.
class ColumnNumberFormatter : public NumberFormatter
{
public:
    // The decimal separator with which texts are read before they are shown: the user's.
    explicit ColumnNumberFormatter(const QString &readingDecimalSeparator = QStringLiteral("."))
        : m_readingDecimalSeparator(readingDecimalSeparator)
    {
    }

    std::optional<QString> stringForObjectValue(const PlistValue &value) const override;
    std::optional<QString> editingStringForObjectValue(const PlistValue &value) const override;
    bool getObjectValue(PlistValue *value, const QString &text, QString *error) const override;

    // A text that begins with a number becomes that number (whole within 1e-7: an integer);
    // any other value comes back unchanged.
    PlistValue numericValue(const PlistValue &value) const;

private:
    QString m_readingDecimalSeparator;
};

} // namespace registers
