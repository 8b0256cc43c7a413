#pragma once

#include "model/datetexts.h"
#include "model/registercard.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace registers {

// The texts that the filter words are looked up in, for every card of the register in its
// order: the card's texts under the search keys (the column identifiers), folded for the
// containment test, in UTF-8 with a zero byte after each, all in one contiguous buffer. Typing
// into the search field then scans this buffer front to back, as grep scans a file, instead of
// turning every value into text again at every keystroke.
//
// The index follows the register lazily: sync() keeps the entries of the unchanged front part
// of the card list and makes the rest anew; a card marked changed gets a fresh entry.
class SearchIndex
{
public:
    // One per card, so kept to 8 bytes: where the card's entry starts in the text, the length
    // of its searched texts, whether numbers follow them, and whether the card is empty.
    //
    // An entry is the card's texts, each folded and followed by a zero byte; the dates and
    // integers whose texts hold only digits and "-: +" are kept as numbers after them instead
    // (see Entry), since they take a quarter of the texts otherwise. A text too long for the
    // slot's length field has its length in 8 bytes ahead of it.
    class Slot
    {
    public:
        Slot() = default;
        static Slot emptyCard(qsizetype offset) { return Slot(offset, 0, false, true); }

        qsizetype offset() const { return qsizetype(m_bits & offsetMask); }
        bool isEmptyCard() const { return m_bits & emptyBit; }
        bool hasNumbers() const { return m_bits & numbersBit; }
        // The length field; longLength when the length is ahead of the text.
        quint32 lengthField() const { return quint32((m_bits >> offsetBits) & lengthMask); }
        Slot movedBy(qsizetype by) const
        {
            Slot moved = *this;
            moved.m_bits = (m_bits & ~offsetMask) | (quint64(offset() + by) & offsetMask);
            return moved;
        }

        static constexpr int offsetBits = 40; // texts of up to 1 TiB
        static constexpr int lengthBits = 22;
        static constexpr quint64 offsetMask = (quint64(1) << offsetBits) - 1;
        static constexpr quint64 lengthMask = (quint64(1) << lengthBits) - 1;
        static constexpr quint32 longLength = quint32(lengthMask);

    private:
        friend class SearchIndex;
        Slot(qsizetype offset, quint32 lengthField, bool numbers, bool empty)
            : m_bits((quint64(offset) & offsetMask) | (quint64(lengthField) << offsetBits) | (numbers ? numbersBit : 0)
                     | (empty ? emptyBit : 0))
        {
        }
        static constexpr quint64 numbersBit = quint64(1) << 62;
        static constexpr quint64 emptyBit = quint64(1) << 63;
        quint64 m_bits = 0;
    };
    static_assert(sizeof(Slot) == 8);

    // A card's entry as the filter reads it: its texts, joined with zero bytes, and the
    // numbers kept after them (nullptr when none).
    struct Entry
    {
        QByteArrayView text;
        const char *numbers = nullptr;
        bool emptyCard = false;
    };
    // The entry of a slot in the text it was made in.
    static Entry entryAt(const char *text, Slot slot)
    {
        if (slot.isEmptyCard())
            return Entry{{}, nullptr, true};
        const char *at = text + slot.offset();
        qsizetype length = slot.lengthField();
        if (length == Slot::longLength) [[unlikely]] {
            quint64 stored;
            std::memcpy(&stored, at, sizeof stored);
            at += sizeof stored;
            length = qsizetype(stored);
        }
        return Entry{QByteArrayView(at, length), slot.hasNumbers() ? at + length : nullptr, false};
    }
    class NumberTexts;
    // A filter word that may be in the texts of numbers, and what was found out about it in
    // the parts of date texts (many dates share a day or a time of day): made once per filter
    // and shared by its threads, which fill its tables as they meet the parts.
    class NumberWord
    {
    public:
        explicit NumberWord(QByteArrayView foldedWord);
        NumberWord(const NumberWord &) = delete;
        NumberWord &operator=(const NumberWord &) = delete;

    private:
        friend class NumberTexts;
        bool inDay(qint64 day) const;
        bool inTime(int secondOfDay) const;
        bool inZone(int offset) const;
        // The offset from UTC of the whole UTC day, when it has one.
        bool offsetOfUtcDay(qint64 utcDay, DateTexts &dates, int *offset) const;

