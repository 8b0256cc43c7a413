/*
 * Turns text into an AES key and runs byte arrays through a cipher unit built on two OpenSSL
 * contexts, one per direction. The factory takes a given key or draws a random one, makes both
 * schedules and hands out a unit only if both exist. Encryption writes a five-byte header and then
 * whole blocks; decryption checks that header against the container's size before touching the
 * blocks.
 */
#include "blockencryption.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

namespace registers {

namespace {

constexpr int blockSize = 16;
constexpr qsizetype headerSize = 5;
constexpr char containerVersion = 1;

// Reads until the buffer is full, because one read may deliver fewer bytes than asked. An
// interrupted call is repeated; end of file or another error gives false with the buffer partly
// filled.
bool readFully(int fd, unsigned char *buffer, size_t length)
{
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(fd, buffer + done, length - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

bool randomKey(unsigned char *key)
{
    const int fd = ::open("/dev/random", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        // Once the device opens, its result is final: a failed read does not fall through to
        // getrandom.
        const bool ok = readFully(fd, key, BlockEncryption::keyLength);
        ::close(fd);
        return ok;
    }
    // No device node (a minimal container): the kernel's blocking pool is the same source.
    size_t done = 0;
    while (done < size_t(BlockEncryption::keyLength)) {
        const ssize_t n = ::getrandom(key + done, BlockEncryption::keyLength - done, GRND_RANDOM);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

EVP_CIPHER_CTX *makeSchedule(const unsigned char *key, bool encrypt)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return nullptr;
    // With padding left on, OpenSSL would hold back the last block when decrypting, and the length
    // check in runBlocks would fail.
    if (EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Runs whole blocks through the schedule; no padding, so the context keeps no state between
// calls and one unit serves any number of operations.
bool runBlocks(EVP_CIPHER_CTX *ctx, const char *in, char *out, qsizetype length)
{
    // OpenSSL takes an int length, so long input goes in pieces of 2147483632 bytes, the largest
    // multiple of 16 that fits. Callers must pass a multiple of 16; a length of 0 succeeds without
    // a call.
    constexpr qsizetype step = qsizetype(INT_MAX / blockSize) * blockSize;
    while (length > 0) {
        const int n = int(std::min(length, step));
        int written = 0;
        if (EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out), &written,
                             reinterpret_cast<const unsigned char *>(in), n)
                != 1
            || written != n)
            return false;
        in += n;
        out += n;
        length -= n;
    }
    return true;
}

} // namespace

std::optional<QByteArray> BlockEncryption::keyFromString(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    // Declared before the buffers that hold secrets, so it is destroyed only after both have been
    // wiped.
    const SecretMemory::NoCoreDumps noCoreDumps;
    QByteArray utf8 = text->toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = EVP_Digest(utf8.constData(), size_t(utf8.size()), digest, &length, EVP_md5(), nullptr) == 1
        && length == unsigned(keyLength);
    // Wiped before the result is looked at, so the text's bytes are cleared on failure too.
    SecretMemory::wipe(utf8);
    std::optional<QByteArray> key;
    if (ok)
        key = QByteArray(reinterpret_cast<const char *>(digest), keyLength);
    SecretMemory::wipe(digest, sizeof digest);
    return key;
}

std::unique_ptr<BlockEncryption> BlockEncryption::encryptionUnitWithKey(const std::optional<QByteArray> &key)
{
    unsigned char bytes[keyLength];
    if (key) {
        if (key->size() != keyLength)
            return nullptr;
        std::memcpy(bytes, key->constData(), keyLength);
    } else if (!randomKey(bytes)) {
        // A failed read may already have stored part of a key here.
        SecretMemory::wipe(bytes, sizeof bytes);
        return nullptr;
    }
    std::unique_ptr<BlockEncryption> unit(new BlockEncryption);
    // A copy of our own, so that clearing it in the destructor touches no one else's bytes.
    unit->m_key = QByteArray(reinterpret_cast<const char *>(bytes), keyLength);
    unit->m_encrypt = makeSchedule(bytes, true);
    unit->m_decrypt = makeSchedule(bytes, false);
    SecretMemory::wipe(bytes, sizeof bytes);
    // Dropping the unit runs its destructor, which frees the schedule that was made, accepts the
    // null one and wipes the key.
    if (!unit->m_encrypt || !unit->m_decrypt)
        return nullptr;
    return unit;
}

BlockEncryption::~BlockEncryption()
{
    // Freeing a context also clears its key schedule.
    EVP_CIPHER_CTX_free(m_encrypt);
    EVP_CIPHER_CTX_free(m_decrypt);
    SecretMemory::wipe(m_key);
}

// An empty answer means failure, since even empty input yields the five header bytes.
QByteArray BlockEncryption::encrypt(const QByteArray &plain) const
{
    const qsizetype length = plain.size();
    // The length field has 32 bits; larger inputs cannot be put in a container.
    if (quint64(length) > 0xFFFFFFFFu)
        return QByteArray();
    // Rounds up: 20 bytes need (20 + 15) / 16 = 2 blocks, so the container has 5 + 32 = 37 bytes
    // and its length field reads 0, 0, 0, 20.
    const qsizetype blocks = (length + blockSize - 1) / blockSize;
    QByteArray out(headerSize + blocks * blockSize, Qt::Uninitialized);
    char *p = out.data();
    const quint32 l = quint32(length);
    p[0] = containerVersion;
    p[1] = char(l >> 24);
    p[2] = char(l >> 16);
    p[3] = char(l >> 8);
    p[4] = char(l);

    const qsizetype whole = length / blockSize * blockSize;
    bool ok = runBlocks(m_encrypt, plain.constData(), p + headerSize, whole);
    if (ok && whole < length) {
        // Zeroed first, so the bytes after the copied tail are the padding. It holds plaintext,
        // hence the wipe below.
        char last[blockSize] = {};
        std::memcpy(last, plain.constData() + whole, size_t(length - whole));
        ok = runBlocks(m_encrypt, last, p + headerSize + whole, blockSize);
        SecretMemory::wipe(last, sizeof last);
    }
    return ok ? out : QByteArray();
}

std::optional<QByteArray> BlockEncryption::decrypt(const QByteArray &container) const
{
    const qsizetype n = container.size();
    if (n < headerSize || (n - headerSize) % blockSize != 0)
        return std::nullopt;
    const auto *p = reinterpret_cast<const unsigned char *>(container.constData());
    if (p[0] != containerVersion)
        return std::nullopt;
    // Widened before shifting, as a top byte of 128 or more would overflow an int. The signed
    // result lets the check below work when n - 21 is negative: n = 5 accepts only length 0, and n
    // = 37 accepts 17 to 32.
    const qint64 length = qint64(quint32(p[1]) << 24 | quint32(p[2]) << 16 | quint32(p[3]) << 8 | quint32(p[4]));
    // The plaintext must need exactly the blocks that are present.
    if (!(n - 21 < length && length <= n - headerSize))
        return std::nullopt;
    // Room for the padding as well, which is decrypted with the last block and then cut off.
    QByteArray out(n - headerSize, Qt::Uninitialized);
    if (!runBlocks(m_decrypt, container.constData() + headerSize, out.data(), out.size()))
        return std::nullopt;
    out.truncate(qsizetype(length));
    return out;
}

} // namespace registers
