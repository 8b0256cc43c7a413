#pragma once

#include "model/keylistcache.h"
#include "model/plistvalue.h"
#include "model/register.h"
#include "model/registercard.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace registers {

// The bookkeeping of card edits that is no undo step: the key lists that added cards share,
// the deleted cards waiting to leave the register together, the cards that added cards
// become, and where editing goes on after a change moved its card. The document records the
// steps and tells the observers.
class CardEdits
{
public:
    using Clock = std::function<QDateTime()>;

    // Cards added together (an import, a paste) mostly hold the same keys: one key list serves.
    KeyListCache &addedKeys() { return m_addedKeys; }
    // Gives a card that already has its date the shared key list.
    void shareKeys(const CardPtr &card);

    bool isRemovalPending(const CardPtr &card) const { return m_pendingRemovals.contains(card.get()); }
    // A deleted card stays in the register until compact(); marking it again changes nothing.
    void markRemoved(const CardPtr &card);
    // Deleting many cards in one event removes them in one pass here instead of one pass each.
    void compact(Register *cardsRegister);
    // The register was replaced: its deleted cards went with it.
    void dropRemovals();

    // What addCards() appends: the cards, each dated (with its shared key list) when it had no
    // date under the key, in order; cards waiting for removal leave the register first.
    struct Batch
    {
        QList<CardPtr> added;
        std::vector<bool> dated;
    };
    Batch prepareBatch(const QList<CardPtr> &cards, const QString &dateKey, const Clock &now, Register *cardsRegister);

    // A new card, with the synchronization text under the key when there is exactly one.
    static CardPtr newCard(const std::optional<QString> &syncKey, const std::optional<QStringList> &syncStrings);
    // Texts typed by the user may hold characters that XML cannot carry; they would make every
    // later save fail, so they become replacement characters where they enter.
    static PlistValue sanitized(const PlistValue &value);
    // Whether editing must follow the edited card to another row: nothing when the edit had
    // no single card, went elsewhere, the card still stands in the row or is no longer shown.
    static std::optional<int> rowToContinue(const CardPtr &card, int row, int editedRow, int editedColumn,
                                            const QList<CardPtr> &visible);

private:
    KeyListCache m_addedKeys;
    QList<CardPtr> m_pendingRemovalList;
    QSet<const RegisterCard *> m_pendingRemovals;
};

} // namespace registers
