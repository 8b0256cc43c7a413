/*
 * Overwrites secrets before their memory is let go and keeps the process non-dumpable while a
 * guard object lives. The optional overloads go through the string and byte array ones, which end
 * in the raw one. The guards share one count under a mutex, so just the first holder and the last
 * touch the process flag.
 */
#include "secretmemory.h"

#include <openssl/crypto.h>

#include <mutex>

#include <sys/prctl.h>

namespace registers {

namespace {
std::mutex holdersMutex;
int holders = 0;
bool wasDumpable = false;

void hold()
{
    const std::lock_guard lock(holdersMutex);
    // A later holder would read back the 0 set here, and the state from before would be lost.
    if (holders++ == 0) {
        wasDumpable = ::prctl(PR_GET_DUMPABLE) == 1;
        if (wasDumpable)
            ::prctl(PR_SET_DUMPABLE, 0);
    }
}

void release()
{
    const std::lock_guard lock(holdersMutex);
    if (--holders == 0 && wasDumpable)
        ::prctl(PR_SET_DUMPABLE, 1);
}
} // namespace

void SecretMemory::wipe(void *data, size_t size)
{
    if (data && size)
        OPENSSL_cleanse(data, size);
}

void SecretMemory::wipe(QString &text)
{
    // data() does not copy a buffer that nothing else shares. The spare capacity goes too: a
    // shortened text leaves its old end there.
    if (!text.isEmpty() && text.isDetached())
        wipe(text.data(), size_t(text.capacity()) * sizeof(QChar));
    text = QString();
}

void SecretMemory::wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty() && bytes.isDetached())
        wipe(bytes.data(), size_t(bytes.capacity()));
    bytes = QByteArray();
}

void SecretMemory::wipe(std::optional<QString> &text)
{
    if (text)
        wipe(*text);
    text.reset();
}

void SecretMemory::wipe(std::optional<QByteArray> &bytes)
{
    if (bytes)
        wipe(*bytes);
    bytes.reset();
}

SecretMemory::NoCoreDumps::NoCoreDumps()
{
    hold();
}

// A copy is destroyed on its own, so it must count on its own.
SecretMemory::NoCoreDumps::NoCoreDumps(const NoCoreDumps &)
{
    hold();
}

SecretMemory::NoCoreDumps::~NoCoreDumps()
{
    release();
}

} // namespace registers
