#include "textmatcher.h"

#include <QTextBoundaryFinder>
#include <QVarLengthArray>

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <vector>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace registers {

namespace {

// Both sides are ASCII here, and the folded word is lower case already.
bool asciiContains(QStringView text, QStringView foldedWord)
{
    // The word must not be empty, since its first unit is read unconditionally; isFoundIn() turns
    // empty words away before calling.
    const qsizetype n = text.size();
    const qsizetype m = foldedWord.size();
    if (m > n)
        return false;
    const char16_t *t = text.utf16();
    const char16_t *w = foldedWord.utf16();
    const char16_t first = w[0];
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (asciiLower(t[i]) != first)
            continue;
        qsizetype j = 1;
        while (j < m && asciiLower(t[i + j]) == w[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool atCharacterBoundary(QStringView text, qsizetype position)
{
    if (position <= 0 || position >= text.size())
        return true;
    const QChar c = text.at(position);
    // An ASCII unit is no combining mark, so the answer comes without building a finder.
    if (c.unicode() < 0x80)
        return true;
    // A position before a low surrogate would split a surrogate pair.
    if (c.isLowSurrogate())
        return false;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    finder.setPosition(position);
    return finder.isAtBoundary();
}

// The first occurrence of a needle of m bytes. Candidates are found 16 bytes at a time by
// their first and last byte, which is what makes scanning the prepared texts fast.
const char *findBytes(const char *haystack, size_t n, const char *needle, size_t m)
{
    if (m > n)
        return nullptr;
    if (m == 1)
        return static_cast<const char *>(std::memchr(haystack, needle[0], n));
    size_t i = 0;
#ifdef __SSE2__
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[m - 1]);
    // The second load starts m - 1 bytes further on, so the bound keeps both 16-byte loads inside
    // the haystack. With m = 3 and n = 20, one block covers starts 0 to 15 and the plain loop
    // below tries 16 and 17.
    for (; i + m - 1 + 16 <= n; i += 16) {
        const __m128i blockFirst = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i));
        const __m128i blockLast = _mm_loadu_si128(reinterpret_cast<const __m128i *>(haystack + i + m - 1));
        unsigned mask = unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(blockFirst, first), _mm_cmpeq_epi8(blockLast, last))));
        while (mask) {
            const unsigned bit = unsigned(__builtin_ctz(mask));
            // First and last byte are known to match, so just the m - 2 bytes between them are
            // compared, none when m is 2. Bits are taken from the lowest up, which returns the
            // earliest hit.
            if (std::memcmp(haystack + i + bit + 1, needle + 1, m - 2) == 0)
                return haystack + i + bit;
            mask &= mask - 1;
        }
    }
#endif
    for (; i + m <= n; ++i) {
        if (haystack[i] == needle[0] && std::memcmp(haystack + i + 1, needle + 1, m - 1) == 0)
            return haystack + i;
    }
    return nullptr;
}

// Full case folding, as ICU does it: "ß" becomes "ss" and "ﬁ" becomes "fi", which the simple
// folding of QString keeps as they are.
QString foldCaseFully(const QString &text)
{
    // A character folds to at most three units.
    if (text.size() > std::numeric_limits<int32_t>::max() / 3)
        return text.toCaseFolded();
    const auto *source = reinterpret_cast<const UChar *>(text.utf16());
    const auto sourceLength = int32_t(text.size());
    // Room for some growth, 14 units for a text of 8. If that is too little, ICU reports the
    // length it needs and the second call uses exactly that.
    QString folded(text.size() + text.size() / 4 + 4, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()), source,
                                   sourceLength, U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        folded.resize(length);
        status = U_ZERO_ERROR;
        length = u_strFoldCase(reinterpret_cast<UChar *>(folded.data()), int32_t(folded.size()), source, sourceLength,
                               U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status))
        return text.toCaseFolded();
    folded.resize(length);
    return folded;
}

