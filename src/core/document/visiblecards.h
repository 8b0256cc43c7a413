#pragma once

#include "model/registercard.h"
#include "views/column.h"
#include "views/registersorting.h"
#include "views/sorthint.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace registers {

// The cards a document shows, and the selection among them: the register's cards that pass
// the filter words and the synchronization filter, in the order of the sorting. The list is
// kept from one change to the next where it can (narrowing while the filter text grows, only
// the touched cards after single-card changes, the last order when it still holds), and the
// selection follows its cards when the list changes. It tells no one: the document announces.
class VisibleCardList
{
public:
    // The search field's label: "Search" when every card shows, else "%d of %d" with the counts,
    // both through `localized`.
    static QString countLabel(qsizetype visible, qsizetype total,
                              const std::function<QString(const QString &)> &localized);

    // What the document hands in, asked for when a list is made.
    struct Source
    {
        std::function<const QList<CardPtr> &()> cards; // the register's, in its order
        std::function<const QList<ColumnPtr> &()> columns;
        std::function<const std::optional<QString> &()> syncKey;
        std::function<const std::optional<QStringList> &()> syncStrings;
        std::function<const RegisterSorting *()> sorting; // none: the register's order
        std::function<void()> sortIndicatorChanged;
    };
    // How many single-card changes the list takes piece by piece before it is made anew.
    static constexpr qsizetype incrementalLimit = 64;

    explicit VisibleCardList(Source source);
    ~VisibleCardList();
    VisibleCardList(const VisibleCardList &) = delete;
    VisibleCardList &operator=(const VisibleCardList &) = delete;

    const QList<CardPtr> &cards();
    // Changes whenever cards() may hold other cards, or its cards other values, than at the
    // last call; equal when only a filter text changed that left the same cards.
    quint64 revision();
    // The keys of the columns and of the visible cards, each once: the columns first, then the
    // keys in the order the cards hold them.
    const QStringList &usedKeys();

    // The pieces between blanks (U+0020), empty ones dropped.
    static QStringList filterWords(const std::optional<QString> &filterText);
    // Every call is a new text, also for equal characters.
    void setFilterText(const QString &text);
    const std::optional<QString> &filterText() const;

    // Before a change of the list: takes the selected cards from the list they were selected in.
    void keepSelection();
    // Any card may have changed, or the filter or the sorting did.
    void drop();
    // A card's values changed, or it was added or removed: its search texts and sort keys go.
    void cardValuesChanged(const RegisterCard *card);
    // Only the value under this key changed: only the sort keys made for it go.
    void cardValueChanged(const RegisterCard *card, const QString &key);
    // Whether the list can take the change of the card piece by piece; touch() it then.
    bool canTouch(const CardPtr &card) const;
    void touch(const CardPtr &card);
    void cardDeleted();
    // Cards were appended from the register position on.
    void cardsAppended(qsizetype from);
    // The register was replaced by another.
    void registerReplaced();
    // A column was shown or hidden: the next list is made from the whole register.
    void columnsChanged();
    // The sorting rules changed: what the last sort prepared is of no use.
    void sortingChanged();
    const SortHint &sortHint() const;
    // Makes the texts that the filter searches ahead of the first keystroke.
    void prepareSearchIndex();
    // From now on, makes those texts on worker threads whenever the register's cards are new
    // (opened, replaced) or the shown columns changed, starting at the next request for the
    // list. A keystroke that comes before they are done searches the cards directly.
    void prepareSearchIndexInBackground();
    // Whether texts are being made on worker threads now, or made and not yet taken over.
    bool isPreparingSearchIndex() const;

    // Rows as the view hands them in; they stand for the cards of the list as it is now.
    void setSelectedRows(const QList<int> &rows);
    const QList<int> &selectedRows();
    // From the last row down to the first; rows beyond the visible cards are ignored.
    QList<CardPtr> selectedCards();
    // Changes whenever the selected rows are set or follow their cards to other rows.
    quint64 selectionRevision();

private:
    struct State;
    std::unique_ptr<State> d;
};

} // namespace registers
