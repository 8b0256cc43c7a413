/*
 * Checks BlockEncryption from password to container. keyFromString() makes the MD5 of the UTF-8
 * text the key, encryptionUnitWithKey() makes a unit from 16 bytes, and encrypt() and decrypt()
 * work on a container of one version byte, a four-byte length and zero-padded AES-128 blocks
 * without chaining. Known vectors and the openssl tool check the bytes from outside; the other
 * tests work by round trips and by containers whose header was altered with the helpers here.
 */
#include "model/blockencryption.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QRandomGenerator>

using namespace registers;
using registers::test::runTool;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Goes the way a caller goes: text to key, key to unit.
std::unique_ptr<BlockEncryption> unitFor(const QString &password)
{
    return BlockEncryption::encryptionUnitWithKey(BlockEncryption::keyFromString(password));
}

// Unseeded, so each run sees other bytes; the tests that use it check properties that hold for any
// content.
QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Reads bytes 1 to 4, most significant first, after the version byte: 01 00 00 00 10 gives 16. The
// unsigned view matters, as a plain char of 0x80 or more could be sign-extended and spoil the
// other bytes.
quint32 lengthField(const QByteArray &container)
{
    const auto *p = reinterpret_cast<const uchar *>(container.constData());
    return quint32(p[1]) << 24 | quint32(p[2]) << 16 | quint32(p[3]) << 8 | p[4];
}

// Takes the container by value, so the caller's stays as it was. The cipher blocks are untouched,
// which lets length and block count contradict each other.
QByteArray withLengthField(QByteArray container, quint32 length)
{
    container[1] = char(length >> 24);
    container[2] = char(length >> 16);
    container[3] = char(length >> 8);
    container[4] = char(length);
    return container;
}

} // namespace

// Published vectors: RFC 1321's test suite and FIPS-197 appendix C.1.
TEST(BlockEncryption, KnownAnswers)
{
    const struct
    {
        QString text;
        const char *md5;
    } digests[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"}, // a null text is still a text: no bytes
        {QStringLiteral(""), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {QStringLiteral("message digest"), "f96b697d7cb7938d525a2f31aaf161d0"},
        {QStringLiteral("1234567890123456789012345678901234567890123456789012345678901234567890"
                        "1234567890"),
         "57edf4a22be3c955ac49da2e2107b67a"},
        // UTF-8 bytes 50 61 73 73 77 c3 b6 72 74; the Latin-1 bytes would give b2c8cf12...
        {QStringLiteral("Passw\u00f6rt"), "f8686e51d883b93aa859e7106f881176"},
    };
    for (const auto &d : digests) {
        const auto key = BlockEncryption::keyFromString(d.text);
        ASSERT_TRUE(key.has_value()) << d.text.toStdString();
        EXPECT_EQ(key->toHex(), QByteArray(d.md5)) << d.text.toStdString();
    }
    // No password at all gives no key, unlike the null text above, which counts as an empty
    // password.
    EXPECT_FALSE(BlockEncryption::keyFromString(std::nullopt).has_value());

    auto unit = BlockEncryption::encryptionUnitWithKey(hex("000102030405060708090a0b0c0d0e0f"));
    ASSERT_TRUE(unit);
    const QByteArray container = unit->encrypt(hex("00112233445566778899aabbccddeeff"));
    // Version 1, length 0x10, then the cipher block of the standard. A full block gets no padding
    // block after it.
    EXPECT_EQ(container.toHex(),
              QByteArray("0100000010"
                         "69c4e0d86a7b0430d8cdb78070b4c55a"));
}

TEST(BlockEncryption, KeysOfOtherLengthsMakeNoUnit)
{
    // 32 bytes would be a key for AES-256, yet it is refused like the others.
    for (qsizetype n : {0, 1, 15, 17, 32})
        EXPECT_FALSE(BlockEncryption::encryptionUnitWithKey(QByteArray(n, 'k'))) << n;
    auto unit = BlockEncryption::encryptionUnitWithKey(QByteArray(16, 'k'));
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->key(), QByteArray(16, 'k'));
}

