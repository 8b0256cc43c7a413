#include "visiblecards.h"

#include "cardfilter.h"
#include "searchindex.h"

#include "views/tableheadersorting.h"

#include "model/cores.h"
#include "model/datetexts.h"

#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QSet>

#include <algorithm>
#include <array>
#include <atomic>
#include <limits>
#include <utility>
#include <vector>

namespace registers {

QString VisibleCardList::countLabel(qsizetype visible, qsizetype total,
                                    const std::function<QString(const QString &)> &localized)
{
    if (visible == total)
        return localized(QStringLiteral("Search"));
    // Fills the "%d" placeholders of the translated format in order.
    QString format = localized(QStringLiteral("%d of %d"));
    for (qsizetype count : {visible, total}) {
        const qsizetype at = format.indexOf(QLatin1String("%d"));
        if (at < 0)
            break;
        format.replace(at, 2, QString::number(count));
    }
    return format;
}

namespace {

constexpr qsizetype prefetchDistance = 16;

inline void prefetchCard(const CardPtr &card)
{
#if defined(__GNUC__)
    // The reference counts sit just before a card made with make_shared.
    __builtin_prefetch(reinterpret_cast<const char *>(card.get()) - 16, 1);
#else
    (void)card;
#endif
}

// Below this many cards a scan, a copy or a release runs on the calling thread alone: threads
// would cost more than they save.
constexpr qsizetype parallelCardsFrom = 32768;
constexpr qsizetype cardsPerChunk = 16384;

unsigned threadsForCards(qsizetype count)
{
    if (count < parallelCardsFrom)
        return 1;
    return std::min<unsigned>(SearchIndex::threadsFor(0), unsigned((count + cardsPerChunk - 1) / cardsPerChunk));
}

// Calls run(begin, end) for consecutive runs of [0, count), each on a thread of its own when
// there are many.
template<typename Run>
void inRunsOnThreads(qsizetype count, const Run &run)
{
    const unsigned threads = threadsForCards(count);
    runInParallel(threads, [&](size_t t) { run(count * qsizetype(t) / threads, count * qsizetype(t + 1) / threads); });
}

// The cards at these register positions, in their order. Copying a card's pointer touches its
// reference count, which lies with the card somewhere in memory: the copies are made on
// several threads over runs of the list, each asking for the cards ahead.
QList<CardPtr> cardsAtPositions(const QList<CardPtr> &cards, const std::vector<qsizetype> &positions)
{
    const qsizetype count = qsizetype(positions.size());
    QList<CardPtr> result(count);
    CardPtr *out = result.data();
    const CardPtr *in = cards.constData();
    inRunsOnThreads(count, [&](qsizetype begin, qsizetype end) {
        for (qsizetype k = begin; k < end; ++k) {
            if (k + prefetchDistance < end)
                prefetchCard(in[positions[size_t(k + prefetchDistance)]]);
            out[k] = in[positions[size_t(k)]];
        }
    });
    return result;
}

// The register positions (ascending) of the tested cards that pass: the candidates' positions
// (ascending), or every card when there are none; a card not among the previous ones fails.
// Many cards are tested on several threads: runs go to the threads in turn, each thread tests
// with its own state from makeTest(), and the runs' results are joined in order.
template<typename MakeTest>
std::vector<qsizetype> passingPositions(const QList<CardPtr> &cards, const std::vector<qsizetype> *candidates,
                                        const QSet<const RegisterCard *> *previous, const MakeTest &makeTest)
{
    const qsizetype tested = candidates ? qsizetype(candidates->size()) : cards.size();
    const qsizetype chunks = (tested + cardsPerChunk - 1) / cardsPerChunk;
    std::vector<std::vector<qsizetype>> found(static_cast<size_t>(chunks));
    std::atomic<qsizetype> next{0};
    const SearchIndexBuild::ForegroundScan foreground; // the background builds step aside meanwhile
    runInParallel(threadsForCards(tested), [&](size_t) {
        auto test = makeTest();
        for (qsizetype c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
            const qsizetype endAt = std::min(tested, (c + 1) * cardsPerChunk);
            std::vector<qsizetype> &passed = found[size_t(c)];
            for (qsizetype j = c * cardsPerChunk; j < endAt; ++j) {
                const qsizetype i = candidates ? (*candidates)[size_t(j)] : j;
                if (previous && !previous->contains(cards.at(i).get()))
                    continue;
                if (test(i))
                    passed.push_back(i);
            }
        }
    });
    size_t total = 0;
    for (const std::vector<qsizetype> &part : found)
        total += part.size();
    std::vector<qsizetype> positions;
    positions.reserve(total);
    for (const std::vector<qsizetype> &part : found)
        positions.insert(positions.end(), part.begin(), part.end());
    return positions;
}

} // namespace

struct VisibleCardList::State
{
    explicit State(Source s)
        : source(std::move(s))
    {
    }

