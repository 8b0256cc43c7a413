#pragma once

#include "model/plistvalue.h"

#include <QString>

#include <memory>
#include <optional>

namespace registers {

class NumberFormatData;

// A number format in the classic number-format syntax: up to three sections separated by ';'
// for positive numbers, zero and negative numbers ("pos", "pos;neg" or "pos;zero;neg"). In a
// section, '#' is an optional digit, '0' a required digit, ',' turns on digit grouping (groups
// as long as the digits after the last ','), '.' marks the decimals; any other character is a
// literal prefix or suffix ('\' takes the next character literally, '...' quotes a run). A
// missing negative section shows '-' before the positive one. Compiled forms are cached and
// shared, so making a format from a text already seen costs a lookup.
class NumberFormat
{
public:
    struct Symbols
    {
        QString grouping = QStringLiteral(",");
        QString decimal = QStringLiteral(".");
    };

    // An empty text gives the default format.
    static NumberFormat compile(const QString &format);
    static QString defaultFormat();

    NumberFormat()
        : NumberFormat(compile(QString()))
    {
    }
    const QString &text() const;

    // Formats an integer, real or boolean (as 0 or 1); nothing for any other value.
    std::optional<QString> format(const PlistValue &number, const Symbols &symbols) const;
    QString formatInteger(qint64 value, const Symbols &symbols) const;
    QString formatReal(double value, const Symbols &symbols) const;

    // Reads text written in this format (any section), with the given separators. Grouping
    // separators are accepted only in their places: after a first group of up to the format's
    // group size (3 when it groups none), then between groups of exactly that size. Gives an
    // integer when the text has no decimals and fits, a real otherwise; nothing when the text is
    // not such a number.
    std::optional<PlistValue> parse(const QString &text, const Symbols &symbols, QString *error = nullptr) const;

private:
    explicit NumberFormat(std::shared_ptr<const NumberFormatData> data)
        : m_data(std::move(data))
    {
    }
    std::shared_ptr<const NumberFormatData> m_data;
};

} // namespace registers