TEST(BlockEncryption, RandomKeyWhenNoneIsGiven)
{
    auto a = BlockEncryption::encryptionUnitWithKey(std::nullopt);
    auto b = BlockEncryption::encryptionUnitWithKey(std::nullopt);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->key().size(), 16);
    EXPECT_NE(a->key(), b->key());
    const QByteArray plain("random key round trip");
    // decrypt() returns an optional; an empty one compares unequal to the text, so failure is
    // caught here as well.
    EXPECT_EQ(a->decrypt(a->encrypt(plain)), plain);
}

TEST(BlockEncryption, ContainerLayoutAndRoundTrip)
{
    auto unit = unitFor(QStringLiteral("secret"));
    ASSERT_TRUE(unit);
    // The container takes 5 bytes plus 16 for each block begun: 17 bytes need two blocks, 5 + 32 =
    // 37, and 1000 need 63, 5 + 1008 = 1013.
    const struct
    {
        qsizetype plainLength;
        qsizetype containerLength;
    } cases[] = {{0, 5}, {1, 21}, {15, 21}, {16, 21}, {17, 37}, {26, 37}, {32, 37}, {1000, 1013}};
    for (const auto &c : cases) {
        const QByteArray plain = randomBytes(c.plainLength);
        const QByteArray container = unit->encrypt(plain);
        ASSERT_EQ(container.size(), c.containerLength) << c.plainLength;
        EXPECT_EQ(container.at(0), 1) << c.plainLength;
        EXPECT_EQ(lengthField(container), quint32(c.plainLength));
        const auto back = unit->decrypt(container);
        ASSERT_TRUE(back.has_value()) << c.plainLength;
        EXPECT_EQ(*back, plain) << c.plainLength;
    }
    // Nothing to encrypt leaves the bare header, and that header alone decrypts to an empty text,
    // not to a failure.
    EXPECT_EQ(unit->encrypt(QByteArray()).toHex(), QByteArray("0100000000"));
    EXPECT_EQ(unit->decrypt(hex("0100000000")), QByteArray());

    // A large length field is read as unsigned, most significant byte first.
    const QByteArray big = randomBytes(0x010304);
    EXPECT_EQ(unit->encrypt(big).mid(1, 4).toHex(), QByteArray("00010304"));
}

TEST(BlockEncryption, LastBlockIsZeroPadded)
{
    auto unit = unitFor(QStringLiteral("secret"));
    ASSERT_TRUE(unit);
    const QByteArray plain = randomBytes(26);
    // Claiming the whole second block shows the padding that the length field normally cuts.
    const auto padded = unit->decrypt(withLengthField(unit->encrypt(plain), 32));
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ(*padded, plain + QByteArray(6, '\0'));
}

TEST(BlockEncryption, NoChainingBetweenBlocks)
{
    // Electronic codebook: equal plaintext blocks give equal cipher blocks, at any position.
    auto unit = unitFor(QStringLiteral("secret"));
    ASSERT_TRUE(unit);
    const QByteArray block = randomBytes(16);
    const QByteArray container = unit->encrypt(block + randomBytes(16) + block);
    // Blocks start at 5, 21 and 37, so this compares the first with the third.
    EXPECT_EQ(container.mid(5, 16), container.mid(37, 16));
    // The same block encrypted in a separate call gives the same bytes too: nothing varies from
    // call to call.
    EXPECT_EQ(container.mid(5, 16), unit->encrypt(block).mid(5, 16));
}

