#pragma once

#include "searchindex.h"
#include "textmatcher.h"

#include "model/registercard.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace registers {

// Decides which cards are visible: every filter word must be found in one of the card's texts
// under the search keys (the column identifiers), and, while synchronization is active, the
// card's text under the synchronization key must contain one of the synchronization texts.
// Made once per recompute. With a search index the words are looked up in its prepared texts.
class CardFilter
{
public:
    CardFilter(const QStringList &searchKeys, const QStringList &words, const std::optional<QString> &syncKey,
               const std::optional<QStringList> &syncStrings, SearchIndex *index = nullptr);

    bool hasWords() const { return !m_words.empty(); }
    bool isSyncActive() const { return m_syncActive; }
    // True when neither test can hide a card.
    bool passesEverything() const { return m_words.empty() && !m_syncActive; }

    // The whole test, making the card's texts as it goes.
    bool passes(const CardPtr &card);
    // Only the filter words, on copies of a card's properties or on its prepared texts; safe on
    // several threads at once (each with its own hints and dates).
    bool wordsPass(const PlistDict &properties, std::vector<qsizetype> &hints, DateTexts &dates) const;
    // `numbers` is made when a word could be in the text of a number that the entry keeps
    // (making one looks the time zone up); a thread keeps its own for the filter's words.
    bool wordsPass(const SearchIndex::Entry &entry, std::optional<SearchIndex::NumberTexts> &numbers) const;
    bool passesSyncFilter(const RegisterCard &card) const { return !m_syncActive || passesSync(card); }
    // Whether the words can be looked up in the index's texts.
    bool usesIndex() const { return m_useIndex; }
    const QStringList &searchKeys() const { return m_keys; }

private:
    bool passesWords(const PlistDict &properties);
    bool passesSync(const RegisterCard &card) const;

    QStringList m_keys;
    std::vector<TextMatcher> m_words;
    // Of each word, null for one that cannot be in a number's text; shared by the threads.
    std::vector<std::unique_ptr<SearchIndex::NumberWord>> m_numberWords;
    // Of each word, whether it could be in the text of an integer, a boolean or a date.
    std::vector<bool> m_mayBeInNumberText;
    // Whether some word cannot be: such values then wait until a word needs their texts.
    bool m_deferNumberTexts = false;
    // For passes(), on the owner's thread.
    std::vector<qsizetype> m_hints;
    DateTexts m_dates;
    bool m_syncActive = false;
    QString m_syncKey;
    std::vector<TextMatcher> m_syncTexts;
    SearchIndex *m_index = nullptr;
    bool m_useIndex = false;
};

} // namespace registers
