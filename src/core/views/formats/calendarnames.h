#pragma once

#include "views/internationalsettings.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <memory>

namespace registers {

// Month and day names, AM/PM designators and the formats that %x and %X stand for, in one
// language. Made once per language and pair of formats, and shared.
class CalendarNames
{
public:
    static std::shared_ptr<const CalendarNames> forSettings(const InternationalSettings &settings);
    static std::shared_ptr<const CalendarNames> forLocale(const QLocale &locale, const QString &dateFormat,
                                                          const QString &timeFormat);

    QStringList months;        // 12 full names, January first
    QStringList shortMonths;   // 12 abbreviations
    QStringList weekdays;      // 7 full names, Sunday first
    QStringList shortWeekdays; // 7 abbreviations, Sunday first
    QString am;
    QString pm;
    QString dateFormat; // what %x stands for
    QString timeFormat; // what %X stands for
};

} // namespace registers