TEST(BlockEncryption, UnacceptableContainersDecryptToNothing)
{
    auto unit = unitFor(QStringLiteral("secret"));
    ASSERT_TRUE(unit);
    const QByteArray one = unit->encrypt(randomBytes(10)); // 21 bytes
    const QByteArray two = unit->encrypt(randomBytes(20)); // 37 bytes
    QByteArray version2 = one;
    version2[0] = 2;
    QByteArray version0 = one;
    version0[0] = 0;
    // The size must be 5 plus a multiple of 16, and the length must end in the last block: 1 to 16
    // for one block, 17 to 32 for two. 0x80000010 has 16 in its low byte, so a reader that dropped
    // the top bit would take it.
    const struct
    {
        const char *what;
        QByteArray bytes;
    } rejected[] = {
        {"empty", QByteArray()},
        {"shorter than the header", hex("01000000")},
        {"20 bytes", one.left(20)},
        {"22 bytes", one + 'x'},
        {"version 2", version2},
        {"version 0", version0},
        {"header only, length 1", hex("0100000001")},
        {"one block, length 0", withLengthField(one, 0)},
        {"one block, length 17", withLengthField(one, 17)},
        {"two blocks, length 16", withLengthField(two, 16)},
        {"two blocks, length 33", withLengthField(two, 33)},
        {"length above 2^31", withLengthField(one, 0x80000010u)},
    };
    for (const auto &r : rejected)
        EXPECT_FALSE(unit->decrypt(r.bytes).has_value()) << r.what;

    // The bounds themselves are accepted.
    for (quint32 l : {1u, 16u})
        EXPECT_EQ(unit->decrypt(withLengthField(one, l)).value_or(QByteArray()).size(), qsizetype(l));
    for (quint32 l : {17u, 32u})
        EXPECT_EQ(unit->decrypt(withLengthField(two, l)).value_or(QByteArray()).size(), qsizetype(l));
}

// The length stands unencrypted in the header, so another key still gives a text of the right size
// with other content.
TEST(BlockEncryption, WrongKeyGivesOtherBytesNotFailure)
{
    const QByteArray plain("The quick brown fox jumps over the lazy dog");
    const QByteArray container = unitFor(QStringLiteral("right"))->encrypt(plain);
    const auto wrong = unitFor(QStringLiteral("wrong"))->decrypt(container);
    ASSERT_TRUE(wrong.has_value());
    EXPECT_EQ(wrong->size(), plain.size());
    EXPECT_NE(*wrong, plain);
}

TEST(BlockEncryption, OneUnitServesManyOperations)
{
    // Encryptions and decryptions interleaved on one unit must not disturb each other.
    auto unit = unitFor(QStringLiteral("secret"));
    ASSERT_TRUE(unit);
    // Three blocks and one block, so that leftovers of the longer operation would show in the
    // shorter.
    const QByteArray a = randomBytes(33), b = randomBytes(7);
    const QByteArray ca = unit->encrypt(a);
    const QByteArray cb = unit->encrypt(b);
    EXPECT_EQ(unit->decrypt(cb), b);
    EXPECT_EQ(unit->encrypt(a), ca);
    EXPECT_EQ(unit->decrypt(ca), a);
}

TEST(BlockEncryption, OpensslDecryptsTheBlocks)
{
    const QString password = QStringLiteral("p\u00e4ssw\u00f6rd");
    auto unit = unitFor(password);
    ASSERT_TRUE(unit);
    const QByteArray plain = randomBytes(45);
    const QByteArray container = unit->encrypt(plain);
    // The key, made independently: Qt's own MD5 of the UTF-8 bytes.
    const QByteArray keyHex = QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
    // Five header bytes are cut off, as openssl expects bare blocks. -nopad is needed because the
    // padding is zeros, which openssl would otherwise reject as bad padding.
    const auto r = runTool(QStringLiteral("openssl"),
                           {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-ecb"),
                            QStringLiteral("-nopad"), QStringLiteral("-K"), QString::fromLatin1(keyHex)},
                           container.mid(5));
    ASSERT_TRUE(r.started) << "openssl is not installed (scripts/setup.sh installs it)";
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 45 bytes fill three blocks up to 48, and the three zeros are still there since openssl knows
    // nothing of the length field.
    EXPECT_EQ(r.out, plain + QByteArray(3, '\0'));
}
