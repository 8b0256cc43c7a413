/*
 * Compares texts and builds sort keys with an ICU collator, or with case-folded code units when
 * ICU cannot open the locale. Both paths test the same m_collator pointer, so comparisons and keys
 * from one object follow the same ordering. Each object owns its collator and closes it once.
 */
#include "views/textcollator.h"

#include <QString>

#include <unicode/ucol.h>

namespace registers {

TextCollator::TextCollator(const QLocale &locale)
    : m_locale(locale)
{
    open();
}

// Opens a collator of its own; sharing the pointer would close it twice.
TextCollator::TextCollator(const TextCollator &other)
    : m_locale(other.m_locale)
{
    open();
}

TextCollator &TextCollator::operator=(const TextCollator &other)
{
    if (this != &other) {
        if (m_collator)
            ucol_close(m_collator);
        m_collator = nullptr;
        m_locale = other.m_locale;
        open();
    }
    return *this;
}

TextCollator::~TextCollator()
{
    if (m_collator)
        ucol_close(m_collator);
}

// Overwrites m_collator without closing it, so a caller must have released the old one first.
void TextCollator::open()
{
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray name = m_locale.bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
    m_collator = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) {
        if (m_collator)
            ucol_close(m_collator);
        m_collator = nullptr;
        return;
    }
    // Secondary strength: letter case is ignored, accents count.
    ucol_setStrength(m_collator, UCOL_SECONDARY);
}

namespace {

void appendFolded(QStringView text, std::string &out)
{
    // Big-endian UTF-16 of the case-folded text, shifted up by one so that no byte is zero.
    const QString folded = text.toString().toCaseFolded();
    for (QChar c : folded) {
        // Adding one gives 1 to 0x10000, split into 8, 7 and 2 bits, each raised by one. For "a"
        // (0x61) u is 98, giving bytes 0x01, 0x19, 0x03. The fixed three bytes per unit keep
        // bytewise order equal to unit order.
        const unsigned u = c.unicode() + 1u;
        out += char(0x01 + (u >> 9));
        out += char(0x01 + ((u >> 2) & 0x7f));
        out += char(0x01 + (u & 0x3));
    }
}

} // namespace

int TextCollator::compare(QStringView a, QStringView b) const
{
    if (m_collator) {
        const UCollationResult r =
            ucol_strcoll(m_collator, reinterpret_cast<const UChar *>(a.utf16()), int32_t(a.size()),
                         reinterpret_cast<const UChar *>(b.utf16()), int32_t(b.size()));
        return r == UCOL_LESS ? -1 : r == UCOL_GREATER ? 1 : 0;
    }
    std::string ka, kb;
    appendFolded(a, ka);
    appendFolded(b, kb);
    const int r = ka.compare(kb);
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

void TextCollator::appendSortKey(QStringView text, std::string &out) const
{
    if (!m_collator) {
        appendFolded(text, out);
        return;
    }
    uint8_t stack[256];
    const UChar *s = reinterpret_cast<const UChar *>(text.utf16());
    const int32_t len = int32_t(text.size());
    int32_t n = ucol_getSortKey(m_collator, s, len, stack, int32_t(sizeof stack));
    // ICU returns the full length needed, counting the closing zero, even when the buffer is too
    // small. Up to 256 bytes the key is complete and loses only that zero; a longer one is made
    // again at its exact size.
    if (n <= int32_t(sizeof stack)) {
        out.append(reinterpret_cast<const char *>(stack), size_t(n > 0 ? n - 1 : 0));
        return;
    }
    std::string big(size_t(n), '\0');
    n = ucol_getSortKey(m_collator, s, len, reinterpret_cast<uint8_t *>(big.data()), n);
    out.append(big.data(), size_t(n > 0 ? n - 1 : 0));
}

} // namespace registers
