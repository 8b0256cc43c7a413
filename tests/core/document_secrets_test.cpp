// A protected register leaves no trace of its password or key in the process once the document
// is closed: not the typed text (UTF-16), not its UTF-8 bytes, not the MD5 key, and not those
// of a wrong attempt made before the right one.
#include "documenttestsupport.h"
#include "memoryscan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <string>

#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

extern char **environ;

using namespace registers;
using namespace registers::test;

namespace {

struct Traces
{
    const char *what;
    MaskedBytes bytes;
};

std::vector<Traces> tracesOf(const char *name, const MaskedPassword &password)
{
    return {{name, password.utf16()}, {name, password.utf8()}, {name, password.md5Key()}};
}

void expectNoTrace(const std::vector<Traces> &traces)
{
    const char *forms[] = {"UTF-16", "UTF-8", "MD5 key"};
    for (size_t i = 0; i < traces.size(); ++i)
        EXPECT_EQ(countInMemory(traces[i].bytes), 0) << traces[i].what << ", " << forms[i % 3];
}

bool isDumpable()
{
    return ::prctl(PR_GET_DUMPABLE) == 1;
}

// Saves a small protected register; the test's clear copy of the password is burnt.
void writeProtected(const QString &path, const MaskedPassword &password,
                    Register::Protection protection = Register::Protection::Strong)
{
    RegisterDocument doc;
    fill(doc, {QStringLiteral("Name")}, {card({{"Name", text("Ada")}}), card({{"Name", text("Grace")}})});
    doc.setProtection(protection);
    QString clear = password.reveal();
    doc.setPassword(clear);
    doc.setShouldCompressWhenSaving(true);
    ASSERT_TRUE(doc.writeToFile(path));
    doc.setPassword(std::nullopt);
    burn(clear);
}

struct CliAtExit
{
    bool stoppedAtExit = false;
    int exitCode = -1;
    int controlFound = 0;   // the input path, which the tool's arguments hold
    std::vector<int> found; // per form of the password
};

// Runs registers-cli with the password as the line on its standard input and stops it as it
// ends, its memory still whole (a traced exit), to look for the password there.
CliAtExit runCliAndScanAtExit(const QStringList &arguments, const MaskedPassword &password)
{
    CliAtExit result;
    const std::vector<Traces> traces = tracesOf("typed", password);
    int input[2];
    if (::pipe(input) != 0)
        return result;
    // Written byte by byte from the masked form, so that this process makes no clear copy.
    for (const unsigned char b : password.utf8().masked) {
        const char c = char(b ^ MaskedBytes::mask);
        if (::write(input[1], &c, 1) != 1)
            return result;
    }
    if (::write(input[1], "\n", 1) != 1)
        return result;
    ::close(input[1]);

    // Everything the child needs is made before fork().
    const QByteArray program = QByteArrayLiteral(REGISTERS_BIN_DIR) + "/registers-cli";
    std::vector<QByteArray> argStrings{program};
    for (const QString &a : arguments)
        argStrings.push_back(QFile::encodeName(a));
    std::vector<char *> argv;
    for (QByteArray &a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Leak checking stops the world with a ptrace of its own, which a traced process refuses.
    std::vector<std::string> envStrings;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char **e = environ; *e; ++e) {
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
            asan = std::string(*e) + ":detect_leaks=0";
        else
            envStrings.emplace_back(*e);
    }
    envStrings.push_back(asan);
    std::vector<char *> envp;
    for (std::string &e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(input[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::execve(program.constData(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(input[0]);
    if (pid < 0)
        return result;
    int status = 0;
    // The first stop is the one after exec.
    if (::waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        return result;
    }
    ::ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    while (::waitpid(pid, &status, 0) == pid) {
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
            break;
        }
        if (WIFSIGNALED(status) || !WIFSTOPPED(status))
            break;
        int signal = WSTOPSIG(status);
        if (signal == SIGTRAP && (status >> 16) == PTRACE_EVENT_EXIT) {
            result.stoppedAtExit = true;
            result.controlFound = countInMemory(MaskedBytes::of(QFile::encodeName(arguments.at(1))), pid);
            for (const Traces &t : traces)
                result.found.push_back(countInMemory(t.bytes, pid));
        }
        if (signal == SIGTRAP)
            signal = 0;
        ::ptrace(PTRACE_CONT, pid, nullptr, signal);
    }
    return result;
}

} // namespace

TEST(DocumentSecrets, TheToolLeavesNoPasswordFromItsInputLine)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.register"));
    const QString out = dir.filePath(QStringLiteral("out.register"));
    const MaskedPassword right(300);
    const MaskedPassword wrong(300);
    writeProtected(in, right);

    struct Case
    {
        const char *what;
        QStringList arguments;
        const MaskedPassword *password;
        int exitCode;
    };
    const Case cases[] = {
        {"convert, the right password",
         {QStringLiteral("convert"), in, out, QStringLiteral("--storage"), QStringLiteral("protected"),
          QStringLiteral("--password-stdin")},
         &right,
         0},
        {"cards, a wrong password", {QStringLiteral("cards"), in, QStringLiteral("--password-stdin")}, &wrong, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliAtExit run = runCliAndScanAtExit(c.arguments, *c.password);
        ASSERT_TRUE(run.stoppedAtExit);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // The scan reads the tool's memory: its arguments are there.
        EXPECT_GE(run.controlFound, 1);
        const char *forms[] = {"UTF-16", "UTF-8", "MD5 key"};
        ASSERT_EQ(run.found.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(run.found[i], 0) << forms[i];
    }
    // The converted file opens with the same password.
    RegisterDocument doc;
    ASSERT_TRUE(doc.readFromFile(out));
    QString attempt = right.reveal();
    EXPECT_TRUE(doc.openProtectedCards(attempt));
    doc.setPassword(std::nullopt);
    burn(attempt);
}

TEST(DocumentSecrets, OpeningAndClosingAProtectedFileLeavesNoPasswordOrKeyInMemory)
{
    // The scan itself must see what is there: a live copy is found.
    const MaskedPassword probe;
    {
        QString live = probe.reveal();
        ASSERT_GE(countInMemory(probe.utf16()), 1);
        burn(live);
    }
    EXPECT_EQ(countInMemory(probe.utf16()), 0);

    // A long passphrase too: its buffers fall in sizes the allocator seldom hands out again,
    // so that a copy left behind stays to be found.
    // Both protected forms: the compatible one's MD5 key is among the traces looked for.
    for (const Register::Protection protection : {Register::Protection::Compatible, Register::Protection::Strong}) {
        for (const int length : {16, 300}) {
            SCOPED_TRACE(length);
            SCOPED_TRACE(protection == Register::Protection::Strong ? "strong" : "compatible");
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("protected.register"));
            const MaskedPassword right(length);
            const MaskedPassword wrong(length);
            writeProtected(path, right, protection);
            {
                RegisterDocument doc;
                ASSERT_TRUE(doc.readFromFile(path));
                ASSERT_TRUE(doc.hasProtectedCards());
                QString attempt = wrong.reveal();
                EXPECT_FALSE(doc.openProtectedCards(attempt));
                burn(attempt);
                attempt = right.reveal();
                ASSERT_TRUE(doc.openProtectedCards(attempt));
                EXPECT_EQ(doc.cardsRegister()->count(), 2);
                // While the password is held, the process gives no core and cannot be read by others.
                EXPECT_FALSE(isDumpable());
                // Saving again makes keys of its own.
                ASSERT_TRUE(doc.writeToFile(path));
                burn(attempt); // the document holds its own copy
            }
            EXPECT_TRUE(isDumpable());
            expectNoTrace(tracesOf("right password", right));
            expectNoTrace(tracesOf("wrong password", wrong));
        }
    }
}

TEST(DocumentSecrets, ReplacingThePasswordClearsTheOldOne)
{
    const MaskedPassword first;
    const MaskedPassword second;
    RegisterDocument doc;
    QString clear = first.reveal();
    doc.setPassword(clear);
    burn(clear);
    EXPECT_FALSE(isDumpable());
    clear = second.reveal();
    doc.setPassword(clear);
    burn(clear);
    expectNoTrace(tracesOf("replaced password", first));
    // Choosing an unprotected form drops the password and gives the process its cores back.
    EXPECT_EQ(doc.applySaveChoice(true, SaveOperation::SaveAs, true, SaveChoice::XmlText),
              RegisterDocument::SaveDecision::Proceed);
    EXPECT_FALSE(doc.password());
    EXPECT_TRUE(isDumpable());
    expectNoTrace(tracesOf("dropped password", second));
}
