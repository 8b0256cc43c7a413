#pragma once

#include "model/registercard.h"

#include <QHash>

namespace registers {

// The text of a card's value under a key, exactly as RegisterCard::stringForKey() gives it,
// for writers that go over many cards: the texts of dates are kept, since each costs a
// time-zone conversion and cards added together share their "Date added".
class CardValueTexts
{
public:
    // A null text when the card (or its value) is missing.
    QString operator()(const CardPtr &card, const QString &key);

private:
    QHash<qint64, QString> m_dates;
};

} // namespace registers
