#pragma once

#include <QString>

#include <functional>

namespace registers {

// Developer log: one line per call, no levels. Tests install a sink to see the lines.
void logLine(const QString &line);
using LogSink = std::function<void(const QString &)>;
// Installs a sink (nullptr restores standard error) and answers the previous one.
LogSink setLogSink(LogSink sink);

} // namespace registers
