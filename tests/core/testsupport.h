#pragma once

#include "model/log.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable texts in test failure messages (found by GoogleTest through argument lookup).
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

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

// Runs a program that nobody here wrote (bzip2, openssl) with bytes on its standard input.
struct ToolResult
{
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult runTool(const QString &program, const QStringList &arguments, const QByteArray &input = {})
{
    ToolResult r;
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return r;
    r.started = true;
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace registers::test