    const QList<CardPtr> &cards();
    QStringList searchKeys() const;
    void prepareSearchIndex();
    void startBuildIfDue();
    void adoptFinishedBuild();
    void stopBuild();
    void scanDirectly(const CardFilter &filter, const QList<CardPtr> &cards, const std::vector<qsizetype> *candidates,
                      const QSet<const RegisterCard *> *previous, std::vector<char> &passedHere);
    std::vector<qsizetype> scanIndex(const CardFilter &filter, const QList<CardPtr> &cards,
                                     const std::vector<qsizetype> *candidates,
                                     const QSet<const RegisterCard *> *previous) const;
    static std::vector<qsizetype> scanCards(const CardFilter &filter, const QList<CardPtr> &cards,
                                            const std::vector<qsizetype> *candidates,
                                            const QSet<const RegisterCard *> *previous);
    void computeVisibleCards();
    void updateVisibleCards();
    void replaceVisibleCards(QList<CardPtr> cards);
    void dropVisibleCards();
    void keepSelectedCards();
    void findSelectedCards();
    const QList<int> &selectedRows();
    QList<CardPtr> selectedCards();
    const QStringList &usedKeys();

    Source source;

    // The filter text's generation stands for the identity of the text object: every action
    // of the search field sets a new one.
    std::optional<QString> m_filterString;
    std::optional<QString> m_oldFilterString;
    quint64 m_filterGeneration = 0;
    quint64 m_visibleGeneration = 0;
    // Raised whenever the list may hold other cards, or its cards other values, than when it
    // was last raised; a filter text that leaves the very same cards keeps it.
    quint64 m_revision = 0;
    bool m_visibleValid = false;
    QList<CardPtr> m_visibleCards;
    // After a few single-card changes the list stays valid but for those cards, which the next
    // request puts in or takes out; a column shown or hidden since the last recompute from the
    // register asks for a whole one, as does anything else that drops the list.
    bool m_visibleStale = false;
    bool m_visibleNeedsFull = false;
    QList<CardPtr> m_touchedCards;
    QSet<const RegisterCard *> m_touchedSet;
    std::optional<QStringList> m_usedKeys;
    QList<int> m_selectedRows;
    // Raised whenever the selected rows are set or follow their cards to other rows.
    quint64 m_selectionRevision = 0;
    // What selectedCards() last answered, for the selection and list it was made from: the
    // inspector asks for the selected cards many times per event.
    struct SelectedCards
    {
        quint64 selection = 0;
        quint64 revision = 0;
        quint64 generation = 0;
        const CardPtr *visibleData = nullptr;
        qsizetype visibleSize = -1;
        QList<CardPtr> cards;
        bool matches(const SelectedCards &other) const
        {
            return selection == other.selection && revision == other.revision && generation == other.generation
                && visibleData == other.visibleData && visibleSize == other.visibleSize;
        }
    };
    std::optional<SelectedCards> m_selectedCards;
    // The cards of the selected rows (ascending rows), taken when the list they were selected
    // in was given up; the next list gives their rows.
    std::optional<QList<CardPtr>> m_selectionToFollow;
    int m_selectionFirstRow = -1;
    bool m_deletedSinceSelectionKept = false;
    SortHint m_sortingHint;
    SortColumnCache m_sortColumns; // the keys of the last sorts of the whole register
    SearchIndex m_searchIndex;
    // The register positions (ascending) of the cards that passed the last scan, while the
    // visible cards are still the result of that scan over a register of m_scanCount cards:
    // narrowing then tests only those.
    std::vector<qsizetype> m_scanPositions;
    qsizetype m_scanCount = -1;
    bool m_scanPassedValid = false;
    // Whether a card or the columns changed since the last scan that went without search
    // texts: its positions are then no base for narrowing.
    bool m_changedSinceCardScan = true;
    // Texts made on worker threads from a snapshot; cards changed since it was taken are
    // tested as they are now until the texts are taken over (the index then renews them).
    bool m_buildWanted = false;
    bool m_buildDue = false;
    // Receives the worker's news that the texts are done, on the owner's thread; declared
    // before the builds so that they (and their workers) are gone before it is.
    QObject m_buildNews;
    std::unique_ptr<SearchIndexBuild> m_build;
    std::unique_ptr<SearchIndexBuild> m_finishedBuild; // frees its snapshot on its own thread
    QSet<const RegisterCard *> m_changedSinceSnapshot;
    qsizetype m_appendedSinceSnapshot = std::numeric_limits<qsizetype>::max();
};

QStringList VisibleCardList::filterWords(const std::optional<QString> &filterText)
{
    if (!filterText)
        return {};
    return filterText->split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

const QList<CardPtr> &VisibleCardList::State::cards()
{
    if (m_visibleValid && m_visibleGeneration == m_filterGeneration)
        return m_visibleCards;
    // The selected cards of the old list would keep its cards alive.
    m_selectedCards.reset();
    if (m_visibleStale && !m_visibleNeedsFull && m_visibleGeneration == m_filterGeneration)
        updateVisibleCards();
    else
        computeVisibleCards();
    if (m_selectionToFollow)
        findSelectedCards();
    return m_visibleCards;
}

QStringList VisibleCardList::State::searchKeys() const
{
    QStringList keys;
    keys.reserve(source.columns().size());
    for (const ColumnPtr &column : source.columns())
        keys.append(column->identifier());
    return keys;
}

void VisibleCardList::State::prepareSearchIndex()
{
    if (m_build) {
        m_build->wait();
        adoptFinishedBuild();
    }
    m_searchIndex.sync(CardFilter(searchKeys(), {}, {}, {}).searchKeys(), source.cards());
}

void VisibleCardList::State::stopBuild()
{
    m_build.reset();
    m_changedSinceSnapshot.clear();
    m_appendedSinceSnapshot = std::numeric_limits<qsizetype>::max();
}

void VisibleCardList::State::startBuildIfDue()
{
    if (!m_buildDue)
        return;
    m_buildDue = false;
    stopBuild();
    const QStringList keys = CardFilter(searchKeys(), {}, {}, {}).searchKeys();
    const QList<CardPtr> &cards = source.cards();
    if (keys.isEmpty() || cards.isEmpty())
        return;
    // A small register is done before a thread would have started.
    if (cards.size() < SearchIndexBuild::cardsPerPart / 4) {
        m_searchIndex.sync(keys, cards);
        return;
    }
    // Taken over as soon as they are done, so that the snapshot's copies go then rather than
    // at the next keystroke; without an event loop the next request for the list takes them.
    m_build =
        std::make_unique<SearchIndexBuild>(SearchIndex::takeSnapshot(keys, cards), SearchIndex::threadsFor(0), [this] {
            QMetaObject::invokeMethod(
                &m_buildNews, [this] { adoptFinishedBuild(); }, Qt::QueuedConnection);
        });
}

void VisibleCardList::State::adoptFinishedBuild()
{
    if (!m_build || !m_build->isFinished())
        return;
    const SearchIndex::Snapshot &snapshot = m_build->snapshot();
    // Cards changed since the snapshot keep their marks in the index: sync() renews them.
    m_searchIndex.adopt(snapshot, m_build->takeParts());
    for (const RegisterCard *card : std::as_const(m_changedSinceSnapshot))
        m_searchIndex.invalidate(card);
    if (m_appendedSinceSnapshot != std::numeric_limits<qsizetype>::max())
        m_searchIndex.invalidateFrom(m_appendedSinceSnapshot);
    m_finishedBuild = std::move(m_build);
    stopBuild();
}

// The filter words tested on several threads while the index is still being made: the runs
// of cards it has made are scanned in its texts; a run tested whole whose texts no worker has
// begun is made here for the build, and the others are tested on the snapshot's copies.
// Tested are the candidates' register positions (ascending), or every card when there are
// none; passedHere gets one mark for each. Cards that differ from the snapshot are left
// (marked 2) for the caller to test as they are; a card not among the previous ones fails.
void VisibleCardList::State::scanDirectly(const CardFilter &filter, const QList<CardPtr> &cards,
                                          const std::vector<qsizetype> *candidates,
                                          const QSet<const RegisterCard *> *previous, std::vector<char> &passedHere)
{
    SearchIndexBuild &build = *m_build;
    const SearchIndex::Snapshot &snapshot = build.snapshot();
    const qsizetype count = cards.size();
    qsizetype same = 0;
    if (snapshot.cards.constData() == cards.constData() && snapshot.cards.size() == count) {
        same = count;
    } else {
        const qsizetype limit = std::min(count, snapshot.cards.size());
        while (same < limit && snapshot.cards.at(same) == cards.at(same))
            ++same;
    }
    same = std::min(same, m_appendedSinceSnapshot);
    const qsizetype tested = candidates ? qsizetype(candidates->size()) : count;
    passedHere.assign(size_t(tested), 0);
    constexpr qsizetype chunk = SearchIndexBuild::cardsPerPart;
    const qsizetype chunks = (tested + chunk - 1) / chunk;
    std::atomic<qsizetype> next{0};
    const QSet<const RegisterCard *> &changed = m_changedSinceSnapshot;
    const unsigned threads = std::min<unsigned>(SearchIndex::threadsFor(0), unsigned(std::max<qsizetype>(chunks, 1)));
    const SearchIndexBuild::ForegroundScan foreground; // the build steps aside meanwhile
    runInParallel(threads, [&](size_t) {
        std::vector<qsizetype> hints;
        std::optional<DateTexts> dates;
        std::optional<SearchIndex::NumberTexts> numbers;
        for (qsizetype c = next.fetch_add(1); c < chunks; c = next.fetch_add(1)) {
            const qsizetype endAt = std::min(tested, (c + 1) * chunk);
            qsizetype partOf = -1;
            SearchIndexBuild::MadePart made;
            for (qsizetype j = c * chunk; j < endAt; ++j) {
                const qsizetype i = candidates ? (*candidates)[size_t(j)] : j;
                const RegisterCard *card = cards.at(i).get();
                if (previous && !previous->contains(card))
                    continue;
                if (i >= same || changed.contains(card)) {
                    passedHere[size_t(j)] = 2;
                    continue;
                }
                if (i / SearchIndexBuild::cardsPerPart != partOf) {
                    partOf = i / SearchIndexBuild::cardsPerPart;
                    made = build.madePart(partOf);
                    if (!made && !candidates && build.claimPart(partOf)) {
                        // Every card of the run is tested: making its texts costs about what
                        // testing the copies would, and the next keystroke scans them.
                        build.publishPart(
                            partOf, SearchIndex::makePart(snapshot, build.partBegin(partOf), build.partEnd(partOf)));
                        made = build.madePart(partOf);
                    }
                }
                bool pass;
                if (made) {
                    const SearchIndex::Slot slot = made.entries[size_t(i - build.partBegin(partOf))];
                    pass = filter.wordsPass(SearchIndex::entryAt(made.text, slot), numbers);
                } else {
                    if (!dates)
                        dates.emplace();
                    pass = filter.wordsPass(snapshot.properties[size_t(i)], hints, *dates);
                }
                passedHere[size_t(j)] = pass ? 1 : 0;
            }
        }
    });
}

// The filter words looked up in the index's texts, on several threads for many cards: runs of
// the tested cards go to the threads in turn, and their results are joined in order. Tested
// are the candidates' register positions (ascending), or every card when there are none; a
// card not among the previous ones fails. Answers the register positions of the cards that
// pass, ascending; the synchronization filter is the caller's.
std::vector<qsizetype> VisibleCardList::State::scanIndex(const CardFilter &filter, const QList<CardPtr> &cards,
                                                         const std::vector<qsizetype> *candidates,
                                                         const QSet<const RegisterCard *> *previous) const
{
    const SearchIndex &index = m_searchIndex;
    return passingPositions(cards, candidates, previous, [&] {
        return [&index, &filter, numbers = std::optional<SearchIndex::NumberTexts>()](qsizetype i) mutable {
            return filter.wordsPass(index.entry(i), numbers);
        };
    });
}

// The filter words tested on the cards' own values, for a register without search texts: the
// same test as on the texts, each thread with its own key hints and date texts. The
// synchronization filter is the caller's.
std::vector<qsizetype> VisibleCardList::State::scanCards(const CardFilter &filter, const QList<CardPtr> &cards,
                                                         const std::vector<qsizetype> *candidates,
                                                         const QSet<const RegisterCard *> *previous)
{
    // Nothing changes the cards while the threads read them: this thread waits for them.
    return passingPositions(cards, candidates, previous, [&] {
        return [&filter, &cards, hints = std::vector<qsizetype>(), dates = DateTexts()](qsizetype i) mutable {
            const RegisterCard *card = cards.at(i).get();
            const PlistDict *properties = card ? card->propertyList() : nullptr;
            // A card without properties stays visible under any words, as its empty text does.
            return !properties || filter.wordsPass(*properties, hints, dates);
        };
    });
}

void VisibleCardList::State::computeVisibleCards()
{
    const RegisterSorting *sorting = source.sorting();
    CardFilter filter(searchKeys(), VisibleCardList::filterWords(m_filterString), source.syncKey(),
                      source.syncStrings(), &m_searchIndex);

    // A filter text that only grew at its end can only hide more cards: test the cards that
    // were visible under the previous text instead of the whole register.
    const bool narrowing = m_visibleValid && m_oldFilterString && !m_oldFilterString->isEmpty() && m_filterString
        && m_filterString->startsWith(*m_oldFilterString);
    QList<CardPtr> passed;
    bool scanned = false;
    bool keptSameCards = false;
    if (filter.passesEverything()) {
        passed = narrowing ? m_visibleCards : source.cards();
    } else if (filter.usesIndex()) {
        // Scan the prepared texts in register order. Narrowing tests only the cards of the last
        // list; the result keeps the register's order, which is the last list's order unless it
        // was sorted, and a sorted result is sorted below anyway.
        const QList<CardPtr> &cards = source.cards();
        adoptFinishedBuild();
        if (m_build && m_build->snapshot().keys != filter.searchKeys())
            stopBuild(); // made for other columns
        const bool direct = bool(m_build);
        // A filter of a register whose texts no one made or asked for (the tool's one filter)
        // tests the cards themselves: making every card's texts to scan them once costs more.
        const bool withoutTexts = !direct && !m_buildWanted && m_searchIndex.size() == 0;
        const bool indexUnchanged =
            direct || (withoutTexts ? !m_changedSinceCardScan : m_searchIndex.sync(filter.searchKeys(), cards));
        const qsizetype count = cards.size();
        // Narrowing the result of the last scan tests only the positions that passed it.
        const bool useLastScan = narrowing && indexUnchanged && m_scanPassedValid && m_scanCount == count;
        QSet<const RegisterCard *> previous;
        if (narrowing && !useLastScan) {
            previous.reserve(m_visibleCards.size());
            for (const CardPtr &card : std::as_const(m_visibleCards))
                previous.insert(card.get());
        }
        const std::vector<qsizetype> *candidates = useLastScan ? &m_scanPositions : nullptr;
        const qsizetype tested = candidates ? qsizetype(candidates->size()) : count;
        std::vector<qsizetype> positions;
        if (direct) {
            std::vector<char> passedHere;
            scanDirectly(filter, cards, candidates, narrowing && !useLastScan ? &previous : nullptr, passedHere);
            positions.reserve(size_t(narrowing ? m_visibleCards.size() : count));
            for (qsizetype j = 0; j < tested; ++j) {
                const qsizetype i = candidates ? (*candidates)[size_t(j)] : j;
                char pass = passedHere[size_t(j)];
                if (pass == 2) {
                    // Changed since the snapshot: tested as it is now (narrowing left out the others).
                    pass = filter.passes(cards.at(i)) ? 1 : 0;
                } else if (pass == 1 && filter.isSyncActive()) {
                    pass = filter.passesSyncFilter(*cards.at(i)) ? 1 : 0;
                }
                if (pass)
                    positions.push_back(i);
            }
        } else {
            const QSet<const RegisterCard *> *among = narrowing && !useLastScan ? &previous : nullptr;
            positions = withoutTexts ? scanCards(filter, cards, candidates, among)
                                     : scanIndex(filter, cards, candidates, among);
            m_changedSinceCardScan = !withoutTexts;
            if (filter.isSyncActive())
                std::erase_if(positions, [&](qsizetype i) { return !filter.passesSyncFilter(*cards.at(i)); });
        }
        // Narrowing the last scan's result can only drop cards: when none went, the list is the
        // one shown, and neither copying it nor drawing it again is needed.
        keptSameCards = useLastScan && positions.size() == m_scanPositions.size();
        passed = keptSameCards ? m_visibleCards : cardsAtPositions(cards, positions);
        m_scanPositions = std::move(positions);
        m_scanCount = count;
        scanned = true;
    } else {
        const QList<CardPtr> tested = narrowing ? m_visibleCards : source.cards();
        passed.reserve(tested.size());
        for (const CardPtr &card : tested) {
            if (filter.passes(card))
                passed.append(card);
        }
    }
    // The last list was sorted by the same rules (any change of rules or cards drops it). When
    // it holds every card that can pass now (it was narrowed here, or it was filtered by no
    // words at all), the cards that pass are already in order: keep it instead of sorting.
    const bool previousHeldAll = m_visibleValid && VisibleCardList::filterWords(m_oldFilterString).isEmpty();
    const bool keepOrder = sorting && (narrowing || previousHeldAll);
    QList<CardPtr> inOrder;
    if (keepOrder) {
        if (passed.size() == m_visibleCards.size()) {
            inOrder = m_visibleCards;
        } else {
            QSet<const RegisterCard *> kept;
            kept.reserve(passed.size());
            for (const CardPtr &card : std::as_const(passed))
                kept.insert(card.get());
            inOrder.reserve(passed.size());
            for (const CardPtr &card : std::as_const(m_visibleCards)) {
                if (kept.contains(card.get()))
                    inOrder.append(card);
            }
        }
    }
    replaceVisibleCards(QList<CardPtr>());
    m_scanPassedValid = scanned;

    // Only sorts of the whole register go through the cache: a filtered list changes with every
    // keystroke and would push out the keys that the next header click can use.
    SortColumnCache *columnCache = passed.constData() == source.cards().constData() ? &m_sortColumns : nullptr;
    if (sorting) {
        if (keepOrder) {
            m_visibleCards = std::move(inOrder);
        } else if (m_sortingHint.isNull()) {
            SortHint hint;
            m_visibleCards = sorting->sortCards(passed, nullptr, passed.size() > 100 ? &hint : nullptr, columnCache);
            if (m_visibleCards.size() > 100)
                m_sortingHint = hint;
        } else {
            m_visibleCards = sorting->sortCards(passed, &m_sortingHint, nullptr, columnCache);
        }
        if (TableHeaderSorting::applyIndicatorImage(sorting, source.columns()))
            source.sortIndicatorChanged();
    } else {
        m_visibleCards = std::move(passed);
    }
    m_visibleValid = true;
    m_visibleStale = false;
    m_touchedCards.clear();
    m_touchedSet.clear();
    if (!narrowing)
        m_visibleNeedsFull = false;
    m_visibleGeneration = m_filterGeneration;
    m_oldFilterString = m_filterString;
    if (!keptSameCards)
        ++m_revision;
}

void VisibleCardList::State::updateVisibleCards()
{
    ++m_revision;
    const RegisterSorting *sorting = source.sorting();
    // Only the touched cards can have changed their place: take them out of the list, and put
    // back those that are still in the register and pass the filter. The list is changed in
    // place, so that the cards that stay are not copied (copying touches each card).
    CardFilter filter(searchKeys(), VisibleCardList::filterWords(m_filterString), source.syncKey(),
                      source.syncStrings(), &m_searchIndex);
    const QList<CardPtr> &cards = source.cards();
    QSet<const RegisterCard *> back;
    for (const CardPtr &card : std::as_const(m_touchedCards)) {
        if (filter.passes(card))
            back.insert(card.get());
    }
    QList<CardPtr> &visible = m_visibleCards;
    visible.removeIf([this](const CardPtr &card) { return m_touchedSet.contains(card.get()); });
    if (!back.isEmpty()) {
        if (!sorting) {
            // Unsorted, the visible cards keep the register's order: walk both together to
            // find where each card goes, then insert from the back.
            std::vector<std::pair<qsizetype, CardPtr>> inserts;
            qsizetype j = 0;
            for (const CardPtr &card : cards) {
                if (back.contains(card.get()))
                    inserts.emplace_back(j, card);
                else if (j < visible.size() && visible.at(j) == card)
                    ++j;
            }
            for (auto it = inserts.rbegin(); it != inserts.rend(); ++it)
                visible.insert(it->first, it->second);
        } else {
            const RegisterSorting &order = *sorting;
            const auto less = [&order](const CardPtr &a, const CardPtr &b) { return order.compareCard(a, b) < 0; };
            // Cards that tie under every rule stand in the register's order, as the stable sort
            // of the register leaves them: an edit that leaves the sort keys alone keeps the
            // card's place.
            QHash<const RegisterCard *, QList<qsizetype>> positions; // of the touched cards, ascending
            for (qsizetype i = 0; i < cards.size(); ++i) {
                const RegisterCard *card = cards.at(i).get();
                if (back.contains(card))
                    positions[card].append(i);
            }
            // The register position of the visible card at k, in the ties that start at lo. Only
            // a few are asked for (a binary search), so each is a plain scan of the register.
            const auto positionAt = [&](qsizetype k, qsizetype lo) -> qsizetype {
                const CardPtr &card = visible.at(k);
                // The copies of a card the register holds more than once tie with each other
                // and stand in register order too.
                qsizetype rank = 0;
                for (qsizetype j = lo; j < k; ++j)
                    rank += visible.at(j) == card ? 1 : 0;
                const auto touched = positions.constFind(card.get());
                if (touched != positions.cend())
                    return touched->at(std::min(rank, touched->size() - 1));
                qsizetype at = cards.indexOf(card);
                for (; rank > 0 && at >= 0; --rank)
                    at = cards.indexOf(card, at + 1);
                return at < 0 ? cards.size() : at;
            };
            for (const CardPtr &card : std::as_const(m_touchedCards)) {
                const auto found = positions.constFind(card.get());
                if (found == positions.cend())
                    continue;
                const QList<qsizetype> &own = *found;
                for (const qsizetype position : own) {
                    const qsizetype lo =
                        std::lower_bound(visible.cbegin(), visible.cend(), card, less) - visible.cbegin();
                    qsizetype hi =
                        std::upper_bound(visible.cbegin() + lo, visible.cend(), card, less) - visible.cbegin();
                    qsizetype at = lo;
                    while (at < hi) {
                        const qsizetype mid = at + (hi - at) / 2;
                        if (positionAt(mid, lo) < position)
                            at = mid + 1;
                        else
                            hi = mid;
                    }
                    visible.insert(at, card);
                }
            }
        }
    }
    m_scanPassedValid = false;
    m_visibleValid = true;
    m_visibleStale = false;
    m_touchedCards.clear();
    m_touchedSet.clear();
}

void VisibleCardList::State::replaceVisibleCards(QList<CardPtr> cards)
{
    QList<CardPtr> old = std::move(m_visibleCards);
    m_visibleCards = std::move(cards);
    m_scanPassedValid = false;
    if (!old.isDetached())
        return;
    // Releasing touches every card's reference count: runs of the list are let go on several
    // threads, each asking for the cards ahead. A card that this list alone seems to hold is
    // left for this thread, which frees it with the list.
    const qsizetype count = old.size();
    CardPtr *data = old.data();
    inRunsOnThreads(count, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            if (i + prefetchDistance < end)
                prefetchCard(data[i + prefetchDistance]);
            if (data[i].use_count() > 1)
                data[i].reset();
        }
    });
}

