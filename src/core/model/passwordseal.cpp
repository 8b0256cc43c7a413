/*
 * Seals bytes under a password and opens them again with libsodium. Both directions check the
 * cost, derive the key from password, salt and cost, and build the same associated bytes, so what
 * seal() stores is enough for open() to repeat the derivation. One key serves two messages, the
 * empty check and the data, and open() tries the check first to tell a wrong password from damage.
 * Keys and password bytes stay in short-lived guarded buffers.
 */
#include "passwordseal.h"

#include <QtEndian>

#include <sodium.h>

#include <cstring>

namespace registers {

namespace {

constexpr size_t keyLength = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
// The header gives these sizes as plain numbers and does not include sodium.h; the build stops
// here if they ever differ from the library's.
static_assert(PasswordSeal::nonceLength == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(PasswordSeal::tagLength == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(PasswordSeal::saltLength == crypto_pwhash_argon2id_SALTBYTES);

bool sodiumReady()
{
    // sodium_init() answers 0 the first time, 1 when already done and -1 on failure, hence the
    // test for >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key lives in memory that is locked, kept out of core dumps and guarded, and is cleared
// when it goes (sodium_malloc / sodium_free).
class SecretKey
{
public:
    SecretKey()
        : m_bytes(static_cast<unsigned char *>(sodium_malloc(keyLength)))
    {
    }
    ~SecretKey()
    {
        if (m_bytes)
            sodium_free(m_bytes);
    }
    // A copy would free the same block twice.
    SecretKey(const SecretKey &) = delete;
    SecretKey &operator=(const SecretKey &) = delete;
    unsigned char *data() const { return m_bytes; }
    explicit operator bool() const { return m_bytes != nullptr; }

private:
    unsigned char *m_bytes;
};

// The password's UTF-8 bytes in guarded memory too, cleared as soon as the key is made.
bool deriveKey(SecretKey &key, const QString &password, const QByteArray &salt, const PasswordSeal::Cost &cost)
{
    // crypto_pwhash takes no salt length and reads 16 bytes whatever it is given, so the size must
    // be checked here. A false key means that its guarded memory could not be had.
    if (!key || salt.size() != PasswordSeal::saltLength)
        return false;
    QByteArray utf8 = password.toUtf8();
    const size_t length = size_t(utf8.size());
    // An empty password still asks for one byte, while the derivation is told a length of 0.
    unsigned char *secret = static_cast<unsigned char *>(sodium_malloc(length ? length : 1));
    if (!secret) {
        sodium_memzero(utf8.data(), length);
        return false;
    }
    std::memcpy(secret, utf8.constData(), length);
    // toUtf8() made this buffer for us alone: clearing it in place clears the only copy.
    sodium_memzero(utf8.data(), length);
    // The same password, salt and cost give the same key again. The algorithm is fixed here and
    // not stored in Sealed, so changing it would make existing data unopenable.
    const int rc = crypto_pwhash(key.data(), keyLength, reinterpret_cast<const char *>(secret), length,
                                 reinterpret_cast<const unsigned char *>(salt.constData()), cost.passes,
                                 size_t(cost.memoryBytes), crypto_pwhash_ALG_ARGON2ID13);
    sodium_free(secret);
    return rc == 0;
}

QByteArray randomBytes(qsizetype length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    randombytes_buf(bytes.data(), size_t(length));
    return bytes;
}

QByteArray associatedBytes(const PasswordSeal::Sealed &sealed, QByteArrayView associated)
{
    QByteArray bytes = PasswordSeal::boundParameters(sealed);
    bytes.append(associated.constData(), associated.size());
    return bytes;
}

} // namespace

QString PasswordSeal::costError(const Cost &cost)
{
    // Both bounds are inclusive. open() relies on this check to refuse a stored cost before the
    // derivation allocates memory for it.
    if (cost.memoryBytes < minimumMemory || cost.memoryBytes > maximumMemory)
        return QStringLiteral("the key derivation asks for %1 bytes of memory (at most %2 are allowed)")
            .arg(cost.memoryBytes)
            .arg(maximumMemory);
    if (cost.passes < 1 || cost.passes > maximumPasses)
        return QStringLiteral("the key derivation asks for %1 passes (1 to %2 are allowed)")
            .arg(cost.passes)
            .arg(maximumPasses);
    return QString();
}

QByteArray PasswordSeal::boundParameters(const Sealed &sealed)
{
    // The layout is 16 bytes of label, 8 of memory, 4 of passes, then the salt: 44 bytes with a
    // 16-byte salt, so the caller's bytes start at a fixed place. Big-endian numbers make it the
    // same on every machine; 128 MiB is 00 00 00 00 08 00 00 00. Any change here stops existing
    // seals from opening.
    QByteArray bytes("registers-seal-1");
    char number[8];
    qToBigEndian<quint64>(sealed.cost.memoryBytes, number);
    bytes.append(number, 8);
    qToBigEndian<quint32>(sealed.cost.passes, number);
    bytes.append(number, 4);
    bytes.append(sealed.salt);
    return bytes;
}

std::optional<PasswordSeal::Sealed> PasswordSeal::seal(QByteArrayView plain, const QString &password,
                                                       QByteArrayView associated, const Cost &cost)
{
    if (!sodiumReady() || !costError(cost).isEmpty())
        return std::nullopt;
    Sealed sealed;
    // Cost and salt must be in place before the associated bytes are built below, since those are
    // read from `sealed`.
    sealed.cost = cost;
    sealed.salt = randomBytes(saltLength);
    sealed.nonce = randomBytes(nonceLength);
    // Two messages under one key need different nonces: reusing one would undo the cipher's
    // protection.
    sealed.checkNonce = randomBytes(nonceLength);
    SecretKey key;
    if (!deriveKey(key, password, sealed.salt, cost))
        return std::nullopt;
    const QByteArray ad = associatedBytes(sealed, associated);
    const auto *adBytes = reinterpret_cast<const unsigned char *>(ad.constData());
    // The check covers the key's own parameters only: a change of the caller's fields then
    // shows as damage, not as a wrong password.
    const QByteArray checkAd = boundParameters(sealed);

    // An empty message encrypts to its tag alone, so 16 bytes are enough.
    sealed.check = QByteArray(tagLength, Qt::Uninitialized);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char *>(sealed.check.data()), &written, nullptr, 0,
        reinterpret_cast<const unsigned char *>(checkAd.constData()), checkAd.size(), nullptr,
        reinterpret_cast<const unsigned char *>(sealed.checkNonce.constData()), key.data());
    // The tag follows the encrypted bytes: 100 plain bytes make 116.
    sealed.cipherText = QByteArray(plain.size() + tagLength, Qt::Uninitialized);
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char *>(sealed.cipherText.data()), &written,
        reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size()), adBytes, ad.size(), nullptr,
        reinterpret_cast<const unsigned char *>(sealed.nonce.constData()), key.data());
    sealed.cipherText.resize(qsizetype(written));
    return sealed;
}

PasswordSeal::Opened PasswordSeal::open(const Sealed &sealed, const QString &password, QByteArrayView associated)
{
    Opened opened;
    // The cipher calls take nonces without a length, so a short one would be read past its end. A
    // cipher text shorter than its tag would give a negative size for `plain` below. Checking
    // first also avoids paying for a derivation on malformed input.
    if (!costError(sealed.cost).isEmpty() || sealed.salt.size() != saltLength || sealed.nonce.size() != nonceLength
        || sealed.checkNonce.size() != nonceLength || sealed.check.size() != tagLength
        || sealed.cipherText.size() < tagLength) {
        opened.error = OpenError::BadParameters;
        return opened;
    }
    if (!sodiumReady()) {
        opened.error = OpenError::OutOfMemory;
        return opened;
    }
    SecretKey key;
    if (!deriveKey(key, password, sealed.salt, sealed.cost)) {
        opened.error = OpenError::OutOfMemory;
        return opened;
    }
    const QByteArray ad = associatedBytes(sealed, associated);
    const auto *adBytes = reinterpret_cast<const unsigned char *>(ad.constData());
    const QByteArray checkAd = boundParameters(sealed);
    unsigned long long length = 0;
    // The message is empty, so no output buffer is needed; the call only verifies the tag.
    const bool checkOpens =
        crypto_aead_xchacha20poly1305_ietf_decrypt(
            nullptr, &length, nullptr, reinterpret_cast<const unsigned char *>(sealed.check.constData()),
            size_t(sealed.check.size()), reinterpret_cast<const unsigned char *>(checkAd.constData()), checkAd.size(),
            reinterpret_cast<const unsigned char *>(sealed.checkNonce.constData()), key.data())
        == 0;
    if (!checkOpens) {
        opened.error = OpenError::WrongPassword;
        return opened;
    }
    // 116 stored bytes leave room for 100; exactly 16 are a sealed empty text, which opens to
    // empty bytes with no error.
    QByteArray plain(sealed.cipherText.size() - tagLength, Qt::Uninitialized);
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char *>(plain.data()), &length, nullptr,
            reinterpret_cast<const unsigned char *>(sealed.cipherText.constData()), size_t(sealed.cipherText.size()),
            adBytes, ad.size(), reinterpret_cast<const unsigned char *>(sealed.nonce.constData()), key.data())
        != 0) {
        // `plain` is dropped here, so the caller gets no bytes that failed verification.
        opened.error = OpenError::Damaged;
        return opened;
    }
    plain.resize(qsizetype(length));
    opened.plain = std::move(plain);
    return opened;
}

} // namespace registers
