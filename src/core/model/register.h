#pragma once

#include "passwordseal.h"
#include "registercard.h"

#include <optional>

namespace registers {

class Register;
using RegisterPtr = std::shared_ptr<Register>;

// The ordered card list of one document. Passwords are std::optional: nullopt is "no
// password", an empty text is the empty password.
class Register
{
public:
    Register() = default;

    // Answers nullptr when a compressed or protected card list
    // cannot be read (wrong password, damaged data); anything that is not a storage dictionary
    // gives an empty register.
    // With countOnly, a compressed or protected card list is decompressed and its cards counted
    // into *countOnly, not kept: the register answered has none (for summaries of large files).
    // *failure, when given, says why nullptr was answered.
    enum class ReadFailure { None, WrongPassword, Damaged, BadParameters, OutOfMemory, Unreadable };
    struct ReadStatus
    {
        ReadFailure failure = ReadFailure::None;
        QString message; // for the user and the tool, empty with None
    };
    static RegisterPtr fromPropertyList(const PlistValue &storage,
                                        const std::optional<QString> &password = std::nullopt,
                                        qsizetype *countOnly = nullptr, ReadStatus *status = nullptr);
    // The same for an unprotected storage dictionary the caller gives up, so that its card data
    // goes as soon as it is decompressed. When that card list would be needed again (its read
    // gave its pages back and then has to start over), answers nullptr with *bytesNeeded set
    // and nothing logged: the caller reads its source again.
    static RegisterPtr takeFromPropertyList(PlistValue &&storage, qsizetype *countOnly, ReadStatus *status,
                                            bool *bytesNeeded);

    // The two password protected forms: the strong one (Argon2id key, authenticated
    // encryption) and the compatible one that other programs read (MD5 key, AES-128).
    enum class Protection { Strong, Compatible };
    // Which protected form a storage dictionary holds; nothing when it is not protected. The
    // strong form is the one that carries a salt.
    static std::optional<Protection> protectionOf(const PlistValue &storage);
    // Why a strong storage dictionary cannot be opened whatever the password (missing or
    // mistyped fields, a cost out of bounds); empty when it may be tried.
    static QString strongFormProblem(const PlistValue &storage);
    // The value under "encryption" in the strong form.
    static QString strongSchemeName() { return QStringLiteral("Argon2id-XChaCha20-Poly1305"); }

    bool hasCardList() const { return m_hasCards; }
    const QList<CardPtr> &cards() const { return m_cards; }
    qsizetype count() const { return m_cards.size(); }
    void addCard(const CardPtr &card);
    void addCards(const QList<CardPtr> &cards);
    // Removes every occurrence of the card object.
    void removeCard(const CardPtr &card);
    // Removes every occurrence of every given card, in one pass.
    void removeCards(const QList<CardPtr> &cards);

    // The plain storage form.
    PlistValue propertyList();
    // The storage dictionary, or None when a protected form was asked for and cannot be made.
    // A password with Protection::Compatible gives the form other programs read.
    PlistValue toPropertyList(const std::optional<QString> &password, bool compression,
                              Protection protection = Protection::Compatible);

    bool wasCompressed() const { return m_wasCompressed; }
    static bool propertyListIsPasswordProtected(const PlistValue &value);

    // The array of card property lists in register order, skipping cards without one.
    PlistArray cardPropertyLists() const;

    // The compressor behind the compressed and protected forms (Bzip2Codec::compress). No real
    // card list fails to compress within its capacity, so tests put in a failing one to reach
    // the fallback. nullptr restores the default; answers the previous one.
    using Compressor = QByteArray (*)(const QByteArray &source, quint64 capacity, int *status);
    static Compressor setCompressor(Compressor compressor);
    // The key derivation cost of new strong forms (tests lower it); answers the previous one.
    // Set it before any save runs, not while one does.
    static SealCost setSealCost(const SealCost &cost);

private:
    // `consumed`, when given, is the storage itself, dropped once its card data is taken;
    // `inputReleased`, when given, lets the decompressed card list give its pages back and is
    // set when it is needed again.
    static RegisterPtr readStorage(const PlistValue &storage, PlistValue *consumed,
                                   const std::optional<QString> &password, qsizetype *countOnly, ReadStatus *status,
                                   bool *inputReleased);
    void setCardsFromArray(const PlistValue &array);
    QList<CardPtr> m_cards;
    bool m_hasCards = false;
    bool m_wasCompressed = false;
};

} // namespace registers
