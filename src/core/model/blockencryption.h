#pragma once

#include "secretmemory.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

struct evp_cipher_ctx_st;

namespace registers {

// Turns a password into a 128-bit key and encrypts blocks of bytes with it (AES-128, ECB),
// inside a container: version byte 1, the plaintext length as 4 bytes big-endian, then the
// cipher blocks with the last one zero-padded. The container has no integrity check: a wrong
// key decrypts to bytes of the right length that mean nothing.
class BlockEncryption
{
public:
    static constexpr qsizetype keyLength = 16;

    // MD5 of the text's UTF-8 bytes; nullopt for nullopt. The caller clears the key with
    // SecretMemory::wipe().
    static std::optional<QByteArray> keyFromString(const std::optional<QString> &text);
    // A unit for 16 bytes of key; nullptr for any other length. nullopt asks for a random key
    // from /dev/random, and gives nullptr when the random source cannot deliver 16 bytes.
    static std::unique_ptr<BlockEncryption> encryptionUnitWithKey(const std::optional<QByteArray> &key);

    QByteArray encrypt(const QByteArray &plain) const;
    // nullopt when the bytes are not an acceptable container.
    std::optional<QByteArray> decrypt(const QByteArray &container) const;

    const QByteArray &key() const { return m_key; }

    BlockEncryption(const BlockEncryption &) = delete;
    BlockEncryption &operator=(const BlockEncryption &) = delete;
    ~BlockEncryption();

private:
    BlockEncryption() = default;
    // The key and its schedules stay out of core dumps while the unit lives.
    SecretMemory::NoCoreDumps m_noCoreDumps;
    QByteArray m_key;
    // Both key schedules, made once per unit.
    evp_cipher_ctx_st *m_encrypt = nullptr;
    evp_cipher_ctx_st *m_decrypt = nullptr;
};

} // namespace registers