void VisibleCardList::State::dropVisibleCards()
{
    ++m_revision;
    m_selectedCards.reset();
    m_visibleValid = false;
    m_visibleStale = false;
    m_touchedCards.clear();
    m_touchedSet.clear();
    if (!m_visibleCards.isEmpty())
        replaceVisibleCards(QList<CardPtr>());
}

void VisibleCardList::State::keepSelectedCards()
{
    // Taken from the list the rows were selected in, before it is given up; a list already
    // given up kept them then.
    if (m_selectionToFollow || m_selectedRows.isEmpty() || !m_visibleValid || m_visibleGeneration != m_filterGeneration)
        return;
    QList<int> rows = m_selectedRows;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<CardPtr> cards;
    cards.reserve(rows.size());
    for (int row : std::as_const(rows)) {
        if (row >= 0 && row < m_visibleCards.size())
            cards.append(m_visibleCards.at(row));
    }
    if (cards.isEmpty())
        return;
    m_selectionFirstRow = *std::find_if(rows.cbegin(), rows.cend(), [](int row) { return row >= 0; });
    m_selectionToFollow = std::move(cards);
    m_deletedSinceSelectionKept = false;
}

void VisibleCardList::State::findSelectedCards()
{
    const QList<CardPtr> cards = std::move(*m_selectionToFollow);
    m_selectionToFollow.reset();
    const QList<CardPtr> &visible = m_visibleCards;
    QList<int> rows;
    rows.reserve(cards.size());
    if (cards.size() <= 8) {
        // A few cards: plain scans, no table of the whole list.
        for (const CardPtr &card : cards) {
            qsizetype from = visible.indexOf(card);
            while (from >= 0 && rows.contains(int(from)))
                from = visible.indexOf(card, from + 1);
            if (from >= 0)
                rows.append(int(from));
        }
    } else {
        QHash<const RegisterCard *, int> wanted;
        wanted.reserve(cards.size());
        for (const CardPtr &card : cards)
            ++wanted[card.get()];
        for (qsizetype i = 0; i < visible.size(); ++i) {
            const auto it = wanted.find(visible.at(i).get());
            if (it != wanted.end() && *it > 0) {
                --*it;
                rows.append(int(i));
            }
        }
    }
    std::sort(rows.begin(), rows.end());
    if (rows.isEmpty() && m_deletedSinceSelectionKept && !visible.isEmpty())
        rows.append(std::min(m_selectionFirstRow, int(visible.size()) - 1));
    m_selectedRows = std::move(rows);
    ++m_selectionRevision;
    m_deletedSinceSelectionKept = false;
}