// fold() of each 16-bit character, worked out once: a character that neither decomposes nor
// changes in case folding folds to itself. fold() of a text has, where its ASCII letters
// stand, the same ASCII letters in the same rows as the folds of its characters one by one
// (decomposing and folding go character by character, and reordering moves only combining
// marks, never across a letter), which is what makes this a quick test of an ASCII word.
class CharacterFolds
{
public:
    CharacterFolds()
    {
        m_at.resize(0x10000, 0);
        for (UChar32 c = 0x80; c <= 0xFFFF; ++c) {
            if (U16_IS_SURROGATE(c))
                continue;
            const bool decomposes = u_getIntPropertyValue(c, UCHAR_DECOMPOSITION_TYPE) == U_DT_CANONICAL;
            if (!decomposes && !u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED))
                continue;
            const QString folded = TextMatcher::fold(QString(QChar(char16_t(c))));
            if (folded.size() == 1 && folded.at(0).unicode() == c)
                continue;
            // Longer folds than a length field holds do not occur; such a character would
            // make the quick test give up.
            m_at[size_t(c)] = folded.size() < lengthLimit
                ? quint32(m_units.size() << lengthBits) | quint32(folded.size())
                : quint32(lengthLimit);
            m_units.append(folded);
        }
    }

    // Appends the fold of each character of the text to `out`: false for a text that has
    // characters outside the 16-bit range.
    bool foldEach(QStringView text, QVarLengthArray<char16_t, 256> &out) const
    {
        for (const QChar ch : text) {
            const char16_t u = ch.unicode();
            if (u < 0x80) {
                out.append(asciiLower(u));
                continue;
            }
            if (QChar::isSurrogate(u) || !appendFold(u, out))
                return false;
        }
        return true;
    }

    // The same for a text in UTF-8: false also for bytes that are not UTF-8.
    bool foldEachUtf8(QByteArrayView text, QVarLengthArray<char16_t, 256> &out) const
    {
        const auto *p = reinterpret_cast<const uchar *>(text.data());
        const uchar *const end = p + text.size();
        while (p < end) {
            const uchar b = *p;
            char16_t u;
            if (b < 0x80) {
                out.append(asciiLower(b));
                ++p;
                continue;
            }
            if (b >= 0xC2 && b < 0xE0 && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                u = char16_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
                p += 2;
            } else if (b >= 0xE0 && b < 0xF0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
                u = char16_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
                if (u < 0x800 || QChar::isSurrogate(u))
                    return false;
                p += 3;
            } else {
                return false; // beyond 16 bits, or not UTF-8
            }
            if (!appendFold(u, out))
                return false;
        }
        return true;
    }

private:
    bool appendFold(char16_t u, QVarLengthArray<char16_t, 256> &out) const
    {
        const quint32 at = m_at[u];
        if (at == 0) {
            out.append(u);
            return true;
        }
        if (at == lengthLimit)
            return false;
        out.append(reinterpret_cast<const char16_t *>(m_units.constData()) + (at >> lengthBits),
                   qsizetype(at & (lengthLimit - 1)));
        return true;
    }

    static constexpr int lengthBits = 5;
    static constexpr quint32 lengthLimit = quint32(1) << lengthBits;
    std::vector<quint32> m_at; // offset in m_units, then length; 0 for a character that stays
    QString m_units;
};

const CharacterFolds &characterFolds()
{
    static const CharacterFolds folds;
    return folds;
}

} // namespace

TextMatcher::TextMatcher(const QString &word)
    : m_word(word)
    , m_folded(fold(word))
    , m_foldedIsAscii(isAsciiText(m_folded))
{
    m_foldedUtf8 = m_folded.toUtf8();
}

bool TextMatcher::isFoundInFoldedUtf8(QByteArrayView text) const
{
    const qsizetype m = m_foldedUtf8.size();
    if (m == 0)
        return false;
    const char *const base = text.data();
    const qsizetype n = text.size();
    // A hit that starts with an ASCII byte and is followed by one, or by the separator or the end,
    // needs no further test. Looking for "e" in a decomposed "é" (65 CC 81) hits at the first
    // byte, but CC follows, so the piece is decoded and the hit rejected because its end lies
    // before the accent.
    const bool startsAscii = uchar(m_foldedUtf8.at(0)) < 0x80;
    for (qsizetype from = 0; from + m <= n;) {
        const char *hit = findBytes(base + from, size_t(n - from), m_foldedUtf8.constData(), size_t(m));
        if (!hit)
            return false;
        const qsizetype at = hit - base;
        const bool endsAscii = at + m == n || uchar(base[at + m]) < 0x80;
        if (startsAscii && endsAscii)
            return true;
        // Next to other letters than ASCII: decide on the text itself, between its separators.
        qsizetype begin = at;
        while (begin > 0 && base[begin - 1] != '\0')
            --begin;
        qsizetype end = at + m;
        while (end < n && base[end] != '\0')
            ++end;
        const QString piece = QString::fromUtf8(base + begin, end - begin);
        // The boundary test counts UTF-16 units, so the byte offsets are converted by decoding
        // what lies before the hit and the hit itself.
        const qsizetype start16 = QString::fromUtf8(base + begin, at - begin).size();
        const qsizetype length16 = QString::fromUtf8(base + at, m).size();
        if (atCharacterBoundary(piece, start16) && atCharacterBoundary(piece, start16 + length16))
            return true;
        // One byte further, not m, so that an overlapping occurrence is still tried after a
        // rejected one.
        from = at + 1;
    }
    return false;
}

