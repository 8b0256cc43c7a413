#pragma once

#include "model/registercard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace registers {

// The values of cards under a fixed list of column keys, found by position. Cards whose
// dictionaries share one key list (the cards of one file or of one import, mostly) have the
// columns' positions looked up once for all of them, not once per card and column.
class ColumnValues
{
public:
    explicit ColumnValues(const QStringList &keys);

    qsizetype columnCount() const { return m_keys.size(); }
    // The card's values under the keys, in the keys' order, nullptr where it has none (and all of
    // them for a missing card or one without a dictionary). Valid until the next call.
    const PlistValue *const *values(const RegisterCard *card);

private:
    struct Layout
    {
        QList<QString> keys; // held, so that the list's address stays its own while it is here
        std::vector<qsizetype> positions;
    };
    const Layout &layoutFor(const PlistDict &properties);

    QStringList m_keys;
    std::vector<Layout> m_layouts; // the most recently used first
    std::vector<const PlistValue *> m_values;
};

// The text of a card's value under a key, exactly as RegisterCard::stringForKey() gives it,
// for writers that go over many cards.
class CardValueTexts
{
public:
    explicit CardValueTexts(const QStringList &keys)
        : m_columns(keys)
    {
    }
    // The texts of the card under the keys, a null text where there is no value.
    void textsOf(const CardPtr &card, std::vector<QString> *texts);

private:
    ColumnValues m_columns;
};

// The texts of values that are neither texts nor containers, made straight into bytes: the
// characters of numbers, dates and booleans are all ASCII (7-bit, and none of & " < >).
class ScalarTexts
{
public:
    // Room that any text this writes fits in.
    static constexpr qsizetype kRoom = 64;
    // Writes the text of the value (as RegisterCard::stringForValue() makes it) to out and
    // answers its length; -1 for a value whose text is not made here (texts, arrays,
    // dictionaries, data, reals that are no finite number).
    qsizetype write(const PlistValue &value, char *out);

    // The shortest text of a finite real, as QString::number(d, 'g', QLocale::FloatingPointShortest)
    // makes it; -0 gives "-0". At most kRoom characters.
    static qsizetype writeReal(double d, char *out);

private:
    // Cards made together share their dates (a "Date added"): the last one is kept.
    qint64 m_lastDate = 0;
    QByteArray m_lastDateText;
};

} // namespace registers
