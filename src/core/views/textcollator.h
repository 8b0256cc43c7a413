#pragma once

#include <QLocale>
#include <QStringView>

#include <string>

struct UCollator;

namespace registers {

// Case-insensitive text collation in one locale, with sort keys that order exactly as compare()
// does: comparing the keys bytewise gives the comparison of the texts. A sort prepares each key
// once instead of collating again at every comparison.
class TextCollator
{
public:
    explicit TextCollator(const QLocale &locale);
    TextCollator(const TextCollator &other);
    TextCollator &operator=(const TextCollator &other);
    ~TextCollator();

    const QLocale &locale() const { return m_locale; }

    // -1, 0 or +1.
    int compare(QStringView a, QStringView b) const;
    // Appends the key of the text to out (no terminator; keys hold no zero byte).
    void appendSortKey(QStringView text, std::string &out) const;

private:
    void open();
    QLocale m_locale;
    UCollator *m_collator = nullptr; // nullptr: ICU could not open the locale; fold case instead
};

} // namespace registers
