/*
 * Gathers from a locale the names and designators that date formatting needs and keeps them, with
 * the two user formats, in a cache guarded by a mutex. Callers receive shared, constant objects,
 * so an object in use outlives its cache entry.
 */
#include "views/formats/calendarnames.h"

#include <QHash>
#include <QMutex>

namespace registers {

std::shared_ptr<const CalendarNames> CalendarNames::forSettings(const InternationalSettings &settings)
{
    return forLocale(settings.locale(), settings.shortDateFormat(), settings.timeFormat());
}

std::shared_ptr<const CalendarNames> CalendarNames::forLocale(const QLocale &locale, const QString &dateFormat,
                                                              const QString &timeFormat)
{
    // Asking the locale for 38 names is the dear part of making a date formatter; do it once.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const CalendarNames>> cache;
    // The null characters keep the parts apart, so that different pairs of formats cannot join
    // into the same key. Both formats belong to the key because the cached object carries them.
    const QString key = locale.name() + QChar(0) + locale.bcp47Name() + QChar(0) + dateFormat + QChar(0) + timeFormat;
    QMutexLocker lock(&mutex);
    if (auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    auto names = std::make_shared<CalendarNames>();
    for (int m = 1; m <= 12; ++m) {
        names->months.append(locale.monthName(m, QLocale::LongFormat));
        names->shortMonths.append(locale.monthName(m, QLocale::ShortFormat));
    }
    for (int i = 0; i < 7; ++i) {
        const int day = i == 0 ? 7 : i; // Qt counts Monday 1 .. Sunday 7
        names->weekdays.append(locale.dayName(day, QLocale::LongFormat));
        names->shortWeekdays.append(locale.dayName(day, QLocale::ShortFormat));
    }
    names->am = locale.amText();
    names->pm = locale.pmText();
    // A designator must not be empty: %p would write nothing, and the reader never matches an
    // empty name.
    if (names->am.isEmpty())
        names->am = QStringLiteral("AM");
    if (names->pm.isEmpty())
        names->pm = QStringLiteral("PM");
    names->dateFormat = dateFormat;
    names->timeFormat = timeFormat;
    if (cache.size() >= 64)
        cache.clear();
    cache.insert(key, names);
    return names;
}

} // namespace registers
