#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace registers {

// Turns a password into a 128-bit key and encrypts blocks of bytes with it (AES-128, ECB),
// inside a container: version byte 1, the plaintext length as 4 bytes big-endian, then the
// cipher blocks with the last one zero-padded.
class KZSimpleEncryption
{
public:
    // MD5 of the text's UTF-8 bytes; nullopt for nullopt.
    static std::optional<QByteArray> keyFromString(const std::optional<QString> &text);
    // A unit for 16 bytes of key; nullptr for any other length. nullopt asks for a random key,
    // and gives nullptr when the random source cannot deliver 16 bytes.
    static std::unique_ptr<KZSimpleEncryption> encryptionUnitWithKey(const std::optional<QByteArray> &key);

    QByteArray encrypt(const QByteArray &plain) const;
    // nullopt when the bytes are not an acceptable container.
    std::optional<QByteArray> decrypt(const QByteArray &container) const;

    const QByteArray &key() const { return m_key; }
    ~KZSimpleEncryption();

private:
    KZSimpleEncryption() = default;
    QByteArray m_key;
};

} // namespace registers
