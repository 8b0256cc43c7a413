#include "cardvaluetexts.h"

namespace registers {

QString CardValueTexts::operator()(const CardPtr &card, const QString &key)
{
    const PlistValue *value = card ? card->findValue(key) : nullptr;
    if (!value)
        return QString();
    if (!value->isDate())
        return RegisterCard::stringForValue(*value);
    const qint64 seconds = value->toDate().secondsSinceEpoch;
    auto it = m_dates.constFind(seconds);
    if (it == m_dates.constEnd())
        it = m_dates.insert(seconds, RegisterCard::dateDescription(value->toDate()));
    return *it;
}

} // namespace registers
