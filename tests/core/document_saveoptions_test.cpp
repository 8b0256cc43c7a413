// The save choices: what the save panel offers and preselects, and what applying a choice
// does to the document and to the file it then writes.

#include "document/saveoptions.h"
#include "documenttestsupport.h"
#include "model/plistxml.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace registers;
using registers::test::card;
using registers::test::fill;
using registers::test::text;

namespace {

// The starting states a test can ask opened() for. Each one except New goes through real file
// data, so the document's state comes from loading, not from setters.
enum class Form { New, Plain, Compressed, Protected, ProtectedCompatible };

// A document as opened from a file of the form (the protected ones with the password "pw").
std::unique_ptr<RegisterDocument> opened(Form form, const QString &fileName = QStringLiteral("/tmp/x.registers"))
{
    auto doc = std::make_unique<RegisterDocument>();
    // A new document returns here, before any loading and before setFileName, so the fileName
    // argument has no effect on it.
    if (form == Form::New)
        return doc;
    // The content and the form are set up on a second document and handed over as bytes. The
    // document under test therefore knows only what the file tells it, for example Compressed,
    // whose compress flag on source is not copied across.
    RegisterDocument source;
    fill(source, {QStringLiteral("Name")}, {card({{"Name", text("Ann")}})});
    const bool isProtected = form == Form::Protected || form == Form::ProtectedCompatible;
    if (isProtected)
        source.setPassword(QStringLiteral("pw"));
    if (form == Form::ProtectedCompatible)
        source.setProtection(Register::Protection::Compatible);
    // The flag is set for the protected forms too. That does not blur the result, because
    // writtenForm() tests for protection before it looks at compression.
    source.setShouldCompressWhenSaving(form != Form::Plain);
    doc->loadDataRepresentation(*source.dataRepresentation());
    if (isProtected) {
        // EXPECT rather than ASSERT, since a failing ASSERT returns without a value and so cannot
        // be used in a function that returns a pointer. After this step the document holds "pw",
        // which later cases expect from password().
        EXPECT_TRUE(doc->openProtectedCards(QStringLiteral("pw")));
    }
    // The path is only a name for the document to carry; none of the tests reads or writes a file
    // there.
    doc->setFileName(fileName);
    return doc;
}

// Finds the form by serializing the document and reading the plist back, so it reports the real
// output and not a flag. Serializing has an effect: the form last written decides what
// prepareSavePanel() offers next, so call this after the checks on the document's state.
RegisterDocument::StorageForm writtenForm(RegisterDocument &doc)
{
    const PlistDict storage =
        PlistXml::read(*doc.dataRepresentation()).value.toDict().value(QStringLiteral("cardsRegister")).toDict();
    if (Register::propertyListIsPasswordProtected(PlistValue::dict(storage)))
        return RegisterDocument::StorageForm::Protected;
    // The presence of the key decides, not its value.
    return storage.contains(QStringLiteral("cardsCompression")) ? RegisterDocument::StorageForm::Compressed
                                                                : RegisterDocument::StorageForm::Plain;
}

// Serializes like writtenForm(), but tells the two protected forms apart. The result is nullopt
// when the cards are written without protection.
std::optional<Register::Protection> writtenProtection(RegisterDocument &doc)
{
    return Register::protectionOf(
        PlistXml::read(*doc.dataRepresentation()).value.toDict().value(QStringLiteral("cardsRegister")));
}

// Each row opens a document and prepares the panel without applying anything. The checks after the
// loop cover the fixed titles and help texts, which need no document.
TEST(SaveOptions, WhatThePanelOffersAndPreselects)
{
    // Must be alive before the first protected document is made and until the last one is opened.
    // The one test here that does without it never protects anything.
    registers::test::CheapSeal cheap;
    struct Case
    {
        const char *name;
        Form form;
        bool showSaveOptions;
        // True when the options are switched on or the file is not plain. Only the first row, a
        // plain file with the options off, offers nothing.
        bool offered;
        // Compared only when the choices are offered, so the value in the first row is a filler.
        SaveChoice selected;
        const char *fields;
        // Checked in every row, offered or not. Preparing the panel is more than a query: a
        // compressed file ends with true here, while the same file saved without a panel in
        // ApplyingAChoice is written plain.
        bool compressAfter;
    };
    const Case cases[] = {
        {"plain file, options off", Form::Plain, false, false, SaveChoice::XmlText, "", false},
        {"plain file, options on", Form::Plain, true, true, SaveChoice::XmlText, "", false},
        {"new document, options on", Form::New, true, true, SaveChoice::XmlText, "", false},
        {"compressed file, options off", Form::Compressed, false, true, SaveChoice::CompressedBinary, "", true},
        {"protected file", Form::Protected, false, true, SaveChoice::PasswordProtected, "pw", true},
        {"compatible protected file", Form::ProtectedCompatible, false, true, SaveChoice::PasswordProtectedCompatible,
         "pw", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = opened(c.form);
        const RegisterDocument::SavePanelState state = doc->prepareSavePanel(c.showSaveOptions);
        EXPECT_EQ(state.offered, c.offered);
        if (state.offered) {
            EXPECT_EQ(state.selected, c.selected);
            EXPECT_EQ(state.passwordFieldText, QString::fromUtf8(c.fields));
        }
        EXPECT_EQ(doc->shouldCompressWhenSaving(), c.compressAfter);
    }
    EXPECT_EQ(SaveOptions::choiceTitles(),
              (QStringList{QStringLiteral("XML text (default)"), QStringLiteral("Compressed binary"),
                           QStringLiteral("Password protected"), QStringLiteral("Password protected (compatible)")}));
    EXPECT_TRUE(SaveOptions::passwordFieldsEnabled(SaveChoice::PasswordProtected));
    EXPECT_TRUE(SaveOptions::passwordFieldsEnabled(SaveChoice::PasswordProtectedCompatible));
    for (SaveChoice protectedChoice : {SaveChoice::PasswordProtected, SaveChoice::PasswordProtectedCompatible}) {
        const QStringList lines = SaveOptions::infoText(protectedChoice).split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines.first().startsWith(QLatin1String("If you set a password")));
    }
    // The two protected texts open alike, so this makes sure that the rest still tells the user
    // which form is which.
    EXPECT_NE(SaveOptions::infoText(SaveChoice::PasswordProtected),
              SaveOptions::infoText(SaveChoice::PasswordProtectedCompatible));
    EXPECT_FALSE(SaveOptions::passwordFieldsEnabled(SaveChoice::CompressedBinary));
    EXPECT_TRUE(
        SaveOptions::infoText(SaveChoice::PasswordProtected).startsWith(QLatin1String("If you set a password")));
    EXPECT_TRUE(SaveOptions::infoText(SaveChoice::CompressedBinary).startsWith(QLatin1String("Compression makes")));
    EXPECT_TRUE(SaveOptions::infoText(SaveChoice::XmlText).isEmpty());
    // nullopt stands for no selection, which must give an empty text just as plain XML does.
    EXPECT_TRUE(SaveOptions::infoText(std::nullopt).isEmpty());
}

// Rows call applySaveChoice() directly, without prepareSavePanel(), and then check three things in
// turn: the decision, the password held and the form written.
TEST(SaveOptions, ApplyingAChoice)
{
    registers::test::CheapSeal cheap;
    using Storage = RegisterDocument::StorageForm;
    using Decision = RegisterDocument::SaveDecision;
    struct Case
    {
        const char *name;
        Form form;
        bool showSaveOptions;
        // Save on a document that has a file ignores the choice, as no panel is run. Save without
        // a file acts on it: the new document with "Geheim" is written protected.
        SaveOperation operation;
        bool hasFile;
        // False means that the panel returned no name. The choice is then dropped: a protected
        // file stays protected with "pw" although XmlText was passed.
        bool fileNameGiven;
        std::optional<SaveChoice> choice;
        const char *password;
        // Must equal the password exactly, case included: "new" against "New" gives
        // PasswordMismatch.
        const char *confirmation;
        Decision decision;
        // An empty string differs from nullopt: the first row sets "" as the password and is
        // written protected.
        std::optional<const char *> passwordAfter; // nullopt: no password
        Storage written;
    };
    // The same choice can end in two ways. CompressedBinary on a plain file is written compressed
    // with the options on, but with the options off it was never offered, so it is ignored and the
    // file stays plain.
    const Case cases[] = {
        {"protected with an empty password", Form::Plain, true, SaveOperation::SaveAs, true, true,
         SaveChoice::PasswordProtected, "", "", Decision::Proceed, "", Storage::Protected},
        {"protected with a typed password", Form::New, true, SaveOperation::Save, false, true,
         SaveChoice::PasswordProtected, "Geheim", "Geheim", Decision::Proceed, "Geheim", Storage::Protected},
        {"confirmation differs in case", Form::Protected, false, SaveOperation::SaveAs, true, true,
         SaveChoice::PasswordProtected, "new", "New", Decision::PasswordMismatch, "pw", Storage::Protected},
        {"plain text removes the password", Form::Protected, false, SaveOperation::SaveAs, true, true,
         SaveChoice::XmlText, "", "", Decision::Proceed, std::nullopt, Storage::Plain},
        {"compressed", Form::Plain, true, SaveOperation::SaveTo, true, true, SaveChoice::CompressedBinary, "", "",
         Decision::Proceed, std::nullopt, Storage::Compressed},
        {"the protected panel confirmed unchanged", Form::Protected, false, SaveOperation::SaveAs, true, true,
         SaveChoice::PasswordProtected, "pw", "pw", Decision::Proceed, "pw", Storage::Protected},
        {"a save to its own file runs no panel", Form::Protected, true, SaveOperation::Save, true, true,
         SaveChoice::XmlText, "", "", Decision::Proceed, "pw", Storage::Protected},
        {"no file name", Form::Protected, true, SaveOperation::SaveAs, true, false, SaveChoice::XmlText, "", "",
         Decision::Proceed, "pw", Storage::Protected},
        {"options not offered", Form::Plain, false, SaveOperation::SaveAs, true, true, SaveChoice::CompressedBinary, "",
         "", Decision::Proceed, std::nullopt, Storage::Plain},
        {"nothing selected", Form::Compressed, false, SaveOperation::SaveAs, true, true, std::nullopt, "", "",
         Decision::Proceed, std::nullopt, Storage::Plain},
        // Opened compressed and saved to its own file without a panel: the choice is still false.
        {"compressed file saved in place", Form::Compressed, false, SaveOperation::Save, true, true,
         SaveChoice::CompressedBinary, "", "", Decision::Proceed, std::nullopt, Storage::Plain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = opened(c.form, c.hasFile ? QStringLiteral("/tmp/x.registers") : QString());
        // Both values are read before the choice is applied, so that a refused choice can be
        // compared with them below.
        const bool compressBefore = doc->shouldCompressWhenSaving();
        const std::optional<QString> passwordBefore = doc->password();
        const Decision decision =
            doc->applySaveChoice(c.showSaveOptions, c.operation, c.fileNameGiven, c.choice,
                                 QString::fromUtf8(c.password), QString::fromUtf8(c.confirmation));
        EXPECT_EQ(decision, c.decision);
        EXPECT_EQ(doc->password(),
                  c.passwordAfter ? std::optional<QString>(QString::fromUtf8(*c.passwordAfter)) : std::nullopt);
        // A mismatch must change nothing: the old password "pw" and the compress flag stay, and
        // the document can still be written as before.
        if (decision == Decision::PasswordMismatch) {
            EXPECT_EQ(doc->password(), passwordBefore);
            EXPECT_EQ(doc->shouldCompressWhenSaving(), compressBefore);
        }
        EXPECT_EQ(writtenForm(*doc), c.written);
    }
    EXPECT_EQ(SaveOptions::invalidPasswordTitle(), QStringLiteral("Invalid password"));
    // The space at the end belongs to the expected text, so trimming the message would fail here.
    EXPECT_TRUE(SaveOptions::invalidPasswordMessage().endsWith(QLatin1String("did not match. ")));
}

// The protected form follows the file it was read from until the user chooses another; new
// protected saves get the strong one.
TEST(SaveOptions, TheProtectedFormFollowsTheFileAndTheChoice)
{
    registers::test::CheapSeal cheap;
    using P = Register::Protection;
    const struct
    {
        const char *name;
        Form form;
        std::optional<SaveChoice> choice; // nullopt: saved in place, no panel
        // nullopt means that the cards are written without protection. The loop then stops early
        // for that row, as there is nothing to unlock.
        std::optional<P> written;
    } cases[] = {
        {"strong file saved in place", Form::Protected, std::nullopt, P::Strong},
        {"compatible file saved in place", Form::ProtectedCompatible, std::nullopt, P::Compatible},
        {"new document protected", Form::New, SaveChoice::PasswordProtected, P::Strong},
        {"plain file protected compatibly", Form::Plain, SaveChoice::PasswordProtectedCompatible, P::Compatible},
        {"compatible file made strong", Form::ProtectedCompatible, SaveChoice::PasswordProtected, P::Strong},
        {"strong file made compatible", Form::Protected, SaveChoice::PasswordProtectedCompatible, P::Compatible},
        {"compatible file saved compressed", Form::ProtectedCompatible, SaveChoice::CompressedBinary, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = opened(c.form);
        // Rows without a choice go straight to serializing, so their form can only come from the
        // loaded file.
        if (c.choice) {
            doc->prepareSavePanel(true);
            // Both password arguments are "pw" in every row, also for CompressedBinary, where they
            // must not lead to protection.
            ASSERT_EQ(doc->applySaveChoice(true, SaveOperation::SaveAs, true, c.choice, QStringLiteral("pw"),
                                           QStringLiteral("pw")),
                      RegisterDocument::SaveDecision::Proceed);
        }
        const QByteArray bytes = *doc->dataRepresentation();
        EXPECT_EQ(writtenProtection(*doc), c.written);
        // The window's save hands a snapshot over by move assignment into its worker.
        SaveSnapshot moved;
        moved = doc->saveSnapshot();
        EXPECT_EQ(Register::protectionOf(moved.propertyList()->toDict().value(QStringLiteral("cardsRegister"))),
                  c.written);
        RegisterDocument reopened;
        reopened.loadDataRepresentation(bytes);
        EXPECT_EQ(reopened.hasProtectedCards(), c.written.has_value());
        if (!c.written)
            continue;
        EXPECT_EQ(reopened.protection(), *c.written);
        EXPECT_EQ(reopened.storageForm(), RegisterDocument::StorageForm::Protected);
        // Differs from "pw" only in case. The failed try must leave the cards locked but intact,
        // because the right password is tried on the same document next.
        EXPECT_FALSE(reopened.openProtectedCards(QStringLiteral("PW")));
        EXPECT_EQ(reopened.cardListState(), RegisterDocument::CardListState::Protected)
            << "a wrong guess changes nothing";
        ASSERT_TRUE(reopened.openProtectedCards(QStringLiteral("pw")));
        EXPECT_EQ(reopened.cardListState(), RegisterDocument::CardListState::Read);
        // A new document has no cards, while the others carry the one card that opened() put in.
        EXPECT_EQ(reopened.cardsRegister()->count(), c.form == Form::New ? 0 : 1);
        // Saved again without a panel: the same form.
        EXPECT_EQ(writtenProtection(reopened), *c.written);
    }
}

// Right password, changed data: the document opens with no cards, says the file is damaged and
// is never saved over it. A cost that no machine should pay is refused before the password.
TEST(SaveOptions, ADamagedStrongFileOpensEmptyAndIsNotSavedOver)
{
    registers::test::CheapSeal cheap;
    auto source = opened(Form::Protected);
    // Kept unchanged and used twice, once for the damaged cards and once for the huge memory cost,
    // so each variant differs from a good file in one field.
    const PlistValue file = PlistXml::read(*source->dataRepresentation()).value;
    // The nested dictionary is edited as a copy, so it has to be inserted into the top one again
    // before writing.
    const auto withStorageField = [&](const QString &key, const PlistValue &value) {
        PlistDict top = file.toDict();
        PlistDict storage = top.value(QStringLiteral("cardsRegister")).toDict();
        storage.insert(key, value);
        top.insert(QStringLiteral("cardsRegister"), PlistValue::dict(std::move(storage)));
        return PlistXml::write(PlistValue::dict(std::move(top)));
    };
    QByteArray cards =
        file.toDict().value(QStringLiteral("cardsRegister")).toDict().value(QStringLiteral("cards")).toData();
    // Flipping one bit always changes the byte, whatever it was, and keeps the length. For
    // example, 0x40 becomes 0x41. The other storage fields stay as they were, so the password
    // still fits.
    cards[cards.size() - 1] = char(cards[cards.size() - 1] ^ 0x01);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("damaged.register"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    const QByteArray damagedBytes = withStorageField(QStringLiteral("cards"), PlistValue::data(cards));
    out.write(damagedBytes);
    // Closing flushes the buffered bytes, so the document below reads the complete file.
    out.close();

    RegisterDocument doc;
    // Reading succeeds because the damage lies inside the sealed cards and shows only when they
    // are opened.
    ASSERT_TRUE(doc.readFromFile(path));
    ASSERT_TRUE(doc.hasProtectedCards());
    // True reports that the password was right, not that cards were read. The failure shows in the
    // state and in readProblem(), and no further password is asked for.
    EXPECT_TRUE(doc.openProtectedCards(QStringLiteral("pw"))) << "the password was right";
    EXPECT_FALSE(doc.hasProtectedCards());
    // Tells a failed read from a register that is really empty, since both have a count of 0.
    EXPECT_EQ(doc.cardListState(), RegisterDocument::CardListState::Unreadable);
    EXPECT_EQ(doc.cardsRegister()->count(), 0);
    EXPECT_TRUE(doc.readProblem().contains(QLatin1String("damaged"))) << doc.readProblem().toStdString();
    QString error;
    EXPECT_FALSE(doc.writeToFile(path, &error));
    EXPECT_FALSE(error.isEmpty());
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The refused write must not have truncated or replaced the file, so its bytes are compared
    // with those first written.
    EXPECT_EQ(in.readAll(), damagedBytes);

    // Here the cards are intact and only the memory cost is changed, to 2^40 or 1,099,511,627,776.
    // The qint64 matters, as a shift by 40 does not fit a 32-bit int. The refusal comes while
    // loading, before any call to openProtectedCards().
    RegisterDocument huge;
    huge.loadDataRepresentation(
        withStorageField(QStringLiteral("encryptionMemory"), PlistValue::integer(qint64(1) << 40)));
    EXPECT_FALSE(huge.hasProtectedCards()) << "no password is asked for";
    EXPECT_EQ(huge.cardListState(), RegisterDocument::CardListState::Unreadable);
    EXPECT_TRUE(huge.readProblem().contains(QLatin1String("bytes of memory"))) << huge.readProblem().toStdString();
}

TEST(SaveOptions, AnEmptyPasswordProtectsAndOpens)
{
    registers::test::CheapSeal cheap;
    auto doc = opened(Form::Plain);
    ASSERT_EQ(
        doc->applySaveChoice(true, SaveOperation::SaveAs, true, SaveChoice::PasswordProtected, QString(), QString()),
        RegisterDocument::SaveDecision::Proceed);
    RegisterDocument reopened;
    reopened.loadDataRepresentation(*doc->dataRepresentation());
    // A single space is a wrong password: input is not trimmed down to the empty one.
    EXPECT_FALSE(reopened.openProtectedCards(QStringLiteral(" ")));
    EXPECT_TRUE(reopened.openProtectedCards(QString()));
    EXPECT_EQ(reopened.cardsRegister()->count(), 1);
}

// The panel offers the choices when the register was last written compressed: the form the
// last save made counts, also when the bytes come from a snapshot for a worker.
TEST(SaveOptions, ThePanelFollowsTheFormLastWritten)
{
    auto doc = opened(Form::Plain);
    EXPECT_FALSE(doc->prepareSavePanel(false).offered);
    // The options are on for this call, because a plain file with them off would have the choice
    // ignored.
    ASSERT_EQ(doc->applySaveChoice(true, SaveOperation::SaveAs, true, SaveChoice::CompressedBinary),
              RegisterDocument::SaveDecision::Proceed);
    // Producing the snapshot's bytes is the write that counts here; dataRepresentation() is not
    // called until the second half of the test.
    ASSERT_TRUE(doc->saveSnapshot().fileData());
    const RegisterDocument::SavePanelState compressed = doc->prepareSavePanel(false);
    EXPECT_TRUE(compressed.offered);
    EXPECT_EQ(compressed.selected, SaveChoice::CompressedBinary);
    // With the options off, XmlText still takes effect, since the compressed form last written
    // means that the choices are offered.
    ASSERT_EQ(doc->applySaveChoice(false, SaveOperation::SaveAs, true, SaveChoice::XmlText),
              RegisterDocument::SaveDecision::Proceed);
    ASSERT_TRUE(doc->dataRepresentation());
    // The plain write above has replaced the compressed one as the last form, so the panel is back
    // to offering nothing.
    EXPECT_FALSE(doc->prepareSavePanel(false).offered);
}

} // namespace
