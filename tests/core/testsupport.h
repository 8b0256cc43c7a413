#pragma once

#include "model/log.h"

#include <QString>
#include <QStringList>

namespace registers::test {

// Collects the developer log lines written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        m_previous = setLogSink([this](const QString &line) { lines.append(line); });
    }
    ~LogCapture() { setLogSink(std::move(m_previous)); }
    QStringList lines;

private:
    LogSink m_previous;
};

} // namespace registers::test
