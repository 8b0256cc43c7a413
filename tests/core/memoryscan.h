#pragma once

// Looks for a secret in the writable memory of the test process itself, through /proc/self/mem,
// the way a crash core or a reader of the process's memory would find it. The test keeps the
// secrets it looks for masked, so that the needles are no copies of what is searched for; the
// few unmasked copies the test hands to the code under test are cleared by the test itself.

#include <QRandomGenerator>
#include <QString>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace registers::test {

// Bytes stored XOR a constant: they can sit anywhere in memory without matching themselves.
struct MaskedBytes
{
    static constexpr unsigned char mask = 0xA5;
    std::vector<unsigned char> masked;

    // For texts that are no secret, such as a control that must be found.
    static MaskedBytes of(const QByteArray &bytes)
    {
        MaskedBytes out;
        for (const char c : bytes)
            out.masked.push_back(static_cast<unsigned char>(static_cast<unsigned char>(c) ^ mask));
        return out;
    }
};

// A password made at run time (so that no copy lies in the program file), kept masked.
class MaskedPassword
{
public:
    // Letters and digits, with one character beyond Latin-1 so that UTF-8 and UTF-16 differ
    // from any single-byte form.
    explicit MaskedPassword(int length = 24)
    {
        static const char16_t alphabet[] = u"abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
        for (int i = 0; i < length; ++i) {
            char16_t c = alphabet[QRandomGenerator::global()->bounded(int(std::size(alphabet) - 1))];
            if (i == length / 2)
                c = u'\u20AC'; // euro sign: three bytes in UTF-8
            m_units.push_back(char16_t(c ^ unitMask));
        }
    }

    size_t length() const { return m_units.size(); }

    // A fresh, unshared copy in clear; the caller clears it with burn() when done.
    QString reveal() const
    {
        QString text(qsizetype(m_units.size()), Qt::Uninitialized);
        for (size_t i = 0; i < m_units.size(); ++i)
            text[qsizetype(i)] = QChar(char16_t(m_units[i] ^ unitMask));
        return text;
    }

    // The first `units` characters (all by default) as UTF-16 bytes.
    MaskedBytes utf16(size_t units = size_t(-1)) const
    {
        MaskedBytes out;
        for (char16_t u : std::vector<char16_t>(m_units.begin(), m_units.begin() + std::min(units, m_units.size()))) {
            const char16_t c = char16_t(u ^ unitMask);
            out.masked.push_back(static_cast<unsigned char>((c & 0xFF) ^ MaskedBytes::mask));
            out.masked.push_back(static_cast<unsigned char>((c >> 8) ^ MaskedBytes::mask));
        }
        return out;
    }

    MaskedBytes utf8() const
    {
        MaskedBytes out;
        forEachUtf8Byte(
            [&](unsigned char b) { out.masked.push_back(static_cast<unsigned char>(b ^ MaskedBytes::mask)); });
        return out;
    }

    // The MD5 digest of the UTF-8 bytes: the key the file's protection is made with.
    MaskedBytes md5Key() const
    {
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        forEachUtf8Byte([&](unsigned char b) { EVP_DigestUpdate(ctx, &b, 1); });
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx, digest, &length);
        EVP_MD_CTX_free(ctx);
        MaskedBytes out;
        for (unsigned int i = 0; i < length; ++i)
            out.masked.push_back(static_cast<unsigned char>(digest[i] ^ MaskedBytes::mask));
        OPENSSL_cleanse(digest, sizeof digest);
        return out;
    }

private:
    static constexpr char16_t unitMask = 0x5A5A;
    std::vector<char16_t> m_units;

    template<typename F>
    void forEachUtf8Byte(F &&f) const
    {
        // Only characters of the basic plane are made above, so no surrogates.
        for (char16_t u : m_units) {
            const unsigned c = unsigned(char16_t(u ^ unitMask));
            if (c < 0x80) {
                f(static_cast<unsigned char>(c));
            } else if (c < 0x800) {
                f(static_cast<unsigned char>(0xC0 | (c >> 6)));
                f(static_cast<unsigned char>(0x80 | (c & 0x3F)));
            } else {
                f(static_cast<unsigned char>(0xE0 | (c >> 12)));
                f(static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F)));
                f(static_cast<unsigned char>(0x80 | (c & 0x3F)));
            }
        }
    }
};

// Overwrites the test's own clear copy of a secret before it is released.
inline void burn(QString &text)
{
    if (!text.isEmpty() && text.isDetached())
        OPENSSL_cleanse(text.data(), size_t(text.size()) * sizeof(QChar));
    text = QString();
}

// The places in the writable mappings of a process (this one for 0, or a stopped child that
// this process traces) that hold the needle; -1 when its memory cannot be read. Mappings larger
// than 64 GiB are skipped: only the address sanitizer's shadow is that large, and it holds no
// data.
inline int countInMemory(const MaskedBytes &needle, pid_t pid = 0)
{
    const size_t n = needle.masked.size();
    if (n == 0)
        return -1;
    const unsigned char first = static_cast<unsigned char>(needle.masked[0] ^ MaskedBytes::mask);

    const std::string proc = pid == 0 ? std::string("/proc/self") : "/proc/" + std::to_string(pid);
    std::string maps;
    {
        FILE *f = std::fopen((proc + "/maps").c_str(), "re");
        if (!f)
            return -1;
        char line[4096];
        while (std::fgets(line, sizeof line, f))
            maps += line;
        std::fclose(f);
    }
    const int mem = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0)
        return -1;

    // The scan buffer lies outside the heap; it is emptied before every read, so that reading
    // its own pages finds nothing of the previous chunk.
    constexpr size_t chunk = 1 << 20;
    const size_t bufferSize = chunk + n;
    void *mapped = ::mmap(nullptr, bufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        ::close(mem);
        return -1;
    }
    auto *buffer = static_cast<unsigned char *>(mapped);

    int found = 0;
    size_t scanned = 0;
    size_t pos = 0;
    while (pos < maps.size()) {
        const size_t end = maps.find('\n', pos);
        const std::string line = maps.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end == std::string::npos ? maps.size() : end + 1;
        unsigned long long from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &from, &to, perms) != 3)
            continue;
        if (perms[0] != 'r' || perms[1] != 'w' || line.find("[vvar") != std::string::npos
            || line.find("[vsyscall]") != std::string::npos || to - from > (64ull << 30))
            continue;
        for (unsigned long long at = from; at < to; at += chunk) {
            const size_t want = size_t(std::min<unsigned long long>(to - at, chunk + n - 1));
            std::memset(buffer, 0, bufferSize);
            const ssize_t got = ::pread(mem, buffer, want, off_t(at));
            if (got <= 0)
                continue;
            scanned += size_t(got);
            const size_t limit = size_t(got) >= n ? size_t(got) - n + 1 : 0;
            for (size_t i = 0; i < limit && i < chunk; ++i) {
                const void *hit = std::memchr(buffer + i, first, std::min(limit, chunk) - i);
                if (!hit)
                    break;
                i = size_t(static_cast<const unsigned char *>(hit) - buffer);
                size_t k = 1;
                while (k < n && (buffer[i + k] ^ MaskedBytes::mask) == needle.masked[k])
                    ++k;
                if (k == n) {
                    const unsigned long long address = at + i;
                    const auto bufferStart = reinterpret_cast<unsigned long long>(buffer);
                    if (pid != 0 || address < bufferStart || address >= bufferStart + bufferSize)
                        ++found;
                }
            }
        }
    }
    ::munmap(mapped, bufferSize);
    ::close(mem);
    return scanned > 0 ? found : -1;
}

} // namespace registers::test