        QByteArray m_word;
        quint64 m_serial;         // tells the words apart, also one made where another was
        bool m_withSpace = false; // then it may span the parts of a date's text
        bool m_mayBeInDay = false;
        bool m_mayBeInTime = false;
        bool m_timeByFields = false; // a word of one or two digits: looked for in each field
        bool m_mayBeInZone = false;
        std::array<bool, 100> m_inTwoDigits{}; // whether "00" to "99" hold it
        // Where the day of a date lies in the tables: a window of days around the first date
        // met (the dates of a register rarely span more); -1 outside it.
        qsizetype placeOf(qint64 day) const;
        mutable std::atomic<qint64> m_firstDay; // of the window; noDay until a date is met
        // By day of the window: whether the day's text holds the word, -1 unknown.
        std::unique_ptr<std::atomic<qint8>[]> m_days;
        // By UTC day of the window: the offset from UTC in minutes of the whole day, or
        // unknownOffset, or noOffset for a day without one of its own (or of whole minutes).
        // Spares the search of the zone's spans for each date.
        std::unique_ptr<std::atomic<qint16>[]> m_offsets;
        std::unique_ptr<std::atomic<qint8>[]> m_times; // by second of the day; -1 unknown
        static constexpr qint64 dayPlaces = 65536;     // some 179 years
        static constexpr qint64 noDay = std::numeric_limits<qint64>::min();
        static constexpr qint16 unknownOffset = std::numeric_limits<qint16>::min();
        static constexpr qint16 noOffset = unknownOffset + 1;
    };
    // What a filtering thread keeps while it looks for words in the entries' numbers: the
    // texts of dates in the user's zone.
    class NumberTexts
    {
    public:
        NumberTexts();
        ~NumberTexts();
        NumberTexts(const NumberTexts &) = delete;
        NumberTexts &operator=(const NumberTexts &) = delete;
        // Whether the text of one of the entry's numbers (as textOf() gives it) holds the word.
        bool contain(const char *numbers, const NumberWord &word);

    private:
        bool dateContains(qint64 seconds, const NumberWord &word);
        bool zoneContains(int offset, const NumberWord &word);
        DateTexts m_dates;
        // The last zone looked at, for whom, and whether it held the word: most dates of a
        // register share a few offsets.
        quint64 m_zoneWord = 0; // NumberWord::m_serial
        int m_zoneOffset = 0;
        bool m_foundInZone = false;
    };
    // Whether a folded word can occur in a number's text at all: only then are the numbers
    // made into texts to look for it.
    static bool mayBeInNumberText(QByteArrayView foldedWord);

    // The properties of a run of cards as they were when it was taken, for making entries on
    // other threads: the copies share the values with the cards (values are immutable), so the
    // cards may change meanwhile without touching what the threads read.
    struct Snapshot
    {
        QStringList keys;
        QList<CardPtr> cards;              // in register order, from its first card
        std::vector<PlistDict> properties; // of each card; empty for a card without any
    };
    static std::shared_ptr<Snapshot> takeSnapshot(const QStringList &keys, const QList<CardPtr> &cards);

    // The entries of one run of a snapshot's cards, with offsets into its own text.
    struct Part
    {
        std::vector<Slot> entries;
        QByteArray text;
    };
    // Safe on any thread: reads only the snapshot. A background part steps aside while a
    // foreground scan runs (see SearchIndexBuild::ForegroundScan).
    static Part makePart(const Snapshot &snapshot, qsizetype begin, qsizetype end, bool background = false);
    // Appends a part's text to `text` and its entries, moved along, to `entries`.
    static void appendPart(QByteArray &text, std::vector<Slot> &entries, const Part &part);
    // The text of a value as the filter searches it, with the caller's date cache.
    static QString textOf(const PlistValue &value, DateTexts &dates);
    // The value under a key, trying the position the last card had it at first; never changes
    // the dictionary, so threads may share it.
    static const PlistValue *lookUp(const PlistDict &properties, const QString &key, qsizetype &hint);

    // Brings the entries up to the keys and the register's cards. Answers true when no entry
    // had to change. Many entries to make are made on several threads.
    bool sync(const QStringList &keys, const QList<CardPtr> &cards);
    // Takes the entries made for a snapshot's cards, in order. Cards changed or appended since
    // the snapshot was taken keep their marks, and the next sync() makes their entries anew.
    void adopt(const Snapshot &snapshot, std::vector<Part> parts);
    // The card at this index of the register changed since its entry was made.
    void invalidate(const RegisterCard *card) { m_changed.insert(card); }
    // Every card from this index of the register on gets a fresh entry (cards appended there).
    void invalidateFrom(qsizetype index) { m_validBefore = std::min(m_validBefore, std::max<qsizetype>(index, 0)); }
    void clear();

    qsizetype size() const { return qsizetype(m_slots.size()); }
    // The bytes the entries take: the text and the slots.
    qsizetype textBytes() const { return m_text.size(); }
    qsizetype slotBytes() const { return qsizetype(m_slots.size() * sizeof(Slot)); }
    Entry entry(qsizetype i) const { return entryAt(m_text.constData(), m_slots[size_t(i)]); }

    // The text of a value as the filter searches it: the card's text of the value.
    QString textOf(const PlistValue &value);

