#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace registers {

// The cost of one key derivation. Files state theirs; a file's parameters are bounded before
// anything is allocated for them. New files get 128 MiB and 4 passes: about a third of a second
// on a current core, paid once per open or save, and by an attacker for every guess.
struct SealCost
{
    quint64 memoryBytes = 128ull * 1024 * 1024;
    quint32 passes = 4;
};

// The strong protection of a card list: a 256-bit key made from the password with Argon2id
// (a random 16-byte salt; memory and passes stored beside the data) and authenticated
// encryption with XChaCha20-Poly1305, so that a wrong guess costs the attacker the full key
// derivation and any change to the stored bytes is detected instead of being read as cards.
//
// A sealed card list also carries a check: an empty message sealed with the same key under its
// own nonce, bound to the cost and salt but not to the caller's fields. When the check opens
// and the data does not, the password was right and the data (or a field bound to it) was
// changed; when the check does not open, the password is wrong (or the check, its nonce, the
// cost or the salt was changed: the cipher cannot tell those apart).
class PasswordSeal
{
public:
    static constexpr qsizetype saltLength = 16;
    static constexpr qsizetype nonceLength = 24;
    static constexpr qsizetype tagLength = 16;

    using Cost = SealCost;
    static constexpr quint64 minimumMemory = quint64(8) * 1024;
    static constexpr quint64 maximumMemory = 1024ull * 1024 * 1024;
    static constexpr quint32 maximumPasses = 16;
    // Empty when the cost is acceptable, otherwise why not.
    static QString costError(const Cost &cost);

    struct Sealed
    {
        Cost cost;
        QByteArray salt;
        QByteArray nonce;
        QByteArray checkNonce;
        QByteArray check;      // the tag of the empty message
        QByteArray cipherText; // the data and its tag
    };

    // Seals the plain bytes with a fresh salt and fresh nonces. `associated` is bound to the
    // result without being encrypted (the caller passes the other stored fields, so that a
    // change of any of them is detected too). Nothing when the key cannot be made (for example
    // the memory of the key derivation cannot be had).
    static std::optional<Sealed> seal(QByteArrayView plain, const QString &password, QByteArrayView associated,
                                      const Cost &cost = Cost());

    enum class OpenError { None, BadParameters, WrongPassword, Damaged, OutOfMemory };
    struct Opened
    {
        OpenError error = OpenError::None;
        QByteArray plain; // set when error is None
    };
    // Opens what seal() made, with the same associated bytes.
    static Opened open(const Sealed &sealed, const QString &password, QByteArrayView associated);

    // The bytes that bind the cost and salt to the data: put in front of the caller's own
    // associated bytes by seal() and open().
    static QByteArray boundParameters(const Sealed &sealed);
};

} // namespace registers
