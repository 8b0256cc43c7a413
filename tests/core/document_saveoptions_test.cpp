// The save choices: what the save panel offers and preselects, and what applying a choice
// does to the document and to the file it then writes.

#include "document/saveoptions.h"
#include "documenttestsupport.h"
#include "model/plistxml.h"

#include <gtest/gtest.h>

using namespace registers;
using registers::test::card;
using registers::test::fill;
using registers::test::text;

namespace {

enum class Form { New, Plain, Compressed, Protected };

// A document as opened from a file of the form (the protected one with the password "pw").
std::unique_ptr<RegisterDocument> opened(Form form, const QString &fileName = QStringLiteral("/tmp/x.registers"))
{
    auto doc = std::make_unique<RegisterDocument>();
    if (form == Form::New)
        return doc;
    RegisterDocument source;
    fill(source, {QStringLiteral("Name")}, {card({{"Name", text("Ann")}})});
    if (form == Form::Protected)
        source.setPassword(QStringLiteral("pw"));
    source.setShouldCompressWhenSaving(form != Form::Plain);
    doc->loadDataRepresentation(*source.dataRepresentation());
    if (form == Form::Protected) {
        EXPECT_TRUE(doc->openProtectedCards(QStringLiteral("pw")));
    }
    doc->setFileName(fileName);
    return doc;
}

RegisterDocument::StorageForm writtenForm(RegisterDocument &doc)
{
    const PlistDict storage =
        PlistXml::read(*doc.dataRepresentation()).value.toDict().value(QStringLiteral("cardsRegister")).toDict();
    if (Register::propertyListIsPasswordProtected(PlistValue::dict(storage)))
        return RegisterDocument::StorageForm::Protected;
    return storage.contains(QStringLiteral("cardsCompression")) ? RegisterDocument::StorageForm::Compressed
                                                                : RegisterDocument::StorageForm::Plain;
}

TEST(SaveOptions, WhatThePanelOffersAndPreselects)
{
    struct Case
    {
        const char *name;
        Form form;
        bool showSaveOptions;
        bool offered;
        SaveChoice selected;
        const char *fields;
        bool compressAfter;
    };
    const Case cases[] = {
        {"plain file, options off", Form::Plain, false, false, SaveChoice::XmlText, "", false},
        {"plain file, options on", Form::Plain, true, true, SaveChoice::XmlText, "", false},
        {"new document, options on", Form::New, true, true, SaveChoice::XmlText, "", false},
        {"compressed file, options off", Form::Compressed, false, true, SaveChoice::CompressedBinary, "", true},
        {"protected file", Form::Protected, false, true, SaveChoice::PasswordProtected, "pw", true},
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
    EXPECT_EQ(SaveOptions::choiceTitles(), (QStringList{QStringLiteral("XML text (default)"), QStringLiteral("Compressed binary"),
                                                        QStringLiteral("Password protected")}));
    EXPECT_TRUE(SaveOptions::passwordFieldsEnabled(SaveChoice::PasswordProtected));
    EXPECT_FALSE(SaveOptions::passwordFieldsEnabled(SaveChoice::CompressedBinary));
    EXPECT_TRUE(SaveOptions::infoText(SaveChoice::PasswordProtected).startsWith(QLatin1String("If you set a password")));
    EXPECT_TRUE(SaveOptions::infoText(SaveChoice::CompressedBinary).startsWith(QLatin1String("Compression makes")));
    EXPECT_TRUE(SaveOptions::infoText(SaveChoice::XmlText).isEmpty());
    EXPECT_TRUE(SaveOptions::infoText(std::nullopt).isEmpty());
}

TEST(SaveOptions, ApplyingAChoice)
{
    using Storage = RegisterDocument::StorageForm;
    using Decision = RegisterDocument::SaveDecision;
    struct Case
    {
        const char *name;
        Form form;
        bool showSaveOptions;
        SaveOperation operation;
        bool hasFile;
        bool fileNameGiven;
        std::optional<SaveChoice> choice;
        const char *password;
        const char *confirmation;
        Decision decision;
        std::optional<const char *> passwordAfter;  // nullopt: no password
        Storage written;
    };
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
        const bool compressBefore = doc->shouldCompressWhenSaving();
        const std::optional<QString> passwordBefore = doc->password();
        const Decision decision = doc->applySaveChoice(c.showSaveOptions, c.operation, c.fileNameGiven, c.choice,
                                                       QString::fromUtf8(c.password), QString::fromUtf8(c.confirmation));
        EXPECT_EQ(decision, c.decision);
        EXPECT_EQ(doc->password(), c.passwordAfter ? std::optional<QString>(QString::fromUtf8(*c.passwordAfter)) : std::nullopt);
        if (decision == Decision::PasswordMismatch) {
            EXPECT_EQ(doc->password(), passwordBefore);
            EXPECT_EQ(doc->shouldCompressWhenSaving(), compressBefore);
        }
        EXPECT_EQ(writtenForm(*doc), c.written);
    }
    EXPECT_EQ(SaveOptions::invalidPasswordTitle(), QStringLiteral("Invalid password"));
    EXPECT_TRUE(SaveOptions::invalidPasswordMessage().endsWith(QLatin1String("did not match. ")));
}

TEST(SaveOptions, AnEmptyPasswordProtectsAndOpens)
{
    auto doc = opened(Form::Plain);
    ASSERT_EQ(doc->applySaveChoice(true, SaveOperation::SaveAs, true, SaveChoice::PasswordProtected, QString(), QString()),
              RegisterDocument::SaveDecision::Proceed);
    RegisterDocument reopened;
    reopened.loadDataRepresentation(*doc->dataRepresentation());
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
    ASSERT_EQ(doc->applySaveChoice(true, SaveOperation::SaveAs, true, SaveChoice::CompressedBinary),
              RegisterDocument::SaveDecision::Proceed);
    ASSERT_TRUE(doc->saveSnapshot().fileData());
    const RegisterDocument::SavePanelState compressed = doc->prepareSavePanel(false);
    EXPECT_TRUE(compressed.offered);
    EXPECT_EQ(compressed.selected, SaveChoice::CompressedBinary);
    ASSERT_EQ(doc->applySaveChoice(false, SaveOperation::SaveAs, true, SaveChoice::XmlText),
              RegisterDocument::SaveDecision::Proceed);
    ASSERT_TRUE(doc->dataRepresentation());
    EXPECT_FALSE(doc->prepareSavePanel(false).offered);
}

} // namespace
