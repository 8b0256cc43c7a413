#pragma once

#include "model/registercard.h"
#include "views/sorthint.h"
#include "views/textcollator.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace registers {

// One sorting rule: the property key whose values are compared, and the direction.
struct SortingRule
{
    QString key;
    bool ascending = true;
    bool operator==(const SortingRule &) const = default;
};

// The sorting rules of one document. The newest rule (the main rule) orders first; each older
// rule breaks the ties the newer ones leave. Texts compare ignoring case in the collation locale.
class RegisterSorting
{
public:
    // Collates in the system locale.
    RegisterSorting();
    explicit RegisterSorting(const QLocale &collationLocale);

    const QLocale &collationLocale() const { return m_locale; }
    void setCollationLocale(const QLocale &locale);

    // Makes the key the main rule with the given direction; an older rule for the same key is
    // dropped, the other rules keep their relative order.
    void addKey(const QString &key, bool ascending);
    // The main rule (the newest), nullopt when there is none.
    std::optional<SortingRule> mainRule() const;
    // Oldest first; the last one is the main rule.
    const QList<SortingRule> &sortingRules() const { return m_rules; }
    // Replaces the whole rule list (undoing a change of the rules puts the old list back).
    void setSortingRules(const QList<SortingRule> &rules) { m_rules = rules; }

    // -1 when a goes before b, +1 when after, 0 when the rules do not tell them apart.
    int compareCard(const RegisterCard &a, const RegisterCard &b) const;
    int compareCard(const CardPtr &a, const CardPtr &b) const;

    // A new list of the same cards in the order of compareCard; the given list is not changed.
    // Values are prepared once per card, so comparing does not collate again. The sort stays in
    // bounds and terminates whatever the comparison answers (values of unlike kinds compare by
    // their texts, which is not a consistent ordering). A hint from an earlier sort of a similar
    // list makes the sort cheaper and never changes its result.
    QList<CardPtr> sortCards(const QList<CardPtr> &cards, const SortHint *hint = nullptr) const;
    // Sorts and, when asked, leaves a hint for the next sort of a similar list in *hintOut.
    QList<CardPtr> sortCards(const QList<CardPtr> &cards, const SortHint *hint, SortHint *hintOut) const;
    // The same, taking the keys of rules prepared before for this very list from the cache
    // and leaving the ones it prepares there.
    QList<CardPtr> sortCards(const QList<CardPtr> &cards, const SortHint *hint, SortHint *hintOut,
                             SortColumnCache *cache) const;

    // Threads that prepare collation keys for long lists; 0 picks by the machine.
    void setPreparationThreads(int threads) { m_threads = threads; }

private:
    friend class SortPreparation;
    QList<SortingRule> m_rules;
    QLocale m_locale;
    TextCollator m_collator;
    int m_threads = 0;
};

} // namespace registers
