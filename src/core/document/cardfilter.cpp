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
        const bool mayBeInNumberText = SearchIndex::mayBeInNumberText(folded);
        m_mayBeInNumberText.push_back(mayBeInNumberText);
        m_deferNumberTexts = m_deferNumberTexts || !mayBeInNumberText;
        m_numberWords.push_back(index && mayBeInNumberText ? std::make_unique<SearchIndex::NumberWord>(folded)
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

bool CardFilter::passesWords(const PlistDict &properties)
{
    return wordsPass(properties, m_hints, m_dates);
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

namespace {

// Up to eight in place, the rest on the heap: a card rarely has more searched values.
template<typename T>
class SmallList
{
public:
    void add(T item)
    {
        if (m_count < 8)
            m_first[m_count] = std::move(item);
        else
            m_more.push_back(std::move(item));
        ++m_count;
    }
    qsizetype size() const { return m_count; }
    const T &at(qsizetype i) const { return i < 8 ? m_first[i] : m_more[size_t(i - 8)]; }

private:
    T m_first[8];
    std::vector<T> m_more;
    qsizetype m_count = 0;
};

} // namespace

bool CardFilter::wordsPass(const PlistDict &properties, std::vector<qsizetype> &hints, DateTexts &dates) const
{
    if (m_words.empty() || properties.isEmpty())
        return true;
    if (hints.size() != size_t(m_keys.size()))
        hints.assign(size_t(m_keys.size()), 0);
    // Values whose text is made only of digits and "-: +" (integers, booleans, the dates that
    // are written that way) get their texts only when a word that could be in them is looked
    // for: making a date's text costs more than looking a word up.
    SmallList<QString> texts;
    SmallList<QByteArrayView> utf8Texts; // texts as the values keep them, not decoded
    SmallList<const PlistValue *> numbers;
    for (qsizetype k = 0; k < m_keys.size(); ++k) {
        const PlistValue *value = SearchIndex::lookUp(properties, m_keys.at(k), hints[size_t(k)]);
        if (!value)
            continue;
        if (const QByteArrayView utf8 = value->textUtf8(); !utf8.isEmpty()) {
            utf8Texts.add(utf8);
            continue;
        }
        DateTexts::LocalTime local;
        if (m_deferNumberTexts
            && (value->isInteger() || value->isBoolean()
                || (value->isDate() && dates.localTime(value->toDate().secondsSinceEpoch, &local))))
            numbers.add(value);
        else
            texts.add(SearchIndex::textOf(*value, dates));
    }
    SmallList<QString> numberTexts;
    bool numberTextsMade = false;
    for (size_t w = 0; w < m_words.size(); ++w) {
        const TextMatcher &word = m_words[w];
        bool found = false;
        for (qsizetype i = 0; i < utf8Texts.size() && !found; ++i)
            found = word.isFoundInUtf8(utf8Texts.at(i));
        for (qsizetype i = 0; i < texts.size() && !found; ++i)
            found = word.isFoundIn(texts.at(i));
        if (!found && m_mayBeInNumberText[w]) {
            if (!numberTextsMade) {
                for (qsizetype i = 0; i < numbers.size(); ++i)
                    numberTexts.add(SearchIndex::textOf(*numbers.at(i), dates));
                numberTextsMade = true;
            }
            for (qsizetype i = 0; i < numberTexts.size() && !found; ++i)
                found = word.isFoundIn(numberTexts.at(i));
        }
        if (!found)
            return false;
    }
    return true;
}

bool CardFilter::passesSync(const RegisterCard &card) const
{
    const QString text = card.stringForKey(m_syncKey);
    // A null text fails without trying a matcher; an empty but non-null one goes on.
    if (text.isNull())
        return false;
    // isFoundIn() takes the text as it is, while isFoundInFolded() needs the result of fold(), so
    // the two loops must not exchange their arguments.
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
