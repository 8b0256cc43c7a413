#include "cardfilter.h"

#include <QSet>

namespace registers {

CardFilter::CardFilter(const QStringList &searchKeys, const QStringList &words, const std::optional<QString> &syncKey,
                       const std::optional<QStringList> &syncStrings, SearchIndex *index)
    : m_index(index)
{
    QSet<QString> seen;
    for (const QString &key : searchKeys) {
        if (!seen.contains(key)) {
            seen.insert(key);
            m_keys.append(key);
        }
    }
    bool separatorInWord = false;
    for (const QString &word : words) {
        m_words.emplace_back(word);
        const QByteArrayView folded = m_words.back().foldedUtf8();
        m_numberWords.push_back(index && SearchIndex::mayBeInNumberText(folded)
                                    ? std::make_unique<SearchIndex::NumberWord>(folded)
                                    : nullptr);
        separatorInWord = separatorInWord || word.contains(QChar(0));
    }
    m_syncActive = syncKey && !syncKey->isEmpty() && syncStrings && !syncStrings->isEmpty();
    if (m_syncActive) {
        m_syncKey = *syncKey;
        for (const QString &text : *syncStrings)
            m_syncTexts.emplace_back(text);
    }
    // The index joins texts with U+0000; a word holding one could match across two texts.
    m_useIndex = m_index && !m_words.empty() && !separatorInWord;
}

QString CardFilter::textOf(const PlistValue &value)
{
    return m_index ? m_index->textOf(value) : RegisterCard::stringForValue(value);
}

bool CardFilter::passesWords(const PlistDict &properties)
{
    std::vector<QString> texts;
    texts.reserve(size_t(m_keys.size()));
    for (const QString &key : m_keys) {
        if (const PlistValue *value = properties.find(key))
            texts.push_back(textOf(*value));
    }
    for (const TextMatcher &word : m_words) {
        bool found = false;
        for (const QString &text : texts) {
            if (word.isFoundIn(text)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

bool CardFilter::wordsPass(const SearchIndex::Entry &entry, std::optional<SearchIndex::NumberTexts> &numbers) const
{
    if (entry.emptyCard)
        return true;
    for (size_t w = 0; w < m_words.size(); ++w) {
        const TextMatcher &word = m_words[w];
        if (word.isFoundInFoldedUtf8(entry.text))
            continue;
        if (!entry.numbers || !m_numberWords[w])
            return false;
        if (!numbers)
            numbers.emplace();
        if (!numbers->contain(entry.numbers, *m_numberWords[w]))
            return false;
    }
    return true;
}

bool CardFilter::wordsPass(const PlistDict &properties, std::vector<qsizetype> &hints, DateTexts &dates) const
{
    if (m_words.empty() || properties.isEmpty())
        return true;
    if (hints.size() != size_t(m_keys.size()))
        hints.assign(size_t(m_keys.size()), 0);
    QString texts[8];
    std::vector<QString> more;
    qsizetype count = 0;
    for (qsizetype k = 0; k < m_keys.size(); ++k) {
        if (const PlistValue *value = SearchIndex::lookUp(properties, m_keys.at(k), hints[size_t(k)])) {
            QString text = SearchIndex::textOf(*value, dates);
            if (count < 8)
                texts[count] = std::move(text);
            else
                more.push_back(std::move(text));
            ++count;
        }
    }
    for (const TextMatcher &word : m_words) {
        bool found = false;
        for (qsizetype i = 0; i < count && !found; ++i)
            found = word.isFoundIn(i < 8 ? texts[i] : more[size_t(i - 8)]);
        if (!found)
            return false;
    }
    return true;
}

bool CardFilter::passesSync(const RegisterCard &card) const
{
    const QString text = card.stringForKey(m_syncKey);
    if (text.isNull())
        return false;
    if (isAsciiText(text)) {
        for (const TextMatcher &matcher : m_syncTexts) {
            if (matcher.isFoundIn(text))
                return true;
        }
        return false;
    }
    // Folding costs more than the lookups: fold the card's text once for all the texts.
    const QString folded = TextMatcher::fold(text);
    for (const TextMatcher &matcher : m_syncTexts) {
        if (matcher.isFoundInFolded(folded))
            return true;
    }
    return false;
}

bool CardFilter::passes(const CardPtr &card)
{
    if (!m_words.empty()) {
        const PlistDict *properties = card->propertyList();
        // An empty card stays visible under any words.
        if (properties && !properties->isEmpty() && !passesWords(*properties))
            return false;
    }
    return !m_syncActive || passesSync(*card);
}

} // namespace registers
