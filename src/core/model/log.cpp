/*
 * Passes each line to the installed sink, or to standard error when there is none.
 */
#include "log.h"

#include <cstdio>

namespace registers {

namespace {
LogSink &sink()
{
    // Made on first use, so logging works during static initialisation too.
    static LogSink s;
    return s;
}
} // namespace

void logLine(const QString &line)
{
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray bytes = line.toUtf8();
    std::fprintf(stderr, "%s\n", bytes.constData());
}

LogSink setLogSink(LogSink s)
{
    LogSink previous = std::move(sink());
    sink() = std::move(s);
    return previous;
}

} // namespace registers