const QList<int> &VisibleCardList::State::selectedRows()
{
    if (m_selectionToFollow)
        cards();
    return m_selectedRows;
}

QList<CardPtr> VisibleCardList::State::selectedCards()
{
    QList<CardPtr> selected;
    if (m_selectedRows.isEmpty())
        return selected;
    const QList<CardPtr> &visible = cards();
    if (m_selectedRows.isEmpty())
        return selected;
    SelectedCards made{m_selectionRevision, m_revision, m_visibleGeneration, visible.constData(), visible.size(), {}};
    if (m_selectedCards && m_selectedCards->matches(made))
        return m_selectedCards->cards;
    QList<int> rows = m_selectedRows;
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    selected.reserve(rows.size());
    for (int row : rows) {
        if (row >= 0 && row < visible.size())
            selected.append(visible.at(row));
    }
    made.cards = selected;
    m_selectedCards = std::move(made);
    return selected;
}

const QStringList &VisibleCardList::State::usedKeys()
{
    if (m_usedKeys)
        return *m_usedKeys;
    QStringList keys;
    QSet<QString> seen;
    seen.reserve(50);
    auto add = [&](const QString &key) {
        if (!seen.contains(key)) {
            seen.insert(key);
            keys.append(key);
        }
    };
    for (const ColumnPtr &column : source.columns())
        add(column->identifier());
    // Cards mostly share a few key lists: a list seen lately adds nothing new.
    std::array<const QString *, 8> recent{};
    size_t next = 0;
    for (const CardPtr &card : cards()) {
        if (const PlistDict *properties = card->propertyList()) {
            const QString *list = properties->keys().constData();
            if (std::find(recent.cbegin(), recent.cend(), list) != recent.cend())
                continue;
            recent[next++ % recent.size()] = list;
            for (const QString &key : properties->keys())
                add(key);
        }
    }
    m_usedKeys = std::move(keys);
    return *m_usedKeys;
}

