// Read, write, read again: the second read gives the same value, and the writer never produces
// what the reader refuses.
#include "model/plistxml.h"

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace registers;
    const auto first = PlistXml::read(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!first.ok())
        return 0;
    QString error;
    const QByteArray written = PlistXml::write(first.value, &error);
    if (!error.isEmpty()) {
        // Only values the reader itself produced go in, so the writer must take them.
        std::fprintf(stderr, "writer refused a value the reader produced: %s\n", error.toUtf8().constData());
        __builtin_trap();
    }
    const auto second = PlistXml::read(written);
    if (!second.ok()) {
        std::fprintf(stderr, "reader refused the writer's output: %s\n", second.errorString.toUtf8().constData());
        __builtin_trap();
    }
    if (!(second.value == first.value))
        __builtin_trap();
    return 0;
}
