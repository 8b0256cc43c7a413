/*
 * Checks that PasswordSeal gives back what it sealed and refuses whatever was altered. The tests
 * share one plain text and one associated text: sealed() seals them at the lowest cost, a test
 * changes a copy of the result, the password or the associated bytes, and open() must name the
 * reason. The reasons have an order: bounds of the cost first, then the password, then the data.
 */
#include "model/passwordseal.h"

#include <gtest/gtest.h>

using namespace registers;

namespace {

// The smallest cost keeps the tests quick; the cost itself is checked separately.
const PasswordSeal::Cost cheap{PasswordSeal::minimumMemory, 1};
const QByteArray plain("<array><dict><key>Name</key><string>Ada</string></dict></array>");
const QByteArray associated("cardsCompression=bzip;uncompressedSize=61");

// Seals the same content at each call, so two results can differ only by what seal() draws itself
// or by the password.
PasswordSeal::Sealed sealed(const QString &password = QStringLiteral("s3cret ünïcode"))
{
    const std::optional<PasswordSeal::Sealed> s = PasswordSeal::seal(plain, password, associated, cheap);
    EXPECT_TRUE(s.has_value());
    return *s;
}

} // namespace

TEST(PasswordSeal, RoundTripsAndNeverRepeatsSaltOrNonce)
{
    const PasswordSeal::Sealed a = sealed();
    const PasswordSeal::Sealed b = sealed();
    EXPECT_EQ(a.salt.size(), PasswordSeal::saltLength);
    EXPECT_EQ(a.nonce.size(), PasswordSeal::nonceLength);
    EXPECT_NE(a.salt, b.salt);
    EXPECT_NE(a.nonce, b.nonce);
    // Same text and same password, yet other cipher text, because salt and nonce are new for each
    // call.
    EXPECT_NE(a.cipherText, b.cipherText);
    EXPECT_FALSE(a.cipherText.contains("Ada"));

    const PasswordSeal::Opened opened = PasswordSeal::open(a, QStringLiteral("s3cret ünïcode"), associated);
    EXPECT_EQ(opened.error, PasswordSeal::OpenError::None);
    EXPECT_EQ(opened.plain, plain);

    // The empty password is a password.
    const PasswordSeal::Sealed empty = sealed(QString());
    EXPECT_EQ(PasswordSeal::open(empty, QString(), associated).plain, plain);
    // A single blank is another password than the empty one: nothing is trimmed.
    EXPECT_EQ(PasswordSeal::open(empty, QStringLiteral(" "), associated).error, PasswordSeal::OpenError::WrongPassword);
}

TEST(PasswordSeal, WrongPasswordIsToldFromChangedData)
{
    const PasswordSeal::Sealed s = sealed();
    // The letters without their marks are a different password; no folding takes place.
    EXPECT_EQ(PasswordSeal::open(s, QStringLiteral("s3cret unicode"), associated).error,
              PasswordSeal::OpenError::WrongPassword);

    PasswordSeal::Sealed changed = s;
    // The stored check still fits the password, so the error must be damage.
    changed.cipherText[3] = char(changed.cipherText[3] ^ 0x01);
    EXPECT_EQ(PasswordSeal::open(changed, QStringLiteral("s3cret ünïcode"), associated).error,
              PasswordSeal::OpenError::Damaged);

    // The caller's associated fields are bound to the data: changed, they are damage, since the
    // check that tells the password covers only the key's parameters.
    EXPECT_EQ(PasswordSeal::open(s, QStringLiteral("s3cret ünïcode"), QByteArray("uncompressedSize=62")).error,
              PasswordSeal::OpenError::Damaged);
    // With both wrong, the password is reported, since its check comes before the data is opened.
    EXPECT_EQ(PasswordSeal::open(s, QStringLiteral("s3cret unicode"), QByteArray("uncompressedSize=62")).error,
              PasswordSeal::OpenError::WrongPassword);
}