// --- The room's face ---------------------------------------------------------------------

VisibleCardList::VisibleCardList(Source source)
    : d(std::make_unique<State>(std::move(source)))
{
}

VisibleCardList::~VisibleCardList() = default;

const QList<CardPtr> &VisibleCardList::cards()
{
    const QList<CardPtr> &cards = d->cards();
    d->startBuildIfDue();
    return cards;
}

quint64 VisibleCardList::revision()
{
    d->cards();
    return d->m_revision;
}

const QStringList &VisibleCardList::usedKeys()
{
    return d->usedKeys();
}

void VisibleCardList::setFilterText(const QString &text)
{
    d->m_filterString = text;
    ++d->m_filterGeneration;
}

const std::optional<QString> &VisibleCardList::filterText() const
{
    return d->m_filterString;
}

void VisibleCardList::keepSelection()
{
    d->keepSelectedCards();
}

void VisibleCardList::drop()
{
    d->dropVisibleCards();
    d->m_usedKeys.reset();
}

void VisibleCardList::cardValuesChanged(const RegisterCard *card)
{
    d->m_changedSinceCardScan = true;
    ++d->m_revision;
    d->m_searchIndex.invalidate(card);
    if (d->m_build)
        d->m_changedSinceSnapshot.insert(card);
    // Sort keys follow the list they were made for: an added or removed card makes another
    // list, and a changed value drops its key's column through cardValueChanged().
}