bool TextMatcher::isFoundInFolded(QStringView folded) const
{
    if (m_folded.isEmpty())
        return false;
    const QChar first = m_folded.at(0);
    const qsizetype m = m_folded.size();
    const QStringView rest = QStringView(m_folded).mid(1);
    // Hits come in rising order, so the first one too close to the end for the whole word ends the
    // search.
    for (qsizetype at = folded.indexOf(first); at >= 0 && at + m <= folded.size(); at = folded.indexOf(first, at + 1)) {
        if (folded.mid(at + 1, m - 1) == rest && atCharacterBoundary(folded, at) && atCharacterBoundary(folded, at + m))
            return true;
    }
    return false;
}

QString TextMatcher::fold(QStringView text)
{
    if (isAsciiText(text))
        return text.toString().toLower();
    // Decomposing first lets a precomposed letter fold as its base letter plus marks; the second
    // pass restores the decomposed form where folding broke it.
    return foldCaseFully(text.toString().normalized(QString::NormalizationForm_D))
        .normalized(QString::NormalizationForm_D);
}

bool TextMatcher::isFoundInUtf8(QByteArrayView text) const
{
    if (m_folded.isEmpty())
        return false;
    const auto *bytes = reinterpret_cast<const uchar *>(text.data());
    const qsizetype n = text.size();
    if (m_foldedIsAscii) {
        // One pass: the word among the text's own letters, and whether any byte is not ASCII.
        // A match followed by ASCII (or the end) is found whatever else the text holds: its
        // letters fold to themselves, and it begins and ends between characters.
        const qsizetype m = m_foldedUtf8.size();
        const auto *word = reinterpret_cast<const uchar *>(m_foldedUtf8.constData());
        bool ascii = true;
        for (qsizetype i = 0; i < n; ++i) {
            const uchar b = bytes[i];
            if (b >= 0x80) {
                ascii = false;
                continue;
            }
            if (asciiLower(b) != word[0] || i + m > n)
                continue;
            qsizetype j = 1;
            while (j < m && asciiLower(bytes[i + j]) == word[j])
                ++j;
            if (j == m) {
                if (i + m == n || bytes[i + m] < 0x80)
                    return true;
                ascii = false; // a mark may follow: the whole test decides
            }
        }
        if (ascii)
            return false;
        QVarLengthArray<char16_t, 256> quick;
        if (characterFolds().foldEachUtf8(text, quick)
            && !asciiContains(QStringView(quick.data(), quick.size()), m_folded))
            return false;
    } else if (isAsciiBytes(text)) {
        return false; // a word that folds to more than ASCII is in no ASCII text
    }
    return isFoundInFolded(fold(QString::fromUtf8(text)));
}

bool TextMatcher::isFoundIn(QStringView text) const
{
    if (m_folded.isEmpty())
        return false;
    if (isAsciiText(text))
        return m_foldedIsAscii && asciiContains(text, m_folded);
    // Folding the whole text is what costs: an ASCII word that is not in the folds of its
    // characters one by one is not in the text's fold either.
    if (m_foldedIsAscii) {
        QVarLengthArray<char16_t, 256> quick;
        if (characterFolds().foldEach(text, quick) && !asciiContains(QStringView(quick.data(), quick.size()), m_folded))
            return false;
    }
    return isFoundInFolded(fold(text));
}

} // namespace registers