TEST(PasswordSeal, EveryFlippedBitOfEveryStoredFieldIsRefused)
{
    const PasswordSeal::Sealed s = sealed();
    const QString password = QStringLiteral("s3cret ünïcode");
    // Pointers to members let one loop alter each stored byte array in turn.
    QByteArray PasswordSeal::Sealed::*fields[] = {&PasswordSeal::Sealed::salt, &PasswordSeal::Sealed::nonce,
                                                  &PasswordSeal::Sealed::checkNonce, &PasswordSeal::Sealed::check,
                                                  &PasswordSeal::Sealed::cipherText};
    int tried = 0;
    for (QByteArray PasswordSeal::Sealed::*field : fields) {
        const qsizetype bits = (s.*field).size() * 8;
        for (qsizetype bit = 0; bit < bits; ++bit) {
            PasswordSeal::Sealed changed = s;
            QByteArray &bytes = changed.*field;
            // Bit 13, for example, is byte 1 with mask 0x20.
            bytes[bit / 8] = char(bytes[bit / 8] ^ (1 << (bit % 8)));
            const PasswordSeal::Opened opened = PasswordSeal::open(changed, password, associated);
            // Which error comes depends on the field: a changed salt looks like a wrong password,
            // changed cipher text like damage. The test asks just that it is an error and that no
            // plain text is handed out.
            ASSERT_NE(opened.error, PasswordSeal::OpenError::None) << "bit " << bit;
            EXPECT_TRUE(opened.plain.isEmpty());
            ++tried;
        }
    }
    // Guards against the loops passing over empty fields. The count is greater, not equal, as the
    // cipher text is longer than the plain text.
    EXPECT_GT(tried, 8 * (16 + 24 + 24 + 16 + plain.size()));

    // A shortened or lengthened cipher text, and changed costs, are refused too.
    for (int delta : {-1, 1}) {
        PasswordSeal::Sealed changed = s;
        if (delta < 0)
            changed.cipherText.chop(1);
        else
            changed.cipherText.append('\0');
        EXPECT_NE(PasswordSeal::open(changed, password, associated).error, PasswordSeal::OpenError::None);
    }
    PasswordSeal::Sealed morePasses = s;
    // The passes go into the key, so a changed count within the bounds cannot open the data
    // either.
    morePasses.cost.passes = 2;
    EXPECT_NE(PasswordSeal::open(morePasses, password, associated).error, PasswordSeal::OpenError::None);
}

TEST(PasswordSeal, CostsAreBoundedBeforeUse)
{
    struct Case
    {
        quint64 memory;
        quint32 passes;
        bool accepted;
    };
    // Both bounds are inclusive, and each is tried at its value and one step outside. The highest
    // cost is merely judged here, not spent.
    const Case cases[] = {
        {64ull << 20, 3, true},
        {PasswordSeal::minimumMemory, 1, true},
        {PasswordSeal::maximumMemory, PasswordSeal::maximumPasses, true},
        {1ull << 40, 3, false}, // a file asking for 1 TiB
        {PasswordSeal::maximumMemory + 1, 3, false},
        {PasswordSeal::minimumMemory - 1, 3, false},
        {64ull << 20, 0, false},
        {64ull << 20, PasswordSeal::maximumPasses + 1, false},
    };
    // An empty text from costError() means that the cost is accepted.
    for (const Case &c : cases)
        EXPECT_EQ(PasswordSeal::costError({c.memory, c.passes}).isEmpty(), c.accepted) << c.memory << " " << c.passes;

    // A sealed list whose stated cost is out of bounds is refused without deriving a key.
    PasswordSeal::Sealed huge = sealed();
    huge.cost.memoryBytes = 1ull << 40;
    EXPECT_EQ(PasswordSeal::open(huge, QStringLiteral("s3cret ünïcode"), associated).error,
              PasswordSeal::OpenError::BadParameters);
    // Sealing keeps the same bounds, so no sealed data can come out that open() would refuse for
    // its cost.
    EXPECT_FALSE(PasswordSeal::seal(plain, QStringLiteral("x"), associated, {1ull << 40, 3}).has_value());
}