void VisibleCardList::cardValueChanged(const RegisterCard *card, const QString &key)
{
    cardValuesChanged(card);
    d->m_sortColumns.dropKey(key); // made from the values as they were
}

bool VisibleCardList::canTouch(const CardPtr &card) const
{
    return (d->m_visibleValid || d->m_visibleStale) && d->m_visibleGeneration == d->m_filterGeneration
        && !d->m_visibleNeedsFull
        && (d->m_touchedSet.contains(card.get()) || d->m_touchedCards.size() < incrementalLimit);
}

void VisibleCardList::touch(const CardPtr &card)
{
    ++d->m_revision;
    d->m_visibleValid = false;
    d->m_visibleStale = true;
    if (!d->m_touchedSet.contains(card.get())) {
        d->m_touchedSet.insert(card.get());
        d->m_touchedCards.append(card);
    }
    d->m_usedKeys.reset();
}

void VisibleCardList::cardDeleted()
{
    ++d->m_revision;
    if (d->m_selectionToFollow)
        d->m_deletedSinceSelectionKept = true;
}

void VisibleCardList::cardsAppended(qsizetype from)
{
    d->m_changedSinceCardScan = true;
    ++d->m_revision;
    d->m_sortColumns.clear(); // a card added back may have got its date
    // The search texts from there on are made anew.
    d->m_searchIndex.invalidateFrom(from);
    if (d->m_build)
        d->m_appendedSinceSnapshot = std::min(d->m_appendedSinceSnapshot, from);
}

