// A protected register leaves no trace of its password or key in the process once the document
// is closed: not the typed text (UTF-16), not its UTF-8 bytes, not the MD5 key, and not those
// of a wrong attempt made before the right one.
#include "documenttestsupport.h"
#include "memoryscan.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sys/prctl.h>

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
void writeProtected(const QString &path, const MaskedPassword &password)
{
    RegisterDocument doc;
    fill(doc, {QStringLiteral("Name")}, {card({{"Name", text("Ada")}}), card({{"Name", text("Grace")}})});
    QString clear = password.reveal();
    doc.setPassword(clear);
    doc.setShouldCompressWhenSaving(true);
    ASSERT_TRUE(doc.writeToFile(path));
    doc.setPassword(std::nullopt);
    burn(clear);
}

} // namespace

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
    for (const int length : {16, 300}) {
        SCOPED_TRACE(length);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("protected.register"));
        const MaskedPassword right(length);
        const MaskedPassword wrong(length);
        writeProtected(path, right);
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
    EXPECT_EQ(doc.applySaveChoice(true, SaveOperation::SaveAs, true,
                                  SaveChoice::XmlText),
              RegisterDocument::SaveDecision::Proceed);
    EXPECT_FALSE(doc.password());
    EXPECT_TRUE(isDumpable());
    expectNoTrace(tracesOf("dropped password", second));
}
