// The property-list reader: any bytes give a value or an error, never a crash or a hang.
#include "model/plistxml.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto result =
        registers::PlistXml::read(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (result.ok() == result.value.isNone())
        __builtin_trap(); // a value exactly when there is no error
    return 0;
}
