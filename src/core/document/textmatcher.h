#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace registers {

// ASCII fast paths shared by the matcher and the search index.
inline bool isAsciiText(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

inline bool isAsciiBytes(QByteArrayView bytes)
{
    for (char c : bytes) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

inline char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

// The containment test of the filter and of the synchronization texts: a word is found in a
// text when it occurs there as a contiguous piece, ignoring letter case (folded fully, so that
// "strasse" finds "Straße") but not accents, and canonically equivalent spellings (a
// precomposed letter and its decomposed form) match. A match must cover whole characters: "e"
// is not found in "é", however that is encoded.
class TextMatcher
{
public:
    explicit TextMatcher(const QString &word);

    // The empty word is found nowhere.
    bool isFoundIn(QStringView text) const;
    // The same test on a text given in UTF-8, as values keep their texts.
    bool isFoundInUtf8(QByteArrayView text) const;
    static bool contains(QStringView text, const QString &word) { return TextMatcher(word).isFoundIn(text); }

    // Canonical caseless form: decomposed, fully case-folded, decomposed again. For ASCII
    // texts this is plain lower case.
    static QString fold(QStringView text);

    const QString &word() const { return m_word; }
    const QString &foldedWord() const { return m_folded; }
    bool foldedWordIsAscii() const { return m_foldedIsAscii; }
    const QByteArray &foldedUtf8() const { return m_foldedUtf8; }

    // The same test on texts folded beforehand, as UTF-8: an ASCII text in lower case, or the
    // fold() of any text. Texts may be joined with a zero byte between them; the word is then
    // looked up in each of them.
    bool isFoundInFoldedUtf8(QByteArrayView foldedText) const;
    // The same on a folded text in 16-bit units.
    bool isFoundInFolded(QStringView foldedText) const;

private:
    QString m_word;
    QString m_folded;
    bool m_foldedIsAscii = true;
    QByteArray m_foldedUtf8;
};

} // namespace registers