    // How many threads make entries; 0 picks by the machine.
    void setThreads(int threads) { m_threads = threads; }
    static unsigned threadsFor(int wanted);

private:
    // The bytes of a slot's entry: its texts, their length ahead of them, and its numbers.
    static qsizetype entryBytes(const char *text, Slot slot);
    static Slot appendEntry(const QStringList &keys, std::vector<qsizetype> &hints, DateTexts &dates, QByteArray &text,
                            const PlistDict *properties);
    Slot makeSlot(const RegisterCard &card);
    // The entries of cards [begin, end), their properties from propertiesAt(i).
    template<typename PropertiesAt>
    static Part makeEntries(const QStringList &keys, qsizetype begin, qsizetype end, const PropertiesAt &propertiesAt,
                            bool background);
    void appendParts(std::vector<Part> parts);
    void compactIfWasteful();

    QStringList m_keys;
    std::vector<qsizetype> m_keyHints; // where the last card held each key
    QList<CardPtr> m_cards;            // the cards the slots were made for, in register order
    std::vector<Slot> m_slots;
    QByteArray m_text;
    qsizetype m_liveBytes = 0; // bytes that live slots use; the rest is waste
    QSet<const RegisterCard *> m_changed;
    qsizetype m_validBefore = std::numeric_limits<qsizetype>::max();
    DateTexts m_dateTexts;
    int m_threads = 0;
};

// Makes the entries of a snapshot on worker threads, a run of cards at a time, while the
// owner goes on. The runs already made can be read before the whole is done (a search that
// comes early scans those and tests the other cards directly). Destroying it stops the work.
class SearchIndexBuild
{
public:
    static constexpr qsizetype cardsPerPart = 16384;

    // While one lives, the workers of every build pause between a few cards, so that a search
    // typed meanwhile has the cores to itself (on a small machine the build would take them).
    class ForegroundScan
    {
    public:
        ForegroundScan();
        ~ForegroundScan();
        ForegroundScan(const ForegroundScan &) = delete;
        ForegroundScan &operator=(const ForegroundScan &) = delete;
    };

    // finished, when given, is called on the worker thread once every part is made (not when
    // the build is stopped early); it may only hand the news over to the owner's thread.
    SearchIndexBuild(std::shared_ptr<SearchIndex::Snapshot> snapshot, unsigned threads,
                     std::function<void()> finished = {});
    ~SearchIndexBuild();
    SearchIndexBuild(const SearchIndexBuild &) = delete;
    SearchIndexBuild &operator=(const SearchIndexBuild &) = delete;

    const SearchIndex::Snapshot &snapshot() const { return *m_snapshot; }
    qsizetype partCount() const { return qsizetype(m_parts.size()); }
    qsizetype partBegin(qsizetype part) const { return part * cardsPerPart; }
    qsizetype partEnd(qsizetype part) const
    {
        return std::min(qsizetype(m_snapshot->cards.size()), (part + 1) * cardsPerPart);
    }
    // A made part's texts and entries, wherever they are kept: in the part, or once it has
    // been joined, in the joined text. Empty until the part is made. Only to be asked while a
    // ForegroundScan lives: a part's own copy is let go only when no scan is running.
    struct MadePart
    {
        const char *text = nullptr;
        const SearchIndex::Slot *entries = nullptr;
        explicit operator bool() const { return entries != nullptr; }
    };
    MadePart madePart(qsizetype part) const;
    // Lets the caller make the part itself (a search that needs it now): true once, for the
    // first to ask, a worker or a caller; the caller then hands it in through publishPart().
    bool claimPart(qsizetype part) { return !m_claimed[size_t(part)].exchange(true, std::memory_order_acq_rel); }
    void publishPart(qsizetype part, SearchIndex::Part made);
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    // Blocks until every part is made.
    void wait();
    // Once finished: hands the parts over, joined into one, and lets the worker free the
    // snapshot's copies.
    std::vector<SearchIndex::Part> takeParts();
    // Lets tests meet a build halfway: workers make no part from this number on until it is
    // raised again. Unlimited by default.
    static void limitPartsForTesting(qsizetype parts);
    // The same for the joining: no part from this number on is joined until it is raised.
    // partsJoinedForTesting() counts the parts that any build has joined and let go of.
    static void limitJoinsForTesting(qsizetype parts);
    static qsizetype partsJoinedForTesting();

private:
    void run(unsigned threads);

    std::shared_ptr<SearchIndex::Snapshot> m_snapshot;
    std::function<void()> m_whenFinished;
    std::vector<SearchIndex::Part> m_parts;
    std::unique_ptr<std::atomic<bool>[]> m_made;
    std::unique_ptr<std::atomic<bool>[]> m_claimed;
    SearchIndex::Part m_joined; // the parts in one, joined on the worker once all are made
    // Of each part, whether it is in m_joined (its own copy then goes), and where its entries
    // begin there.
    std::unique_ptr<std::atomic<bool>[]> m_joinedPart;
    std::vector<size_t> m_joinedEntriesAt;
    std::atomic<qsizetype> m_next{0};
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_taken = false;
    std::thread m_worker;
};

} // namespace registers
