#pragma once

#include "model/plistvalue.h"

#include <QString>

#include <optional>

namespace registers {

// Turns a stored value into the text of a cell, and typed text back into a value.
class Formatter
{
public:
    virtual ~Formatter() = default;

    // The display text, or nothing when this formatter has no text for the value.
    virtual std::optional<QString> stringForObjectValue(const PlistValue &value) const = 0;
    // The text a cell shows while it is edited, or nothing.
    virtual std::optional<QString> editingStringForObjectValue(const PlistValue &value) const
    {
        return stringForObjectValue(value);
    }
    // Reads typed text. True when it was read; the value then goes to *value (when given). On
    // false, *error (when given) receives a short explanation and *value is left alone. A
    // successful read may give None, the absent value (an emptied cell).
    virtual bool getObjectValue(PlistValue *value, const QString &text, QString *error) const = 0;
    // Reads text typed over the value a cell held. A formatter whose text leaves parts of a value
    // out (a time without its date, a year of two digits) takes them from the replaced value.
    virtual bool getObjectValueReplacing(PlistValue *value, const QString &text, const PlistValue &replaced,
                                         QString *error) const
    {
        Q_UNUSED(replaced);
        return getObjectValue(value, text, error);
    }
};

} // namespace registers
