#pragma once

#include "views/formats/numberformat.h"
#include "views/formatters/formatter.h"

namespace registers {

// Shows and reads numbers in a number format. Values that are not numbers (texts included)
// have no display text: a text is never shown as itself.
class NumberFormatter : public Formatter
{
public:
    NumberFormatter() = default;

    // An empty text sets the default format.
    void setFormat(const QString &format) { m_format = NumberFormat::compile(format); }
    // The format in force; the default format's text when none was set.
    const QString &format() const { return m_format.text(); }

    const QString &thousandSeparator() const { return m_thousandSeparator; }
    void setThousandSeparator(const QString &s) { m_thousandSeparator = s; }
    const QString &decimalSeparator() const { return m_decimalSeparator; }
    void setDecimalSeparator(const QString &s) { m_decimalSeparator = s; }
    // On: grouping and decimal marks are this formatter's separators. Off: the ',' and '.'
    // written in the format.
    bool localizesFormat() const { return m_localizesFormat; }
    void setLocalizesFormat(bool on) { m_localizesFormat = on; }

    std::optional<QString> stringForObjectValue(const PlistValue &value) const override;
    bool getObjectValue(PlistValue *value, const QString &text, QString *error) const override;

protected:
    NumberFormat::Symbols symbols() const;

private:
    NumberFormat m_format;
    QString m_thousandSeparator = QStringLiteral(",");
    QString m_decimalSeparator = QStringLiteral(".");
    bool m_localizesFormat = false;
};

} // namespace registers
