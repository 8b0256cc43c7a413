#pragma once

#include "model/log.h"
#include "model/register.h"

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
// The strong protected form at the smallest key derivation cost, for the life of the object:
// tests that save and open many protected card lists would otherwise wait a third of a second
// for each key.
class CheapSeal
{
public:
    CheapSeal()
        : m_previous(Register::setSealCost({PasswordSeal::minimumMemory, 1}))
    {
    }
    ~CheapSeal() { Register::setSealCost(m_previous); }
    CheapSeal(const CheapSeal &) = delete;
    CheapSeal &operator=(const CheapSeal &) = delete;

private:
    SealCost m_previous;
};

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
