/*
 * Checks that user settings start from defaults, survive in an ini file and can be overridden, and
 * that the international texts are derived from a locale. The fixture gives each test its own
 * temporary directory, and persistence is shown by opening a second Settings object on the same
 * path. The backup settings are read together as one value that tells where a copy goes. An
 * international text comes from the locale until an override is stored under its key.
 */
#include "testsupport.h"
#include "views/settings.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

using namespace registers;

namespace {

// The locales are fixed here so that the expected texts do not depend on the machine's own locale.
const QLocale kUsLocale(QLocale::English, QLocale::UnitedStates);
const QLocale kGermanLocale(QLocale::German, QLocale::Germany);

// The framework builds a new fixture object for each test, so no test sees settings stored by
// another.
class SettingsTest : public ::testing::Test
{
protected:
    QString path() const { return m_dir.filePath(QStringLiteral("registers.ini")); }
    // Removes the directory and the ini file in it when the fixture is destroyed.
    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SettingsTest, ShowSaveOptionsIsFalseUntilSetAndPersists)
{
    {
        // The block ends this object before the next is opened, so the value read later must come
        // from the store and not from this object's memory.
        Settings settings(path(), kUsLocale);
        EXPECT_FALSE(settings.showSaveOptions());
        settings.setShowSaveOptions(true);
        EXPECT_TRUE(settings.showSaveOptions()) << "at once";
    }
    Settings reopened(path(), kUsLocale);
    EXPECT_TRUE(reopened.showSaveOptions());
    QSettings raw(path(), QSettings::IniFormat);
    EXPECT_TRUE(raw.value(QStringLiteral("showSaveOptions")).toBool()) << "stored under its own key";
}

TEST_F(SettingsTest, TheBackupIsOffUntilSetAndItsPlacePersists)
{
    {
        // Three settings make up one place: off gives None, on with the folder choice gives
        // InFolder, and on without it gives BesideFile.
        Settings settings(path(), kUsLocale);
        EXPECT_FALSE(settings.keepBackup());
        EXPECT_EQ(settings.backup().place, AtomicFile::Backup::Place::None);
        // A place chosen while the backup is off changes nothing yet.
        settings.setBackupInFolder(true);
        settings.setBackupFolder(QStringLiteral("/somewhere/backups"));
        EXPECT_EQ(settings.backup().place, AtomicFile::Backup::Place::None);
        settings.setKeepBackup(true);
        settings.sync();
    }
    Settings settings(path(), kUsLocale);
    const AtomicFile::Backup backup = settings.backup();
    EXPECT_EQ(backup.place, AtomicFile::Backup::Place::InFolder);
    EXPECT_EQ(backup.folder, QStringLiteral("/somewhere/backups"));
    // Backups stay on, so the copy moves beside the original instead of ending: /a/b.register is
    // kept as /a/b.register~.
    settings.setBackupInFolder(false);
    EXPECT_EQ(settings.backup().place, AtomicFile::Backup::Place::BesideFile);
    EXPECT_EQ(AtomicFile::backupPath(QStringLiteral("/a/b.register"), settings.backup()),
              QStringLiteral("/a/b.register~"));
}

TEST_F(SettingsTest, InternationalKeysDefaultToTheLocaleAndCanBeOverridden)
{
    Settings settings(path(), kGermanLocale);
    const QString decimal = InternationalSettings::decimalSeparatorKey();
    EXPECT_EQ(settings.internationalValue(decimal), QStringLiteral(","));
    EXPECT_EQ(settings.international(), InternationalSettings::fromLocale(kGermanLocale));

    // The new decimal mark equals the German grouping mark, and the override is accepted all the
    // same.
    EXPECT_TRUE(settings.setInternationalValue(decimal, QStringLiteral(".")));
    EXPECT_EQ(settings.internationalValue(decimal), QStringLiteral("."));
    EXPECT_EQ(settings.international().decimalSeparator(), QStringLiteral("."));
    EXPECT_EQ(settings.international().thousandsSeparator(), QStringLiteral(".")) << "others keep their default";
    {
        // The first object is still open, so a second one must see the override without waiting
        // for it to close.
        Settings reopened(path(), kGermanLocale);
        EXPECT_EQ(reopened.internationalValue(decimal), QStringLiteral("."));
    }
    // An override of the empty text is an override too.
    EXPECT_TRUE(settings.setInternationalValue(InternationalSettings::timeFormatKey(), QString()));
    EXPECT_EQ(settings.international().timeFormat(), QString());

    // Removes the override, which lets the value of the locale show through again.
    settings.resetInternationalValue(decimal);
    EXPECT_EQ(settings.internationalValue(decimal), QStringLiteral(","));

    // Only known keys can be set: another name is refused with false and reads as a null text.
    EXPECT_FALSE(settings.setInternationalValue(QStringLiteral("NSSomethingElse"), QStringLiteral("x")));
    EXPECT_TRUE(settings.internationalValue(QStringLiteral("NSSomethingElse")).isNull());
}

TEST_F(SettingsTest, AnInjectedStoreIsUsedAsItIs)
{
    // Declared before settings, and so destroyed after it: the object that is pointed to must live
    // as long as its user.
    QSettings store(path(), QSettings::IniFormat);
    store.setValue(InternationalSettings::shortDateFormatKey(), QStringLiteral("%Y-%m-%d"));
    Settings settings(&store, kUsLocale);
    EXPECT_EQ(settings.international().shortDateFormat(), QStringLiteral("%Y-%m-%d"));
    settings.setShowSaveOptions(true);
    // Read through the same store object, so no sync is needed to see the change.
    EXPECT_TRUE(store.value(Settings::showSaveOptionsKey()).toBool());
}

TEST(InternationalSettingsTest, DerivesTheEightTextsFromALocale)
{
    struct Case
    {
        QLocale locale;
        QStringList expected; // in the order of InternationalSettings::keys()
    };
    const Case cases[] = {
        {kUsLocale,
         {QStringLiteral(","), QStringLiteral("."), QStringLiteral("$#,##0.00"), QStringLiteral("%I:%M:%S %p"),
          QStringLiteral("%A, %B %e, %Y"), QStringLiteral("%m/%e/%y"), QStringLiteral("%A, %B %e, %Y %I:%M:%S %p"),
          QStringLiteral("%m/%e/%y %I:%M %p")}},
        {kGermanLocale,
         {QStringLiteral("."), QStringLiteral(","), QStringLiteral("#,##0.00\u00a0€"), QStringLiteral("%H:%M:%S"),
          QStringLiteral("%A, %e. %B %Y"), QStringLiteral("%d.%m.%y"), QStringLiteral("%A, %e. %B %Y %H:%M:%S"),
          QStringLiteral("%d.%m.%y %H:%M")}},
        {QLocale(QLocale::Japanese, QLocale::Japan),
         {QStringLiteral(","), QStringLiteral("."), QStringLiteral("￥#,##0"), QString(), QString(), QString(),
          QString(), QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        const InternationalSettings s = InternationalSettings::fromLocale(c.locale);
        // Rows and keys() are matched by position alone; a change in the order of the keys must be
        // made in each row too.
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            // A null entry means the text is not checked, as for the Japanese dates and times.
            if (!c.expected.at(i).isNull()) {
                EXPECT_EQ(s.value(InternationalSettings::keys().at(i)), c.expected.at(i))
                    << InternationalSettings::keys().at(i).toStdString();
            }
        }
        EXPECT_EQ(s.locale(), c.locale);
    }
}
