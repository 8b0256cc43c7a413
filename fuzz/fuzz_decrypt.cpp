// The container decryption: any bytes give plaintext of the stated length or nothing.
#include "model/blockencryption.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace registers;
    static const auto unit =
        BlockEncryption::encryptionUnitWithKey(BlockEncryption::keyFromString(QStringLiteral("secret")));
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto plain = unit->decrypt(bytes);
    if (plain) {
        if (size < 5 || (size - 5) % 16 != 0)
            __builtin_trap();
        // Encrypting the plaintext again gives a container of the same length.
        if (unit->encrypt(*plain).size() != qsizetype(size))
            __builtin_trap();
    }
    return 0;
}