void VisibleCardList::registerReplaced()
{
    d->m_selectedCards.reset();
    d->m_changedSinceCardScan = true;
    ++d->m_revision;
    d->stopBuild();
    d->m_searchIndex.clear();
    d->m_buildDue = d->m_buildWanted;
}

void VisibleCardList::columnsChanged()
{
    d->m_changedSinceCardScan = true;
    ++d->m_revision;
    d->m_visibleNeedsFull = true;
    d->m_buildDue = d->m_buildWanted;
}

void VisibleCardList::sortingChanged()
{
    ++d->m_revision;
    d->m_sortingHint = SortHint();
}

const SortHint &VisibleCardList::sortHint() const
{
    return d->m_sortingHint;
}

void VisibleCardList::prepareSearchIndex()
{
    d->prepareSearchIndex();
}

void VisibleCardList::prepareSearchIndexInBackground()
{
    d->m_buildWanted = true;
    d->m_buildDue = true;
}

bool VisibleCardList::isPreparingSearchIndex() const
{
    return bool(d->m_build);
}

void VisibleCardList::setSelectedRows(const QList<int> &rows)
{
    // Rows given now stand for the cards of the list as it is: it is made current, so that the
    // next change can tell which cards they were.
    d->m_selectedRows = rows;
    ++d->m_selectionRevision;
    d->m_selectionToFollow.reset();
    d->m_deletedSinceSelectionKept = false;
    if (!rows.isEmpty())
        d->cards();
}

const QList<int> &VisibleCardList::selectedRows()
{
    return d->selectedRows();
}

QList<CardPtr> VisibleCardList::selectedCards()
{
    return d->selectedCards();
}

quint64 VisibleCardList::selectionRevision()
{
    d->selectedRows();
    return d->m_selectionRevision;
}

} // namespace registers
