// The storage decoder in all three forms. The first byte picks no password, the empty password
// or a fixed one; the rest is the storage dictionary as a property list.
#include "model/plistxml.h"
#include "model/register.h"
#include "model/log.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace registers;
    static const bool quiet = [] {
        setLogSink([](const QString &) {});
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    std::optional<QString> password;
    if (data[0] % 3 == 1)
        password = QString();
    else if (data[0] % 3 == 2)
        password = QStringLiteral("secret");
    const auto parsed = PlistXml::read(QByteArrayView(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    RegisterPtr reg = Register::fromPropertyList(parsed.value, password);
    if (reg) {
        // Whatever was read can be stored again in every form.
        reg->toPropertyList(std::nullopt, false);
        if (reg->count() < 64)
            reg->toPropertyList(QStringLiteral("x"), true);
    }
    return 0;
}
