#pragma once

#include "documentenvironment.h"
#include "undomanager.h"
#include "visiblecards.h"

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

// Every change of the cards of a document: adding, deleting and setting values, each
// recorded as its undo step, with the bookkeeping around them (the key lists that added cards
// share, the deleted cards waiting to leave the register together, the cards that added cards
// become, where editing goes on after a change moved its card). The document hands every card
// change here; `changed` tells it which card changed (none: any may have), and it tells the
// observers.
class CardEdits
{
public:
    using Clock = std::function<QDateTime()>;
    using Changed = std::function<void(const CardPtr *card)>;

    // `cardsRegister` is the document's, made when first needed; `visible` hears of appended
    // and deleted cards.
    CardEdits(UndoManager &undo, const DocumentEnvironment &environment, RegisterPtr &cardsRegister,
              VisibleCardList &visible, Changed changed);
    CardEdits(const CardEdits &) = delete;
    CardEdits &operator=(const CardEdits &) = delete;

    // The key under which added cards record when they were added (localized "Date added").
    QString dateAddedKey() const { return m_environment.localized(QStringLiteral("Date added")); }
    // Appends a card, giving it "Date added" when it has none. Undo: "Add card".
    void add(const CardPtr &card);
    // add() on each card in order, as one change with one refresh.
    void addAll(const QList<CardPtr> &cards);
    // Removes every occurrence of the card. Undo: "Delete card".
    void remove(const CardPtr &card);
    // remove() on each card in order, as one change with one inverse and one refresh.
    void removeAll(const QList<CardPtr> &cards);
    // Stores a value (None removes the property); adding a new key, the card shares a key list
    // remembered by `sharedKeys`. Undo: "Change value".
    void setValue(const PlistValue &value, const QString &key, const CardPtr &card, KeyListCache *sharedKeys = nullptr);

    // The inspector's edits on the selected cards: one value under the key on each, or the
    // key's value moved to a new key on each (then the step is "Change key").
    void setValueOnAll(const QList<CardPtr> &cards, const QString &key, const PlistValue &value);
    void renameKey(const QList<CardPtr> &cards, const QString &key, const QString &newKey);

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
    Register &cardsRegister();

    // One value stored under a key of a card, as setValue() stores it.
    struct ValueChange
    {
        CardPtr card;
        QString key;
        PlistValue value;
    };
    // setValue() of each change in order, recorded as one inverse that stores the old values in
    // the reverse order (itself such a batch), with one refresh at the end instead of one per
    // card: the inspector's edit of a million selected cards costs little beyond the values.
    // With movedFrom, a change under another key stores the value the card holds under
    // movedFrom when its turn comes (a key renamed).
    void setValues(std::vector<ValueChange> changes, const std::optional<QString> &movedFrom = std::nullopt);

    UndoManager &m_undo;
    const DocumentEnvironment &m_environment;
    RegisterPtr &m_register;
    VisibleCardList &m_visible;
    Changed m_changed;
    KeyListCache m_addedKeys;
    QList<CardPtr> m_pendingRemovalList;
    QSet<const RegisterCard *> m_pendingRemovals;
};

} // namespace registers
