/*
 * Checks property list values and dictionaries, the cards made of them, and the forms in which a
 * register of cards is stored. Small helpers build values; the storage tests send a sample
 * register through toPropertyList, change single fields with withValue, read the result back with
 * fromPropertyList and compare cards, flags, failure kinds and captured log lines. The bzip2 and
 * openssl programs decode the stored bytes independently of the code under test. The time zone is
 * set during static initialization, because expected date texts depend on it. The dictionary tests
 * compare sharing by pointer, so they notice a copy that a comparison of contents would miss.
 */
#include "model/bzip2codec.h"
#include "model/datetexts.h"
#include "model/keylistcache.h"
#include "model/blockencryption.h"
#include "model/plistxml.h"
#include "model/register.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QHash>
#include <QRandomGenerator>

#include <atomic>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <limits>
#include <set>
#include <thread>
#include <vector>
#include <ctime>

using namespace registers;
using registers::test::LogCapture;
using registers::test::runTool;

namespace {

// Date texts are in the user's time zone; the tests fix it.
const bool timeZoneFixed = [] {
    // This runs while the program's statics are initialized, before main starts a test. The
    // expected offsets further down, +0100 in winter and +0200 in summer, hold only with this
    // zone.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take over the changed TZ; setting the variable alone need not reach a
    // zone it has already loaded.
    tzset();
    return true;
}();

// Decodes the literal as UTF-8. The text ends at the first NUL byte, so texts with an embedded NUL
// have to be made another way.
PlistValue text(const char *s)
{
    return PlistValue::text(QString::fromUtf8(s));
}

// Adds the entries in the order given. Since insert replaces the value of a key that is already
// there, a key given twice would end up with its last value.
PlistValue dict(std::initializer_list<std::pair<const char *, PlistValue>> entries)
{
    PlistDict d;
    for (const auto &[key, value] : entries)
        d.insert(QString::fromUtf8(key), value);
    return PlistValue::dict(std::move(d));
}

PlistValue array(std::initializer_list<PlistValue> items)
{
    return PlistValue::array(PlistArray(items));
}

// Looks a key up without copying its value. The reference points into the dictionary of d, so d
// must outlive its use. A missing key, or a d that is not a dictionary, gives the static none
// value; a local one would leave the reference dangling.
const PlistValue &at(const PlistValue &d, const char *key)
{
    static const PlistValue none;
    const PlistValue *v = d.toDict().find(QString::fromUtf8(key));
    return v ? *v : none;
}

// Sorts the keys, so that the tests compare which fields a form has and not the order in which
// they were written.
QStringList keysOf(const PlistValue &d)
{
    QStringList keys = d.toDict().keys();
    keys.sort();
    return keys;
}

// Cards of every kind a file may hold, one without properties (left out on saving) and one
// whose last key was removed (saved as an empty dictionary).
RegisterPtr sampleRegister()
{
    // The register has four cards but saves three: the second has no property list and is left
    // out, while the emptied last one is kept. Tests that compare saved cards therefore take
    // cardPropertyLists() as the expected value.
    auto reg = std::make_shared<Register>();
    // The size 3 is given for the photo because its first byte is NUL, at which a plain C string
    // would end. The birth date is negative, so it lies before 1970.
    reg->addCard(RegisterCard::createWithPropertyList(dict({{"Name", text("Ada")},
                                                            {"Age", PlistValue::integer(36)},
                                                            {"Height", PlistValue::real(1.65)},
                                                            {"Member", PlistValue::boolean(true)},
                                                            {"Born", PlistValue::date(PlistDate{-4'000'000'000})},
                                                            {"Photo", PlistValue::data(QByteArray("\x00\xff\x10", 3))},
                                                            {"Tags", array({text("a"), PlistValue::integer(2)})}})));
    reg->addCard(RegisterCard::create());
    reg->addCard(
        RegisterCard::createWithPropertyList(dict({{"Name", text("Zo\u00eb <&> \"quoted\"")}, {"Notes", text("")}})));
    auto emptied = RegisterCard::createWithPropertyList(dict({{"Gone", text("x")}}));
    // Setting a none value removes the key. The dictionary itself stays, which makes this card
    // differ from the one made by create().
    emptied->setValue(PlistValue(), QStringLiteral("Gone"));
    reg->addCard(emptied);
    return reg;
}

// Takes every card in order, also one without properties, which gives a none value. After a round
// trip this must equal the cardPropertyLists() of the register that was saved, so a stray extra
// card would show.
PlistArray cardsOf(const Register &reg)
{
    PlistArray out;
    for (const CardPtr &card : reg.cards())
        out.append(card->propertyListValue());
    return out;
}

// Gives the bytes that the compressed form holds before compression. Tests compare them byte for
// byte with what bzip2 gives back, and their number with uncompressedSize.
QByteArray serialized(const PlistArray &cards)
{
    return PlistXml::write(PlistValue::array(cards));
}

// Returns a changed copy and leaves the given storage alone, so one good storage can serve many
// cases. A none value takes the key out, which is how the tables below express a missing field.
PlistValue withValue(const PlistValue &storage, const char *key, const PlistValue &value)
{
    PlistDict d = storage.toDict();
    if (value.isNone())
        d.remove(QString::fromUtf8(key));
    else
        d.insert(QString::fromUtf8(key), value);
    return PlistValue::dict(std::move(d));
}

// Builds the compressed form by hand, so that a test can choose both the inner bytes and a stated
// size that need not be true. A none size leaves the field out.
PlistValue compressedStorage(const QByteArray &inner, const PlistValue &uncompressedSize)
{
    int status = 0;
    // bzip2 can need about one percent plus 600 bytes more than its input, which matters for short
    // input that does not shrink. Twice the size plus 1000 covers that: 43 bytes of input get room
    // for 1086.
    const QByteArray stream = Bzip2Codec::compress(inner, quint64(inner.size()) * 2 + 1000, &status);
    EXPECT_EQ(status, 0);
    PlistValue storage = dict({{"cardsCompression", text("bzip")}, {"cards", PlistValue::data(stream)}});
    return withValue(storage, "uncompressedSize", uncompressedSize);
}

// The log line expected when decompression fails, with the libbz2 status as a negative number,
// such as -8 for a full output buffer.
QString uncompressFailure(int status)
{
    return QStringLiteral("Could not uncompress card. Error code = %1").arg(status);
}

// An MD5 digest has 16 bytes, the key length of AES-128. As 32 hex digits it can be given to
// openssl as a raw key.
QByteArray md5Hex(const QString &password)
{
    return QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Md5).toHex();
}

// Feeds the stream to the bzip2 program and returns its standard output. A program that is missing
// or fails marks the test as failed, but the function still returns what it has, so the caller's
// comparison fails as well.
QByteArray bzip2Decompressed(const QByteArray &stream)
{
    const auto r = runTool(QStringLiteral("bzip2"), {QStringLiteral("-dc")}, stream);
    EXPECT_TRUE(r.started) << "bzip2 is not installed (scripts/setup.sh installs it)";
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

// Decrypts whole blocks under the MD5 of the password. Passing the key with -K avoids openssl's
// own derivation from a pass phrase, and -nopad keeps the last block as it is: the stored data is
// filled up with zeros, which openssl would reject as padding.
QByteArray opensslDecrypted(const QByteArray &blocks, const QString &password)
{
    const auto r = runTool(QStringLiteral("openssl"),
                           {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-ecb"),
                            QStringLiteral("-nopad"), QStringLiteral("-K"), QString::fromLatin1(md5Hex(password))},
                           blocks);
    EXPECT_TRUE(r.started) << "openssl is not installed (scripts/setup.sh installs it)";
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return r.out;
}

// Makes every compression fail with a given status while it lives.
class FailingCompressor
{
public:
    // Swaps the compressor that Register uses and keeps the one before it. The status is shared by
    // all instances, so one of them should live at a time.
    explicit FailingCompressor(int status)
    {
        s_status = status;
        // The lambda captures nothing and reads the status from the static member instead. Its
        // parameter named status hides the constructor's, so the assignment writes to the caller
        // of the compressor.
        m_previous = Register::setCompressor([](const QByteArray &, quint64, int *status) {
            *status = s_status;
            return QByteArray();
        });
    }
    // Putting the compressor back here also covers a test that returns early at a failed ASSERT;
    // otherwise the failure would leak into later tests.
    ~FailingCompressor() { Register::setCompressor(m_previous); }

private:
    static inline int s_status = 0;
    Register::Compressor m_previous;
};

} // namespace

// ---- Cards

TEST(PlistValue, TextsReadBackAsGiven)
{
    // Around the length kept in place (14 UTF-8 bytes) and every form a text can take.
    const QString surrogate = QString(QChar(0xD800)) + QStringLiteral("x");
    // At the start of a text this character is also the byte order mark, which a UTF-8 decoder may
    // drop. The cases with one and two of them check that none gets lost.
    const QString mark = QString(QChar(0xFEFF));
    // The list holds a null and an empty string, lengths on both sides of 14 bytes, a character
    // that would be cut by that limit, characters outside the basic plane, lone surrogates, which
    // have no UTF-8 form, and an embedded NUL.
    const QString cases[] = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("Ada"),
        QStringLiteral("fourteen bytes"),  // 14 bytes
        QStringLiteral("fifteen bytes!!"), // 15 bytes
        QString::fromUtf8("Wiśniewski"),
        QString::fromUtf8("abcdefghijkl\xc3\xa9"),  // the 14th byte ends a character
        QString::fromUtf8("abcdefghijklm\xc3\xa9"), // the 14th byte is inside one
        QString::fromUtf8("\xe9\x88\xb4\xe6\x9c\xa8 \xf0\x9f\x98\x80 \xf0\x9f\x98\x80 \xf0\x9f\x98\x80"),
        mark + mark + QStringLiteral("after two marks"),
        mark + QStringLiteral("x"),
        surrogate,
        QStringLiteral("a") + QChar(0xDC00),
        QString(5000, QLatin1Char('z')),
        QStringLiteral("line\nbreak\ttab\r") + QChar(0),
    };
    for (const QString &s : cases) {
        SCOPED_TRACE(s.toStdString());
        const PlistValue v = PlistValue::text(s);
        EXPECT_TRUE(v.isString());
        EXPECT_EQ(v.type(), PlistType::String);
        EXPECT_EQ(v.toText(), s);
        // QString compares a null and an empty string as equal, so the comparison above cannot
        // tell them apart. Whether null survives has to be asked separately.
        EXPECT_EQ(v.toText().isNull(), s.isNull());
        // The length counts UTF-16 units as QString does, not stored bytes: "Wiśniewski" has 10
        // units but 11 bytes in UTF-8.
        EXPECT_EQ(v.textLength(), s.size());
        EXPECT_EQ(RegisterCard::stringForValue(v), s.isNull() ? QStringLiteral("") : s);
        // A copy that outlives the value it came from keeps the text.
        PlistValue copy;
        {
            // This value ends with the block, before the copy is read again. A copy that merely
            // pointed into it would then read freed memory.
            const PlistValue temporary = PlistValue::text(s);
            copy = temporary;
        }
        EXPECT_EQ(copy, v);
        EXPECT_EQ(copy.toText(), s);
        // A null view tells the caller that there are no UTF-8 bytes to be had: for a text with a
        // lone surrogate, and also for a null text.
        EXPECT_EQ(v.textUtf8().isNull(), !QStringView(s).isValidUtf16() || s.isNull());
        // Texts with a lone surrogate are left out here, since toUtf8 replaces the surrogate and
        // the value read back would be another text.
        if (QStringView(s).isValidUtf16()) {
            const QByteArray utf8 = s.toUtf8();
            EXPECT_EQ(v.textUtf8(), QByteArrayView(utf8));
            // Coming from UTF-8, a null text turns into an empty one. The two values are equal
            // nevertheless, as the next check demands.
            const PlistValue read = PlistValue::textFromUtf8(utf8);
            EXPECT_EQ(read, v);
            EXPECT_EQ(read.toText(), s.isNull() ? QStringLiteral("") : s);
        }
    }
}

// Compares each pair of the list, where no two entries may be equal. Number, text, boolean, date
// and data all appear with a value like 1, so that the kind has to decide; two long texts differ
// in their last letter alone.
TEST(PlistValue, EqualityByKindAndValue)
{
    const QString surrogate = QString(QChar(0xD800));
    const std::vector<PlistValue> distinct = {
        PlistValue(),
        PlistValue::text(QStringLiteral("1")),
        PlistValue::text(QStringLiteral("a text well over fourteen bytes")),
        PlistValue::text(QStringLiteral("a text well over fourteen bytez")),
        PlistValue::text(surrogate),
        PlistValue::text(surrogate + QStringLiteral("a")),
        PlistValue::integer(1),
        PlistValue::integer(-1),
        PlistValue::unsignedInteger(quint64(1) << 63),
        PlistValue::real(1.0),
        PlistValue::real(std::nan("")),
        PlistValue::boolean(true),
        PlistValue::boolean(false),
        PlistValue::date(PlistDate{1}),
        PlistValue::date(PlistDate{-4'000'000'000}),
        PlistValue::data(QByteArray("1")),
        PlistValue::array(PlistArray{PlistValue::integer(1)}),
        PlistValue::array(PlistArray{}),
        dict({{"a", PlistValue::integer(1)}}),
        dict({}),
    };
    for (size_t i = 0; i < distinct.size(); ++i) {
        for (size_t j = 0; j < distinct.size(); ++j) {
            const PlistValue copy = distinct[j];
            // Each entry is compared with a copy, so that it must equal itself as a separate
            // object. That includes NaN, which as a plain double would not equal itself.
            EXPECT_EQ(distinct[i] == copy, i == j) << i << " against " << j;
        }
    }
    // Null and empty texts are the same text, and texts made either way are equal.
    EXPECT_EQ(PlistValue::text(QString()), PlistValue::text(QStringLiteral("")));
    // The second literal is split after \xb3 because a hex escape takes in every hex digit that
    // follows, and the d of the text would become part of it.
    EXPECT_EQ(PlistValue::text(QString::fromUtf8("Łódź and more than fourteen")),
              PlistValue::textFromUtf8("\xc5\x81\xc3\xb3"
                                       "d\xc5\xba and more than fourteen"));
    // The two zeros are equal as values although their texts differ, "0" and "-0", as the cases
    // for stringForKey show.
    EXPECT_EQ(PlistValue::real(0.0), PlistValue::real(-0.0));
}

TEST(PlistValue, NumbersAndDatesKeepTheirValues)
{
    // Guards the size of a value. With up to 14 bytes of text kept in place, two bytes are left
    // for everything else, so a new member would easily break this.
    EXPECT_EQ(sizeof(PlistValue), 16u);
    const qint64 ints[] = {0, 1, -1, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()};
    for (qint64 i : ints) {
        const PlistValue v = PlistValue::integer(i);
        EXPECT_TRUE(v.isInteger());
        EXPECT_FALSE(v.isLargeUnsigned());
        EXPECT_EQ(v.toInteger(), i);
        // A negative number has no unsigned counterpart and gives 0 instead of wrapping round: -1
        // becomes 0, not 18446744073709551615.
        EXPECT_EQ(v.toUnsigned(), i > 0 ? quint64(i) : 0u);
        EXPECT_EQ(v.integerText(), QString::number(i));
    }
    const PlistValue big = PlistValue::unsignedInteger(~quint64(0));
    EXPECT_TRUE(big.isInteger() && big.isLargeUnsigned());
    EXPECT_EQ(big.toUnsigned(), ~quint64(0));
    // A number above the signed range is cut to the largest qint64. Code that needs the exact
    // number has to ask isLargeUnsigned first and then use toUnsigned or integerText.
    EXPECT_EQ(big.toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(big.integerText(), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(PlistValue::real(-2.5).toReal(), -2.5);
    EXPECT_EQ(PlistValue::real(-2.5).toDouble(), -2.5);
    EXPECT_EQ(PlistValue::date(PlistDate{-4'000'000'000}).toDate().secondsSinceEpoch, -4'000'000'000);
    EXPECT_TRUE(PlistValue::boolean(true).toBool());
    // Other kinds answer empty values of the kind asked for.
    const PlistValue text = PlistValue::text(QStringLiteral("12"));
    // The text "12" is not parsed as a number: asking a value for another kind never converts it.
    EXPECT_EQ(text.toInteger(), 0);
    EXPECT_EQ(text.toReal(), 0.0);
    EXPECT_EQ(text.toDate(), PlistDate{});
    EXPECT_TRUE(text.toData().isEmpty());
    EXPECT_TRUE(text.toArray().isEmpty());
    EXPECT_TRUE(text.toDict().isEmpty());
    EXPECT_TRUE(PlistValue::integer(12).toText().isNull());
    EXPECT_EQ(PlistValue::integer(12).textLength(), 0);
}

TEST(PlistValue, SharedBlocksOutliveTheirFirstOwner)
{
    // Moves and assignments across kinds release what they replace exactly once (the
    // sanitizer build reports a leak or a double release).
    PlistValue nested;
    {
        PlistDict d;
        d.append(QStringLiteral("Notes"), PlistValue::text(QString(100, QLatin1Char('n'))));
        d.append(QStringLiteral("Blob"), PlistValue::data(QByteArray(64, 'b')));
        // The dictionary is moved into the array, so from here on the nested value alone keeps the
        // long text and the data alive.
        nested = PlistValue::array(PlistArray{PlistValue::dict(std::move(d)), PlistValue::integer(3)});
    }
    // Eight copies of one nested value share its blocks. The assignments that follow replace some
    // of them by other kinds, by moved values and by themselves.
    std::vector<PlistValue> values(8, nested);
    values[1] = PlistValue::text(QString(40, QLatin1Char('x')));
    // The target held a share of the nested value, which has to be released, while the source must
    // end as none and no longer own the text.
    values[2] = std::move(values[1]);
    EXPECT_TRUE(values[1].isNone());
    const PlistValue &same = values[3];
    values[3] = same; // assigning a value to itself keeps it
    values[4] = PlistValue::integer(9);
    values[5] = values[2];
    // Drops the first owner. Positions 0, 3, 6 and 7 still hold the nested value, so its contents
    // must remain readable.
    nested = PlistValue();
    EXPECT_EQ(values[3].toArray().at(0).toDict().value(QStringLiteral("Notes")).toText(),
              QString(100, QLatin1Char('n')));
    EXPECT_EQ(values[0].toArray().at(0).toDict().value(QStringLiteral("Blob")).toData(), QByteArray(64, 'b'));
    EXPECT_EQ(values[5].toText(), QString(40, QLatin1Char('x')));
    // Swapping the first element makes the list shift or move its values. Afterwards the others
    // stand where they were: none at 1, and at 3 the array with its two elements.
    QList<PlistValue> list(values.begin(), values.end());
    list.removeAt(0);
    list.insert(0, PlistValue::text(QStringLiteral("first and long enough to share")));
    EXPECT_EQ(list.at(0).toText(), QStringLiteral("first and long enough to share"));
    EXPECT_EQ(list.at(3).toArray().size(), 2);
    EXPECT_TRUE(list.at(1).isNone());
}

TEST(PlistValue, TextsMadeOnAThreadOutliveIt)
{
    // Texts of many sizes, enough to fill several of the blocks that a thread shares among
    // its texts; they are read after the thread has ended and after most of them are gone.
    auto textOf = [](int i) -> QString {
        // The number makes each text unique, the run of 0 to 699 letters varies its size, and the
        // closing é makes the byte count differ from the length. For i = 0 the text has three
        // bytes and fits in the value; for 699 it has 704.
        return QString::number(i) + QString(i % 700, QChar(u'a' + i % 26)) + QString::fromUtf8("\xc3\xa9");
    };
    constexpr int n = 3000;
    std::vector<PlistValue> made(n);
    // The thread fills slots that exist beforehand, and they are read only after join, so the
    // vector needs no lock.
    std::thread maker([&] {
        for (int i = 0; i < n; ++i)
            made[size_t(i)] = PlistValue::text(textOf(i));
    });
    maker.join();
    std::vector<PlistValue> kept;
    // Keeps every seventh text, 429 of the 3000. Clearing the vector then releases their
    // neighbours, so that a block stays in use for just a few of its texts.
    for (int i = 0; i < n; i += 7)
        kept.push_back(made[size_t(i)]);
    made.clear();
    for (size_t k = 0; k < kept.size(); ++k) {
        // Finds the number of a kept text again: the one at k = 428 was made for i = 2996.
        const int i = int(k) * 7;
        ASSERT_EQ(kept[k].toText(), textOf(i)) << i;
        EXPECT_EQ(kept[k].textLength(), textOf(i).size());
        EXPECT_EQ(kept[k], PlistValue::textFromUtf8(textOf(i).toUtf8()));
        // Neighbours were made for numbers seven apart and must differ. Equality that looked at
        // the block and not at the text's own bytes would fail here.
        if (k > 0) {
            EXPECT_NE(kept[k], kept[k - 1]);
        }
    }
}

TEST(PlistValue, DictionaryValuesKeepTheirEntriesAndWhatTheyShare)
{
    const QString notes = QStringLiteral("a text too long to be kept in its value");
    // Makes a new dictionary on each call, with room for 32 entries but just three in use. Whether
    // dict() may give that room back depends on who else holds the dictionary.
    auto filled = [&] {
        PlistDict d;
        d.reserve(32); // as a reader reserves for the size of the dictionary before
        d.append(QStringLiteral("Name"), text("Ada"));
        d.append(QStringLiteral("Notes"), PlistValue::text(notes));
        d.append(QStringLiteral("Number"), PlistValue::integer(7));
        return d;
    };
    // Lists shared with another dictionary stay shared, not copied to fit.
    const PlistDict shared = filled();
    const PlistValue copy = PlistValue::dict(shared);
    // Equal addresses prove sharing. Shrinking the copy would have made a second list of keys and
    // a second block of values while the first ones live on.
    EXPECT_EQ(copy.toDict().keys().constData(), shared.keys().constData());
    EXPECT_EQ(&copy.toDict().valueAt(0), &shared.valueAt(0));

    // A dictionary of its own gives back its room and keeps every entry in its order.
    const PlistValue own = PlistValue::dict(filled());
    const PlistDict &d = own.toDict();
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d.keys(), (QList<QString>{QStringLiteral("Name"), QStringLiteral("Notes"), QStringLiteral("Number")}));
    EXPECT_EQ(d.valueAt(0), text("Ada"));
    EXPECT_EQ(d.valueAt(1).toText(), notes);
    EXPECT_EQ(d.value(QStringLiteral("Number")).toInteger(), 7);
    EXPECT_EQ(own, PlistValue::dict(filled()));
    // The card begins with the value's dictionary and then adds a key. It has to take a copy of
    // its own at that point, since the value still has to show three entries.
    RegisterCard card(own);
    card.setValue(text("Berlin"), QStringLiteral("City"));
    EXPECT_EQ(card.propertyList()->size(), 4);
    EXPECT_EQ(own.toDict().size(), 3) << "the value does not change with the card made of it";
}

TEST(PlistValue, DictionaryCopiesChangeApart)
{
    // Copies share their values until one of them changes; every change (replace, append,
    // removal at the front, middle and end, moves and assignments) leaves the others as
    // they were. The sanitizer build reports a value released twice or never.
    const QString notes = QStringLiteral("a text too long to be kept in its value");
    // Hides the helper of the same name on purpose of the order: this one returns the keys of a
    // dictionary as they stand, unsorted.
    auto keysOf = [](const PlistDict &d) { return d.keys(); };
    auto textsOf = [](const PlistDict &d) {
        QStringList texts;
        for (qsizetype i = 0; i < d.size(); ++i)
            texts.append(RegisterCard::stringForValue(d.valueAt(i)));
        return texts;
    };
    PlistDict original;
    // Every third value is a long text held in a shared block, the others are integers held in
    // place. A change therefore has to handle the share counts of some values and simply copy the
    // others.
    for (int i = 0; i < 40; ++i) // beyond the size that looks keys up by a hash
        original.append(QStringLiteral("k%1").arg(i), i % 3 ? PlistValue::integer(i) : PlistValue::text(notes));
    const QStringList originalTexts = textsOf(original);

    // Two inserts and three removals turn 40 entries into 38: k1 is replaced in its place, "new"
    // is appended, and k0, k20 and k39 go. The second removal of k0 finds nothing and returns
    // false.
    PlistDict a = original;
    a.insert(QStringLiteral("k1"), text("one"));
    a.insert(QStringLiteral("new"), text("last"));
    EXPECT_TRUE(a.remove(QStringLiteral("k0")));
    EXPECT_TRUE(a.remove(QStringLiteral("k20")));
    EXPECT_TRUE(a.remove(QStringLiteral("k39")));
    EXPECT_FALSE(a.remove(QStringLiteral("k0")));
    ASSERT_EQ(a.size(), 38);
    EXPECT_EQ(a.keyAt(0), QStringLiteral("k1"));
    EXPECT_EQ(a.valueAt(0), text("one"));
    EXPECT_EQ(a.value(QStringLiteral("new")), text("last"));
    // The removals of k0 and k20 move k22 from position 22 to 20. An index still holding the old
    // positions would give the value of another key.
    EXPECT_EQ(a.value(QStringLiteral("k22")).toInteger(), 22);
    EXPECT_EQ(a.find(QStringLiteral("k20")), nullptr);
    EXPECT_EQ(textsOf(original), originalTexts);
    EXPECT_EQ(original.size(), 40);

    PlistDict b;
    b.append(QStringLiteral("only"), text("b"));
    // Moving leaves a empty but usable: it answers size and find, and it can be assigned to again.
    PlistDict moved = std::move(a);
    EXPECT_EQ(a.size(), 0);
    EXPECT_EQ(a.find(QStringLiteral("k1")), nullptr);
    a = b; // a moved-from dictionary takes a copy as any other
    b = std::move(moved);
    EXPECT_EQ(a.value(QStringLiteral("only")), text("b"));
    EXPECT_EQ(b.size(), 38);
    EXPECT_EQ(b.valueAt(0), text("one"));
    // Assigning a dictionary to itself must not release its block before taking it over again.
    a = a;
    EXPECT_EQ(keysOf(a), QList<QString>{QStringLiteral("only")});

    // A dictionary emptied at the front keeps working as a new one.
    PlistDict small;
    // The second entry's long text is shared with the copy named keep. Removing both entries from
    // the front must release one share of it, not the text that keep still reads.
    small.append(QStringLiteral("x"), text("1"));
    small.append(QStringLiteral("y"), PlistValue::text(notes));
    const PlistDict keep = small;
    EXPECT_TRUE(small.remove(QStringLiteral("x")));
    EXPECT_TRUE(small.remove(QStringLiteral("y")));
    EXPECT_TRUE(small.isEmpty());
    small.append(QStringLiteral("z"), text("2"));
    small.squeeze();
    EXPECT_EQ(small.value(QStringLiteral("z")), text("2"));
    EXPECT_EQ(keep.value(QStringLiteral("y")).toText(), notes);
    // Keys and values are paired by position: the list x, y with the values a, b gives b for y.
    EXPECT_EQ(PlistDict::withSharedKeys(keep.keys(), {text("a"), text("b")}).value(QStringLiteral("y")), text("b"));
}

namespace {

// What a dictionary should hold, kept the plain way.
using Entries = std::vector<std::pair<QString, PlistValue>>;

// Compares a dictionary with the plain list entry by entry. The ASSERT on the size ends just this
// function, which avoids reading past the end; the calling test goes on with its next step.
void expectHolds(const PlistDict &d, const Entries &want)
{
    ASSERT_EQ(d.size(), qsizetype(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(d.keyAt(qsizetype(i)), want[i].first) << i;
        EXPECT_EQ(d.valueAt(qsizetype(i)), want[i].second) << i;
        // Every key is found where it is, by the linear search or by the hash index.
        EXPECT_EQ(d.indexOf(want[i].first), qsizetype(i)) << want[i].first.toStdString();
    }
    EXPECT_EQ(d.find(QStringLiteral("missing")), nullptr);
}

} // namespace

TEST(PlistValue, DictionaryEditsKeepCopiesAndTheIndexRight)
{
    // Each edit, on a dictionary whose values another one shares and on one that has them to
    // itself, small (searched linearly) and large (hashed, the index built before the edit):
    // the edited one holds what it should and finds every key where it is, the other one is
    // as it was. Values of the dictionary itself are handed back to it, so that a copy or a
    // move of its block must not leave them dangling.
    const QString notes = QStringLiteral("a text too long to be kept in its value");
    // An edit applies the same change to the dictionary and to the plain list. The list is the
    // expected result, so both halves must stay in step when an edit is added.
    struct Edit
    {
        const char *name;
        std::function<void(PlistDict &, Entries &)> apply;
    };
    // Gives the index of a key in the plain list. A missing key would give the list's size, which
    // is no element to erase, so the key has to be there.
    auto position = [](const Entries &e, const QString &key) {
        return size_t(std::find_if(e.begin(), e.end(), [&](const auto &p) { return p.first == key; }) - e.begin());
    };
    auto removeKey = [&](const QString &key) {
        // Captures by copy, because the key handed to removeKey is a temporary that is gone before
        // the edit runs.
        return [=](PlistDict &d, Entries &e) {
            EXPECT_TRUE(d.remove(key));
            e.erase(e.begin() + qsizetype(position(e, key)));
        };
    };
    const Edit edits[] = {
        {"replace with its own value",
         [](PlistDict &d, Entries &e) {
             // The value handed over is a reference into the dictionary itself. If the block is
             // copied or moved first, the reference has to be read before the old block goes.
             d.insert(QStringLiteral("k1"), d.valueAt(0));
             e[1].second = e[0].second;
         }},
        {"append its own value",
         [](PlistDict &d, Entries &e) {
             // The same hazard while growing: the last value is passed by reference, and the
             // append may need a larger block.
             d.append(QStringLiteral("new"), d.valueAt(d.size() - 1));
             e.emplace_back(QStringLiteral("new"), e.back().second);
         }},
        {"insert a new key",
         [&](PlistDict &d, Entries &e) {
             d.insert(QStringLiteral("inserted"), PlistValue::text(notes));
             e.emplace_back(QStringLiteral("inserted"), PlistValue::text(notes));
         }},
        {"remove the first", removeKey(QStringLiteral("k0"))},
        {"remove one in the middle", removeKey(QStringLiteral("k3"))},
        {"remove the last", removeKey(QStringLiteral("k4"))},
        {"remove a missing key", [](PlistDict &d, Entries &) { EXPECT_FALSE(d.remove(QStringLiteral("gone"))); }},
        {"reserve, then append twice",
         [](PlistDict &d, Entries &e) {
             // After reserve the two appends fit the room made, so the block is extended in place.
             // Both keys have two characters, hence the value 2 for each.
             d.reserve(d.size() + 8);
             for (const QString &key : {QStringLiteral("r1"), QStringLiteral("r2")}) {
                 d.append(key, PlistValue::integer(key.size()));
                 e.emplace_back(key, PlistValue::integer(key.size()));
             }
         }},
        {"append, then squeeze",
         [](PlistDict &d, Entries &e) {
             d.append(QStringLiteral("s"), PlistValue::real(0.5));
             e.emplace_back(QStringLiteral("s"), PlistValue::real(0.5));
             d.squeeze();
         }},
        {"append taking a key list",
         [](PlistDict &d, Entries &e) {
             // The copy of the key list detaches when it is extended, so the dictionary's own list
             // is unchanged until the call. On success the dictionary uses the given list itself,
             // which the address comparison proves.
             QList<QString> keys = d.keys();
             keys.append(QStringLiteral("taken"));
             EXPECT_TRUE(d.appendTakingKeys(keys, keys.last(), PlistValue::boolean(true)));
             EXPECT_EQ(d.keys().constData(), keys.constData());
             e.emplace_back(keys.last(), PlistValue::boolean(true));
         }},
        {"remove every key, then insert one",
         [](PlistDict &d, Entries &e) {
             // Removes from the back, following the plain list, and so also works on the
             // cumulative dictionary, whose keys differ by then. The insert afterwards has to
             // start from an empty block and an empty index.
             while (!e.empty()) {
                 EXPECT_TRUE(d.remove(e.back().first));
                 e.pop_back();
             }
             d.insert(QStringLiteral("k2"), PlistValue::integer(-2));
             e.emplace_back(QStringLiteral("k2"), PlistValue::integer(-2));
         }},
    };
    for (const int size : {5, 16, 40}) {
        Entries start;
        for (int i = 0; i < size; ++i) {
            // The keys k0 to k4 exist at every size, because the edits name them. The number added
            // to each long text makes it unique, so a value that slipped to another position is
            // noticed.
            start.emplace_back(i < 5 ? QStringLiteral("k%1").arg(i) : QStringLiteral("key number %1").arg(i),
                               i % 3 ? PlistValue::integer(i) : PlistValue::text(notes + QString::number(i)));
        }
        auto made = [&] {
            PlistDict d;
            for (const auto &[key, value] : start)
                d.append(key, value);
            expectHolds(d, start); // looks every key up: a large one has its index now
            return d;
        };
        // This dictionary is never reset between edits, so the order of the table counts: an edit
        // must not remove a key that a later one expects. After the last edit it holds just k2
        // with the value -2.
        PlistDict cumulative = made();
        Entries cumulativeWant = start;
        for (const Edit &edit : edits) {
            SCOPED_TRACE(testing::Message() << size << " entries, " << edit.name);
            for (const bool shared : {true, false}) {
                PlistDict d = made();
                // With sharing, the copy must look like the start after the edit. Without it, the
                // edited dictionary is the sole owner, which allows a change in place; the other
                // one is then simply empty.
                const PlistDict other = shared ? d : PlistDict();
                Entries want = start;
                edit.apply(d, want);
                expectHolds(d, want);
                expectHolds(other, shared ? start : Entries());
            }
            // One dictionary through every edit, its index kept up or rebuilt on the way.
            edit.apply(cumulative, cumulativeWant);
            expectHolds(cumulative, cumulativeWant);
        }
    }
}

TEST(PlistValue, CopiesOfALargeDictionaryLookUpOnManyThreadsAtOnce)
{
    // Copies share one block and so one hash index, which the first lookup builds: threads
    // that look up at once each find every key (the sanitizer build reports the index of a
    // thread that lost the race if it were kept or freed wrongly).
    for (int round = 0; round < 20; ++round) {
        // Made anew in each round and not looked up here, so the index does not exist yet when the
        // threads start. A lookup before that would remove the race the test is after.
        PlistDict d;
        for (int i = 0; i < 200; ++i)
            d.append(QStringLiteral("key %1").arg(i), PlistValue::integer(i));
        std::vector<std::thread> threads;
        std::atomic<int> wrong{0};
        for (int t = 0; t < 4; ++t) {
            // Each thread holds a copy made on the main thread, so the block lives until the last
            // thread is done with it.
            threads.emplace_back([&wrong, copy = d, t] {
                for (int i = 0; i < 200; ++i) {
                    // Since 7 and 200 have no common factor, i * 7 modulo 200 meets each key once.
                    // The offsets 0, 31, 62 and 93 let the threads begin at different keys.
                    const int k = (i * 7 + t * 31) % 200;
                    const PlistValue *v = copy.find(QStringLiteral("key %1").arg(k));
                    // Counts a missing key and a wrong value alike, in an atomic counter that is
                    // read after the threads have been joined.
                    wrong += !v || v->toInteger() != k;
                }
            });
        }
        for (std::thread &t : threads)
            t.join();
        EXPECT_EQ(wrong.load(), 0);
    }
}

// ---- Key lists shared by cards alike

namespace {

// Keys as a reader of another thread would make them: equal texts, data of their own.
QList<QString> freshKeys(const QList<QString> &keys)
{
    // Builds each string from its characters, which copies them. Copying the QString would share
    // its data, and the cache might then succeed by comparing addresses alone.
    QList<QString> fresh;
    for (const QString &key : keys)
        fresh.append(QString(key.constData(), key.size()));
    return fresh;
}

// The layouts of `count` sorts of cards: subsets of twelve keys, by twos that only differ in a
// key of one length and first letter ("Name" or "Note" in front).
QList<QList<QString>> layouts(int count)
{
    const QStringList all{QStringLiteral("Name"),  QStringLiteral("City"),     QStringLiteral("E-mail"),
                          QStringLiteral("Phone"), QStringLiteral("Customer"), QStringLiteral("Balance"),
                          QStringLiteral("Born"),  QStringLiteral("Added"),    QStringLiteral("Notes"),
                          QStringLiteral("Tags"),  QStringLiteral("Zip"),      QStringLiteral("Country")};
    QList<QList<QString>> out;
    for (int l = 0; l < count; ++l) {
        QList<QString> keys;
        for (int k = 0; k < all.size(); ++k) {
            // Bit k - 1 of l leaves key k out, and bit 0 chooses between "Name" and "Note". For l
            // = 5, binary 101, the list starts with "Note" and lacks "Phone". The first two
            // positions are always filled, and different numbers give different lists.
            if (k >= 2 && (l >> (k - 1) & 1))
                continue; // missing here
            keys.append(k == 0 && l % 2 ? QStringLiteral("Note") : all.at(k));
        }
        out.append(keys);
    }
    return out;
}

// Gives all keys the same value, the number of the card, so that a later check can tell which card
// it has before it.
PlistDict cardOf(const QList<QString> &keys, int number)
{
    PlistDict d;
    for (const QString &key : keys)
        d.append(key, PlistValue::integer(number));
    return d;
}

} // namespace

TEST(KeyListCache, CardsOfOneLayoutShareOneListAndKeepTheirKeys)
{
    // States how many layouts are mixed and how many key lists may remain. The last case goes
    // without a limit on lists; there just the keys, the values and the size of the cache are
    // checked.
    struct Case
    {
        int layouts;
        size_t lists; // distinct key lists among the cards at most; 0: any number
    };
    // Within what it remembers, one list for each layout; beyond, more lists but the same keys.
    for (const Case c :
         {Case{1, 1}, Case{40, 40}, Case{int(KeyListCache::kRemembered), KeyListCache::kRemembered}, Case{200, 0}}) {
        SCOPED_TRACE(c.layouts);
        const QList<QList<QString>> sorts = layouts(c.layouts);
        KeyListCache cache;
        std::vector<PlistDict> cards;
        std::set<const QString *> lists;
        for (int i = 0; i < 3000; ++i) {
            // Steps through the layouts seven at a time, so that neighbouring cards differ in
            // layout whenever there are several. With 40 layouts the order is 0, 7, 14, 21, 28,
            // 35, 2 and so on.
            PlistDict d = cardOf(freshKeys(sorts.at(i * 7 % c.layouts)), i);
            cache.share(d);
            cards.push_back(std::move(d));
        }
        // Runs after all cards have been through the cache, so that a list changed later on behalf
        // of another card is noticed in the earlier ones.
        for (int i = 0; i < 3000; ++i) {
            const PlistDict &d = cards[size_t(i)];
            ASSERT_EQ(d.keys(), sorts.at(i * 7 % c.layouts)) << i;
            EXPECT_EQ(d.valueAt(d.size() - 1).toInteger(), i);
            // The cards are all alive, so distinct addresses mean distinct lists, and the set
            // counts how many are really held.
            lists.insert(d.keys().constData());
        }
        if (c.lists > 0) {
            EXPECT_LE(lists.size(), c.lists);
        }
        // The cache has to stay within its limit however many layouts go by.
        EXPECT_LE(cache.size(), KeyListCache::kRemembered);
    }
}

TEST(KeyListCache, AKeyAddedToACardTakesTheListOfItsNewLayout)
{
    const QList<QList<QString>> sorts = layouts(30);
    KeyListCache cache;
    std::vector<PlistDict> full;
    // Puts each full layout into the cache first. The cards are kept in the vector because their
    // lists are compared by address below.
    for (const QList<QString> &keys : sorts) {
        full.push_back(cardOf(freshKeys(keys), 0));
        cache.share(full.back());
    }
    for (int l = 0; l < sorts.size(); ++l) {
        const QList<QString> &keys = sorts.at(l);
        // Makes a card that lacks the last key of the layout, with strings of its own. Sharing it
        // first makes the append start from a list that the cache has seen.
        PlistDict d = cardOf(freshKeys(keys.first(keys.size() - 1)), 1);
        cache.share(d);
        cache.append(d, keys.last(), PlistValue::integer(2));
        ASSERT_EQ(d.keys(), keys) << l;
        // The card must end up with the very list that the full card of this layout holds. Equal
        // keys in a list of its own would pass the check before this one but not this.
        EXPECT_EQ(d.keys().constData(), full[size_t(l)].keys().constData()) << l;
        EXPECT_EQ(d.valueAt(0).toInteger(), 1);
        EXPECT_EQ(d.value(keys.last()).toInteger(), 2);
    }
    // A key that makes a layout not seen yet is appended all the same.
    PlistDict d = cardOf(sorts.at(0), 3);
    cache.append(d, QStringLiteral("Extra"), PlistValue::integer(4));
    EXPECT_EQ(d.keys(), sorts.at(0) + QList<QString>{QStringLiteral("Extra")});
    EXPECT_EQ(d.value(QStringLiteral("Extra")).toInteger(), 4);
    // The new card started from the same strings as the first layout, so appending must not write
    // into a list that others use.
    EXPECT_EQ(full[0].keys(), sorts.at(0)) << "the list it came from is not changed";
}

// Covers values that are not dictionaries, among them an array that contains one: it is not
// unwrapped. Such a card gives a null propertyList(), so callers have to check before using it,
// while value() and stringForKey() may be called all the same.
TEST(RegisterCard, NonDictionaryGivesACardWithoutProperties)
{
    for (const PlistValue &v : {PlistValue(), text("Ada"), array({dict({{"Name", text("Ada")}})}),
                                PlistValue::integer(3), PlistValue::data("x")}) {
        const RegisterCard card(v);
        EXPECT_FALSE(card.hasPropertyList());
        EXPECT_EQ(card.propertyList(), nullptr);
        EXPECT_TRUE(card.propertyListValue().isNone());
        EXPECT_TRUE(card.value(QStringLiteral("Name")).isNone());
        EXPECT_TRUE(card.stringForKey(QStringLiteral("Name")).isNull());
    }
}

TEST(RegisterCard, AnEmptyDictionaryIsNotNone)
{
    // A card of an empty dictionary has one, and keeps it through copies; a card without one
    // stays without one whatever happens to another card without one.
    const RegisterCard empty(PlistValue::dict(PlistDict()));
    // Ends the test here if there is no dictionary, since the next line uses the pointer.
    ASSERT_TRUE(empty.hasPropertyList());
    EXPECT_TRUE(empty.propertyList()->isEmpty());
    EXPECT_TRUE(empty.propertyListValue().isDict());
    EXPECT_TRUE(RegisterCard(empty).hasPropertyList());
    EXPECT_TRUE(RegisterCard(empty.propertyListValue()).hasPropertyList());
    EXPECT_TRUE(RegisterCard::createWithProperties(PlistDict())->hasPropertyList());

    const RegisterCard none;
    // Copies and fills cards that started without a dictionary. If such cards shared one common
    // empty dictionary, "Ada" or "Bob" would turn up in the others.
    RegisterCard copy = none;
    RegisterCard filled;
    filled.setValue(text("Ada"), QStringLiteral("Name"));
    copy.setValue(text("Bob"), QStringLiteral("Name"));
    EXPECT_EQ(copy.value(QStringLiteral("Name")), text("Bob"));
    EXPECT_EQ(filled.value(QStringLiteral("Name")), text("Ada"));
    // Runs after the other cards were filled, and takes a card without properties from each way of
    // making one.
    for (const RegisterCard &c : {none, RegisterCard(), *RegisterCard::create(), RegisterCard(PlistValue())}) {
        EXPECT_FALSE(c.hasPropertyList());
        EXPECT_TRUE(c.value(QStringLiteral("Name")).isNone());
    }
}

TEST(RegisterCard, OwnDictionaryIsSharedWithCallers)
{
    PlistDict source;
    source.insert(QStringLiteral("Name"), text("Ada"));
    // The card and source start out with the same contents. The two inserts after this line go to
    // source alone, and the card must not show them.
    RegisterCard card(PlistValue::dict(source));
    source.insert(QStringLiteral("Name"), text("Changed"));
    source.insert(QStringLiteral("New"), text("x"));
    EXPECT_EQ(card.value(QStringLiteral("Name")), text("Ada"));
    EXPECT_FALSE(card.propertyList()->contains(QStringLiteral("New")));

    // The dictionary handed out is the card's own: a change through it shows at once.
    card.propertyList()->insert(QStringLiteral("City"), text("Berlin"));
    EXPECT_EQ(card.value(QStringLiteral("City")), text("Berlin"));
}

TEST(RegisterCard, SetValue)
{
    RegisterCard bare;
    // Removal from a card without a dictionary must not create one, because the card would then be
    // saved as an empty dictionary where before it was left out.
    bare.setValue(PlistValue(), QStringLiteral("Name"));
    EXPECT_FALSE(bare.hasPropertyList()) << "removing from a card without a dictionary makes none";

    RegisterCard card;
    card.setValue(text(""), QStringLiteral("Name"));
    ASSERT_TRUE(card.hasPropertyList());
    EXPECT_EQ(card.value(QStringLiteral("Name")), text("")) << "empty text is a value";
    EXPECT_EQ(card.stringForKey(QStringLiteral("Name")), QString());
    // A null string means that the key is missing, an empty one that its value is empty. Comparing
    // with == does not show the difference.
    EXPECT_FALSE(card.stringForKey(QStringLiteral("Name")).isNull());

    card.setValue(PlistValue::integer(1), QStringLiteral("Name"));
    EXPECT_EQ(card.value(QStringLiteral("Name")), PlistValue::integer(1));
    card.setValue(PlistValue(), QStringLiteral("Name"));
    ASSERT_TRUE(card.hasPropertyList()) << "the dictionary stays once made";
    EXPECT_TRUE(card.propertyList()->isEmpty());
}

TEST(RegisterCard, StringForKey)
{
    // Numbers come out in their shortest form and booleans as 1 and 0. The two dates have the same
    // time of day in UTC, 04:05:06, and differ by the hour of summer time, so these cases need the
    // fixed zone.
    const struct
    {
        PlistValue value;
        QString expected;
    } cases[] = {
        {text("Ada"), QStringLiteral("Ada")},
        {PlistValue::integer(42), QStringLiteral("42")},
        {PlistValue::integer(-7), QStringLiteral("-7")},
        {PlistValue::real(3.5), QStringLiteral("3.5")},
        {PlistValue::real(2.0), QStringLiteral("2")},
        {PlistValue::real(-0.0), QStringLiteral("-0")}, // as the number rule prints it
        {PlistValue::real(0.0), QStringLiteral("0")},
        {PlistValue::boolean(true), QStringLiteral("1")},
        {PlistValue::boolean(false), QStringLiteral("0")},
        // 2001-02-03T04:05:06Z, in winter and in summer time
        {PlistValue::date(PlistDate{981173106}), QStringLiteral("2001-02-03 05:05:06 +0100")},
        {PlistValue::date(PlistDate{994133106}), QStringLiteral("2001-07-03 06:05:06 +0200")},
    };
    for (const auto &c : cases) {
        RegisterCard card;
        card.setValue(c.value, QStringLiteral("k"));
        EXPECT_EQ(card.stringForKey(QStringLiteral("k")), c.expected);
        EXPECT_TRUE(card.stringForKey(QStringLiteral("other")).isNull());
    }
    // A reader may hand an empty text over as a null QString: it is a value all the same.
    RegisterCard empty;
    empty.setValue(PlistValue::text(QString()), QStringLiteral("k"));
    EXPECT_FALSE(empty.stringForKey(QStringLiteral("k")).isNull());
    EXPECT_TRUE(empty.stringForKey(QStringLiteral("k")).isEmpty());

    // Texts of containers and data only need to be stable.
    RegisterCard card;
    card.setValue(array({text("a b"), dict({{"k", PlistValue::integer(1)}})}), QStringLiteral("a"));
    card.setValue(PlistValue::data(QByteArray("\x01\x02", 2)), QStringLiteral("d"));
    // Asks twice and compares the answers, without laying down the wording of a container's text.
    EXPECT_EQ(card.stringForKey(QStringLiteral("a")), card.stringForKey(QStringLiteral("a")));
    EXPECT_FALSE(card.stringForKey(QStringLiteral("a")).isEmpty());
    EXPECT_FALSE(card.stringForKey(QStringLiteral("d")).isEmpty());
}

// ---- Register

TEST(Register, CardsAreFoundByIdentity)
{
    Register reg;
    EXPECT_FALSE(reg.hasCardList());
    const CardPtr a = RegisterCard::createWithPropertyList(dict({{"Name", text("Ada")}}));
    const CardPtr twin = RegisterCard::createWithPropertyList(dict({{"Name", text("Ada")}}));
    reg.addCard(a);
    reg.addCard(twin);
    reg.addCard(a);
    // Adding does not look for duplicates, so a card may stand in the list twice and the order of
    // adding is kept.
    EXPECT_EQ(reg.cards(), (QList<CardPtr>{a, twin, a}));
    reg.removeCard(a);
    EXPECT_EQ(reg.cards(), QList<CardPtr>{twin}) << "every occurrence goes, equal content stays";
    reg.removeCard(RegisterCard::create());
    EXPECT_EQ(reg.cards(), QList<CardPtr>{twin});

    const CardPtr b = RegisterCard::create(), c = RegisterCard::create();
    reg.addCards({b, c, b, a});
    // Starting from twin, b, c, b, a, both occurrences of b and the one of a go, which leaves twin
    // and c in their order.
    reg.removeCards({b, a});
    EXPECT_EQ(reg.cards(), (QList<CardPtr>{twin, c}));
}

// Reading the plain form is lenient: a storage of the wrong kind gives an empty register and no
// log line, not a failure. The name of the compression is matched exactly, so "gzip" and "Bzip"
// are ignored and the cards are read as a plain array.
TEST(Register, PlainFormReading)
{
    const struct
    {
        const char *what;
        PlistValue storage;
        int cards;
    } cases[] = {
        {"nothing", PlistValue(), 0},
        {"a text", text("cards"), 0},
        {"an array", array({dict({{"Name", text("Ada")}})}), 0},
        {"no cards key", dict({}), 0},
        {"cards not an array", dict({{"cards", text("Ada")}}), 0},
        {"cards a dictionary", dict({{"cards", dict({{"Name", text("Ada")}})}}), 0},
        {"other compression", dict({{"cardsCompression", text("gzip")}, {"cards", array({dict({})})}}), 1},
        {"compression not a text", dict({{"cardsCompression", PlistValue::integer(1)}, {"cards", array({dict({})})}}),
         1},
        {"Bzip is not bzip", dict({{"cardsCompression", text("Bzip")}, {"cards", array({dict({}), dict({})})}}), 2},
    };
    for (const auto &c : cases) {
        LogCapture log;
        // The password is given although nothing is encrypted, and must make no difference.
        const RegisterPtr reg = Register::fromPropertyList(c.storage, QStringLiteral("unused"));
        ASSERT_TRUE(reg) << c.what;
        EXPECT_EQ(reg->count(), c.cards) << c.what;
        EXPECT_FALSE(reg->wasCompressed()) << c.what;
        EXPECT_TRUE(log.lines.isEmpty()) << c.what;
    }
}

TEST(Register, PlainFormKeepsOrderAndSkipsCardsWithoutProperties)
{
    // The text between the two dictionaries becomes a card without properties. It counts while the
    // register is in memory, three cards, but is not written again, which leaves two.
    const PlistValue storage =
        dict({{"cards",
               array({dict({{"n", PlistValue::integer(1)}}), text("stray"), dict({{"n", PlistValue::integer(3)}})})}});
    const RegisterPtr reg = Register::fromPropertyList(storage);
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg->count(), 3);
    EXPECT_FALSE(reg->cards().at(1)->hasPropertyList());

    const PlistValue plain = reg->propertyList();
    // Without compression the form consists of the cards alone; fields about compression or
    // encryption must not appear.
    EXPECT_EQ(keysOf(plain), QStringList{QStringLiteral("cards")});
    EXPECT_EQ(at(plain, "cards"),
              array({dict({{"n", PlistValue::integer(1)}}), dict({{"n", PlistValue::integer(3)}})}));

    // An emptied card is saved as an empty dictionary, not left out.
    const PlistValue sample = sampleRegister()->propertyList();
    ASSERT_EQ(at(sample, "cards").toArray().size(), 3);
    EXPECT_EQ(at(sample, "cards").toArray().at(2), dict({}));

    Register empty;
    EXPECT_EQ(empty.propertyList(), dict({{"cards", array({})}}));
}

TEST(Register, PasswordProtectedMeansHoldingEncryption)
{
    // The presence of the key decides, whatever its value: even the integer 0 counts. A test field
    // alone does not, nor does an array that merely contains the word.
    EXPECT_TRUE(Register::propertyListIsPasswordProtected(dict({{"encryption", text("Tavel1")}})));
    EXPECT_TRUE(Register::propertyListIsPasswordProtected(dict({{"encryption", PlistValue::integer(0)}})));
    EXPECT_FALSE(Register::propertyListIsPasswordProtected(dict({{"encryptionTest", PlistValue::data("x")}})));
    EXPECT_FALSE(Register::propertyListIsPasswordProtected(array({text("encryption")})));
    EXPECT_FALSE(Register::propertyListIsPasswordProtected(PlistValue()));
}

// ---- Compressed form

TEST(RegisterStorage, CompressedFormRoundTrip)
{
    const RegisterPtr reg = sampleRegister();
    const PlistArray cards = reg->cardPropertyLists();
    LogCapture log;
    // No password and compression asked for. The register remembers the request, which
    // wasCompressed() reports.
    const PlistValue storage = reg->toPropertyList(std::nullopt, true);
    EXPECT_TRUE(reg->wasCompressed());
    EXPECT_EQ(
        keysOf(storage),
        (QStringList{QStringLiteral("cards"), QStringLiteral("cardsCompression"), QStringLiteral("uncompressedSize")}));
    EXPECT_EQ(at(storage, "cardsCompression"), text("bzip"));
    ASSERT_TRUE(at(storage, "cards").isData());
    ASSERT_TRUE(at(storage, "uncompressedSize").isInteger());
    // The stated size is that of the XML before compression, because the reader takes its output
    // capacity from it.
    EXPECT_EQ(at(storage, "uncompressedSize").toInteger(), serialized(cards).size());

    // bzip2 itself gives back the serialized card list.
    EXPECT_EQ(bzip2Decompressed(at(storage, "cards").toData()), serialized(cards));

    const RegisterPtr back = Register::fromPropertyList(storage);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->wasCompressed());
    EXPECT_EQ(cardsOf(*back), cards);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();

    // Asking for the plain form clears the flag again.
    back->propertyList();
    EXPECT_FALSE(back->wasCompressed());
}

TEST(RegisterStorage, CardListOfSeveralBlocksIsCompressedAsItIsWritten)
{
    // Some 3 MB of card list: five blocks, compressed on threads while the writer goes on.
    PlistArray items;
    for (int i = 0; i < 12000; ++i) {
        PlistDict card;
        card.insert(QStringLiteral("Name"), PlistValue::text(QStringLiteral("Card %1").arg(i * 7919 % 100003)));
        // One call of arg replaces every %1 in the repeated text. Card 0 gets twenty times "n0 ",
        // and the lengths vary from card to card, so that block borders fall at different points
        // within cards.
        card.insert(QStringLiteral("Notes"),
                    PlistValue::text(QStringLiteral("n%1 ").repeated(20 + i % 37).arg(i).append(QString(i % 9, u'x'))));
        card.insert(QStringLiteral("Count"), PlistValue::integer(i * 31));
        items.append(PlistValue::dict(std::move(card)));
    }
    const RegisterPtr reg = Register::fromPropertyList(dict({{"cards", PlistValue::array(items)}}));
    ASSERT_TRUE(reg);
    const PlistArray cards = reg->cardPropertyLists();
    const QByteArray list = serialized(cards);
    // Makes sure that the list is longer than five times 600000 bytes. A shorter one might need
    // fewer blocks and would no longer test the work on several of them.
    ASSERT_GT(list.size(), 5 * 600000);
    // Starts with a value that is not success, so that a call which never sets the status cannot
    // pass.
    int status = 12345;
    const QByteArray oneThread =
        Bzip2Codec::compressOnThreads(list, quint64(list.size()) * 2, &status, 1); // what the file held before
    ASSERT_EQ(status, 0);

    LogCapture log;
    const PlistValue storage = reg->toPropertyList(std::nullopt, true);
    EXPECT_EQ(at(storage, "uncompressedSize").toInteger(), list.size());
    // The bytes must not depend on the number of threads. EXPECT_TRUE on the comparison keeps a
    // failure from printing the streams in full.
    EXPECT_TRUE(at(storage, "cards").toData() == oneThread);
    const RegisterPtr back = Register::fromPropertyList(storage);
    ASSERT_TRUE(back);
    EXPECT_EQ(cardsOf(*back), cards);

    // Runs the same large list through the protected form, where the compressed stream is
    // encrypted as well.
    const PlistValue sealed = reg->toPropertyList(QStringLiteral("secret"), true);
    const RegisterPtr opened = Register::fromPropertyList(sealed, QStringLiteral("secret"));
    ASSERT_TRUE(opened);
    EXPECT_EQ(cardsOf(*opened), cards);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();
}

TEST(RegisterStorage, EmptyRegisterCompressed)
{
    Register reg;
    const PlistValue storage = reg.toPropertyList(std::nullopt, true);
    ASSERT_TRUE(at(storage, "cards").isData());
    // An empty register compresses the XML of an empty array, not zero bytes, so there is still a
    // document to parse on reading.
    EXPECT_EQ(bzip2Decompressed(at(storage, "cards").toData()), serialized({}));
    const RegisterPtr back = Register::fromPropertyList(storage);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->count(), 0);
    EXPECT_TRUE(back->wasCompressed());
}

TEST(RegisterStorage, UncompressedSizeDecidesTheCapacity)
{
    // Long random texts compress only a little, so the stored length S is close to U and a
    // stated size below S * 1.01 is multiplied by ten.
    QRandomGenerator rng(11);
    // The fixed seed gives the same cards in each run, so the relations between the sizes asserted
    // below do not vary.
    PlistArray cards;
    for (int i = 0; i < 5; ++i) {
        QString word;
        // Picks among 75 characters, from '0' to 'z'. Each carries a little over 6 of its 8 bits
        // of information, so compression can save only about a fifth.
        for (int j = 0; j < 2000; ++j)
            word += QLatin1Char(char('0' + rng.bounded(75)));
        cards.append(dict({{"Notes", PlistValue::text(word)}}));
    }
    const QByteArray inner = serialized(cards);
    const qint64 u = inner.size();
    const PlistValue honest = compressedStorage(inner, PlistValue::integer(u));
    const qint64 s = at(honest, "cards").toData().size();
    // The cases below rely on both relations: one byte less than U must still lie above the limit,
    // and half of U below it. If the codec or the texts change, this fails before the cases
    // mislead.
    ASSERT_LT(double(s) * 1.01, double(u - 1));
    ASSERT_GT(double(s) * 1.01, double(u / 2));

    // With U = 11000 and S = 8500 the limit is 8585. A stated 10999 is above it, is taken as it is
    // and falls one byte short. A stated 5500 is below and becomes 55000, which is enough; 550
    // becomes 5500, which is not. A size that is missing, zero, negative or a text leaves no room
    // either.
    const struct
    {
        const char *what;
        PlistValue size;
        int status;
    } cases[] = {
        {"exact", PlistValue::integer(u), 0},
        {"larger", PlistValue::integer(u * 3), 0},
        {"as a real", PlistValue::real(double(u)), 0},
        {"one short, above S * 1.01", PlistValue::integer(u - 1), Bzip2Codec::outbufFull},
        {"half, below S * 1.01, times ten fits", PlistValue::integer(u / 2), 0},
        {"a twentieth, times ten still short", PlistValue::integer(u / 20), Bzip2Codec::outbufFull},
        {"missing", PlistValue(), Bzip2Codec::outbufFull},
        {"zero", PlistValue::integer(0), Bzip2Codec::outbufFull},
        {"negative", PlistValue::integer(-u), Bzip2Codec::outbufFull},
        {"a text", text("100000"), Bzip2Codec::outbufFull},
    };
    for (const auto &c : cases) {
        LogCapture log;
        const RegisterPtr reg = Register::fromPropertyList(withValue(honest, "uncompressedSize", c.size));
        if (c.status == 0) {
            ASSERT_TRUE(reg) << c.what;
            EXPECT_EQ(cardsOf(*reg), cards) << c.what;
            EXPECT_TRUE(log.lines.isEmpty()) << c.what;
        } else {
            // A failed decompression gives no register at all, unlike cards that decompress but
            // cannot be parsed, and logs exactly one line with the status.
            EXPECT_FALSE(reg) << c.what;
            EXPECT_EQ(log.lines, QStringList{uncompressFailure(c.status)}) << c.what;
        }
    }
}

TEST(RegisterStorage, UnreadableCardData)
{
    const PlistValue good = sampleRegister()->toPropertyList(std::nullopt, true);
    QByteArray damaged = at(good, "cards").toData();
    // A bzip2 stream starts with the letters BZh, so changing the first byte makes the header
    // unrecognizable before a block is read.
    damaged[0] = 'X';
    // Cut inside the block: with only the stream trailer missing, the output would already be
    // full at the stated size, and libbz2 reports that (-8) instead.
    const QByteArray truncated = at(good, "cards").toData().left(at(good, "cards").toData().size() / 2);
    // The status tells the cases apart: cards that are not data count as a wrong parameter, data
    // without the header as a wrong magic number, and data that ends too early, even empty data,
    // as an unexpected end.
    const struct
    {
        const char *what;
        PlistValue cards;
        int status;
    } cases[] = {
        {"missing", PlistValue(), Bzip2Codec::paramError},
        {"an array", array({dict({{"Name", text("Ada")}})}), Bzip2Codec::paramError},
        {"a text", text("BZh6"), Bzip2Codec::paramError},
        {"not bzip2", PlistValue::data(damaged), Bzip2Codec::dataErrorMagic},
        {"truncated", PlistValue::data(truncated), Bzip2Codec::unexpectedEof},
        {"empty data", PlistValue::data(QByteArray()), Bzip2Codec::unexpectedEof},
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_FALSE(Register::fromPropertyList(withValue(good, "cards", c.cards))) << c.what;
        EXPECT_EQ(log.lines, QStringList{uncompressFailure(c.status)}) << c.what;
    }
}

TEST(RegisterStorage, InnerBytesThatAreNotACardArray)
{
    const QByteArray notXml("these are not the cards you are looking for");
    // Parses the same bytes directly to learn the parser's message, which the log line must repeat
    // after its prefix.
    const PlistXml::ReadResult parsed = PlistXml::read(notXml);
    ASSERT_FALSE(parsed.ok());
    {
        LogCapture log;
        const RegisterPtr reg =
            Register::fromPropertyList(compressedStorage(notXml, PlistValue::integer(notXml.size())));
        // Here decompression worked, so the result is a register, though an empty one, and the log
        // line is the only sign that the cards could not be read.
        ASSERT_TRUE(reg);
        EXPECT_EQ(reg->count(), 0);
        EXPECT_TRUE(reg->wasCompressed());
        EXPECT_EQ(log.lines, QStringList{QStringLiteral("Failed to read cards data. ") + parsed.errorString});
    }
    {
        // A large card list damaged near its end: its pages were given back as its runs were
        // read, and it is decompressed again for the one-thread read that locates the fault.
        PlistArray cards;
        for (int i = 0; i < 20000; ++i)
            cards.append(dict({{"Name", text("Ada")}, {"Number", PlistValue::integer(i)}}));
        QByteArray inner = PlistXml::write(PlistValue::array(cards));
        // Replaces the nine characters of the last opening tag by eight, so that it no longer fits
        // its closing tag. The stated size is taken from the changed bytes and is still exact.
        inner.replace(inner.lastIndexOf("<integer>"), 9, "<integr>");
        const PlistXml::ReadResult damaged = PlistXml::read(inner);
        ASSERT_FALSE(damaged.ok());
        // The message has to name a line, which shows that the fault was located and not merely
        // noticed.
        ASSERT_TRUE(damaged.errorString.startsWith(QStringLiteral("line "))) << damaged.errorString.toStdString();
        LogCapture log;
        const RegisterPtr reg = Register::fromPropertyList(compressedStorage(inner, PlistValue::integer(inner.size())));
        ASSERT_TRUE(reg);
        EXPECT_EQ(reg->count(), 0);
        EXPECT_EQ(log.lines, QStringList{QStringLiteral("Failed to read cards data. ") + damaged.errorString});
    }
    {
        // A property list that is not an array holds no cards, and is no error.
        const QByteArray inner = PlistXml::write(dict({{"Name", text("Ada")}}));
        LogCapture log;
        const RegisterPtr reg = Register::fromPropertyList(compressedStorage(inner, PlistValue::integer(inner.size())));
        ASSERT_TRUE(reg);
        EXPECT_EQ(reg->count(), 0);
        EXPECT_TRUE(log.lines.isEmpty());
    }
}

TEST(RegisterStorage, TinyStreamClaimingGigabytes)
{
    // 16 MiB of zeros compress to a few dozen bytes; the stated size is almost 2 GiB. Only what
    // the stream produces is decompressed, and zeros are no property list.
    const QByteArray zeros(qsizetype(16) << 20, '\0');
    // The stated size is 2147483647, the largest signed 32-bit number, against 16777216 bytes that
    // the stream really holds.
    const PlistValue storage = compressedStorage(zeros, PlistValue::integer(0x7fffffff));
    ASSERT_LT(at(storage, "cards").toData().size(), 200);
    LogCapture log;
    const RegisterPtr reg = Register::fromPropertyList(storage);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->count(), 0);
    // An ASSERT, because the next check reads the first log line.
    ASSERT_EQ(log.lines.size(), 1);
    EXPECT_TRUE(log.lines.at(0).startsWith(QStringLiteral("Failed to read cards data. ")))
        << log.lines.at(0).toStdString();
}

TEST(RegisterStorage, CompressionFailure)
{
    const RegisterPtr reg = sampleRegister();
    const qint64 u = serialized(reg->cardPropertyLists()).size();
    // Repeats the capacity that the log line names: one percent more than the list plus 100 bytes,
    // with the fraction cut off. A list of 1000 bytes gives 1110.
    const qint64 d = qint64(std::trunc(double(u) * 1.01 + 100));
    // Stays in place to the end of the test, so both the save without a password and the protected
    // ones meet the failure.
    FailingCompressor failing(Bzip2Codec::outbufFull);
    {
        LogCapture log;
        const PlistValue storage = reg->toPropertyList(std::nullopt, true);
        EXPECT_EQ(storage, dict({{"cards", PlistValue::array(reg->cardPropertyLists())}})) << "saved plain instead";
        // The flag follows what was asked for, not the form that resulted: the cards were saved
        // plain, yet it says compressed.
        EXPECT_TRUE(reg->wasCompressed());
        EXPECT_EQ(log.lines,
                  QStringList{QStringLiteral("Compression failed with status -8. Saving uncompressed. "
                                             "uncompressedLength = %1 (%1), compressedLength = %2")
                                  .arg(u)
                                  .arg(d)});
    }
    // The protected form is always built from the compressed stream, so the failure also hits a
    // save that asked for no compression. The result is a none value, which the caller has to
    // check before writing it.
    for (bool compression : {true, false}) {
        LogCapture log;
        EXPECT_TRUE(reg->toPropertyList(QStringLiteral("secret"), compression).isNone())
            << "never unencrypted when a password is set";
        EXPECT_TRUE(log.lines.isEmpty());
    }
}

// ---- Protected form

TEST(RegisterStorage, ProtectedFormRoundTrip)
{
    const RegisterPtr reg = sampleRegister();
    const PlistArray cards = reg->cardPropertyLists();
    // The empty password counts as a password too, and the last one has characters that take two
    // and three bytes in UTF-8.
    for (const QString &password :
         {QStringLiteral("secret"), QStringLiteral(""), QStringLiteral("p\u00e4ss w\u00f6rd \u20ac")}) {
        SCOPED_TRACE(password.toStdString());
        LogCapture log;
        const PlistValue storage = reg->toPropertyList(password, false);
        EXPECT_FALSE(reg->wasCompressed()) << "follows the argument although the form is compressed";
        EXPECT_EQ(
            keysOf(storage),
            (QStringList{QStringLiteral("cards"), QStringLiteral("cardsCompression"), QStringLiteral("encryption"),
                         QStringLiteral("encryptionTest"), QStringLiteral("uncompressedSize")}));
        EXPECT_EQ(at(storage, "encryption"), text("Tavel1"));
        EXPECT_EQ(at(storage, "cardsCompression"), text("bzip"));
        EXPECT_EQ(at(storage, "uncompressedSize").toInteger(), serialized(cards).size());
        EXPECT_TRUE(Register::propertyListIsPasswordProtected(storage));

        const RegisterPtr back = Register::fromPropertyList(storage, password);
        ASSERT_TRUE(back);
        EXPECT_EQ(cardsOf(*back), cards);
        // Reading sets the flag from the stored form, which is compressed, although the register
        // that wrote it was asked for no compression.
        EXPECT_TRUE(back->wasCompressed());

        for (const std::optional<QString> &wrong :
             {std::optional<QString>(password + QLatin1Char('x')), std::optional<QString>(QStringLiteral("Secret")),
              std::optional<QString>()}) {
            // Skips a candidate that happens to be right. An absent password is not equal to an
            // empty one, so a form protected with the empty password must still be refused when
            // none is given.
            if (wrong == password)
                continue;
            EXPECT_FALSE(Register::fromPropertyList(storage, wrong));
        }
        EXPECT_TRUE(log.lines.isEmpty()) << "a wrong password is told by the test, silently";
    }
    // Compression true with a password gives the same form.
    EXPECT_EQ(keysOf(reg->toPropertyList(QStringLiteral("secret"), true)).size(), 5);
    EXPECT_TRUE(reg->wasCompressed());
}

TEST(RegisterStorage, ProtectedFormWithoutUsableTest)
{
    const PlistValue storage = sampleRegister()->toPropertyList(QStringLiteral("secret"), true);
    // A test field that is missing or not data is passed over, and the given key is used directly.
    // The right password then still opens the cards.
    for (const PlistValue &test : {PlistValue(), text("not data"), PlistValue::integer(5)}) {
        const PlistValue untested = withValue(storage, "encryptionTest", test);
        LogCapture log;
        EXPECT_TRUE(Register::fromPropertyList(untested, QStringLiteral("secret")));
        // Without the test a wrong key reaches bzip2, which finds no stream header.
        EXPECT_FALSE(Register::fromPropertyList(untested, QStringLiteral("wrong")));
        // One line in all: the read with the right password logs nothing, and the one with the
        // wrong password fails in the decompressor.
        EXPECT_EQ(log.lines, QStringList{uncompressFailure(Bzip2Codec::dataErrorMagic)});
    }

    // Makes a unit with the key of the same password, so that the test can encrypt test fields of
    // its own which decrypt properly and differ only in their text.
    auto unit = BlockEncryption::encryptionUnitWithKey(BlockEncryption::keyFromString(QStringLiteral("secret")));
    ASSERT_TRUE(unit);
    const QByteArray testText = unit->decrypt(at(storage, "encryptionTest").toData()).value();
    // The comparison covers at most 25 bytes and no more than the field holds. A changed 26th
    // byte, a text of ten right bytes and an empty one therefore open the cards, while another
    // text of full length does not.
    const struct
    {
        const char *what;
        QByteArray test;
        bool opens;
    } cases[] = {
        {"not a container", QByteArray("abc"), false},
        {"other text", unit->encrypt(QByteArray("Another encryption text!!", 26)), false},
        {"first 25 bytes, other last byte", unit->encrypt(testText.left(25) + 'Z'), true},
        {"first 10 bytes only", unit->encrypt(testText.left(10)), true},
        {"empty", unit->encrypt(QByteArray()), true},
    };
    for (const auto &c : cases) {
        LogCapture log;
        EXPECT_EQ(bool(Register::fromPropertyList(withValue(storage, "encryptionTest", PlistValue::data(c.test)),
                                                  QStringLiteral("secret"))),
                  c.opens)
            << c.what;
        // A refusal by the test field is silent, unlike one by the decompressor.
        EXPECT_TRUE(log.lines.isEmpty()) << c.what;
    }

    // Card data that is not a container reads as missing data.
    LogCapture log;
    EXPECT_FALSE(
        Register::fromPropertyList(withValue(storage, "cards", PlistValue::data("short")), QStringLiteral("secret")));
    EXPECT_EQ(log.lines, QStringList{uncompressFailure(Bzip2Codec::paramError)});
}

TEST(RegisterStorage, ProtectedFormDecryptsWithOpenssl)
{
    const QString password = QStringLiteral("K\u00e4sebrot");
    const RegisterPtr reg = sampleRegister();
    const PlistValue storage = reg->toPropertyList(password, true);
    const QByteArray cards = at(storage, "cards").toData();
    const QByteArray test = at(storage, "encryptionTest").toData();
    // The version byte and the four bytes of length are read below, so there has to be more than
    // these five.
    ASSERT_GT(cards.size(), 5);

    // Skip the version byte and the length; the rest is plain AES-128-ECB under MD5(password).
    const QByteArray stream = opensslDecrypted(cards.mid(5), password);
    // The length is stored with its highest byte first: 0, 0, 1, 44 means 300. Each byte goes
    // through uchar, since a plain char above 127 could be negative and would set higher bits.
    const qsizetype length = qsizetype(quint32(uchar(cards[1])) << 24 | quint32(uchar(cards[2])) << 16
                                       | quint32(uchar(cards[3])) << 8 | uchar(cards[4]));
    ASSERT_EQ(stream.size(), cards.size() - 5);
    // AES works on whole blocks of 16 bytes, so the stream is filled up. The filler has to be
    // zeros, and the stored length tells where the stream ends.
    EXPECT_EQ(stream.mid(length), QByteArray(stream.size() - length, '\0'));
    EXPECT_EQ(bzip2Decompressed(stream.left(length)), serialized(reg->cardPropertyLists()));

    // The 26 bytes of the test text fill two blocks of 16, and the five bytes in front make 37.
    EXPECT_EQ(test.size(), 37);
    const QByteArray testText = opensslDecrypted(test.mid(5), password).left(26);
    ASSERT_EQ(testText.size(), 26);
    // The text consists of 25 printable ASCII characters and a closing NUL, which is encrypted
    // along with it.
    for (qsizetype i = 0; i < 25; ++i)
        EXPECT_TRUE(testText[i] >= 0x20 && testText[i] < 0x7f) << "byte " << i;
    EXPECT_EQ(testText[25], '\0');
}

TEST(RegisterStorage, StrongFormRoundTrip)
{
    // While this lives, strong forms are sealed with the smallest memory allowed and a single
    // pass, which the checks of the two cost fields below rely on.
    registers::test::CheapSeal cheap;
    const RegisterPtr reg = sampleRegister();
    const PlistArray cards = reg->cardPropertyLists();
    for (const QString &password :
         {QStringLiteral("secret"), QStringLiteral(""), QStringLiteral("p\u00e4ss w\u00f6rd \u20ac")}) {
        SCOPED_TRACE(password.toStdString());
        LogCapture log;
        const PlistValue storage = reg->toPropertyList(password, false, Register::Protection::Strong);
        EXPECT_FALSE(reg->wasCompressed());
        EXPECT_EQ(keysOf(storage),
                  (QStringList{QStringLiteral("cards"), QStringLiteral("cardsCompression"),
                               QStringLiteral("encryption"), QStringLiteral("encryptionCheck"),
                               QStringLiteral("encryptionCheckNonce"), QStringLiteral("encryptionMemory"),
                               QStringLiteral("encryptionNonce"), QStringLiteral("encryptionPasses"),
                               QStringLiteral("encryptionSalt"), QStringLiteral("uncompressedSize")}));
        EXPECT_EQ(at(storage, "encryption").toText(), Register::strongSchemeName());
        EXPECT_EQ(at(storage, "cardsCompression"), text("bzip"));
        EXPECT_EQ(at(storage, "uncompressedSize").toInteger(), serialized(cards).size());
        EXPECT_EQ(at(storage, "encryptionMemory").toInteger(), qint64(PasswordSeal::minimumMemory));
        EXPECT_EQ(at(storage, "encryptionPasses").toInteger(), 1);
        EXPECT_FALSE(at(storage, "cards").toData().contains("BZh")) << "the bzip2 stream is not stored in the clear";
        EXPECT_TRUE(Register::propertyListIsPasswordProtected(storage));
        EXPECT_EQ(Register::protectionOf(storage), Register::Protection::Strong);
        EXPECT_TRUE(Register::strongFormProblem(storage).isEmpty());

        // Passed to both the good and the bad reads. The first must report no failure, and each
        // bad one must then set its kind.
        Register::ReadStatus status;
        const RegisterPtr back = Register::fromPropertyList(storage, password, nullptr, &status);
        ASSERT_TRUE(back);
        EXPECT_EQ(status.failure, Register::ReadFailure::None);
        EXPECT_EQ(cardsOf(*back), cards);
        EXPECT_TRUE(back->wasCompressed());

        for (const std::optional<QString> &wrong :
             {std::optional<QString>(password + QLatin1Char('x')), std::optional<QString>(QStringLiteral("Secret")),
              std::optional<QString>()}) {
            if (wrong == password)
                continue;
            // In the strong form a missing password and a wrong one are both reported as a wrong
            // password, and neither writes to the log.
            EXPECT_FALSE(Register::fromPropertyList(storage, wrong, nullptr, &status));
            EXPECT_EQ(status.failure, Register::ReadFailure::WrongPassword);
        }
        EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join(QLatin1Char('\n')).toStdString();
    }
    // Two saves of the same cards share no salt, nonce or bytes.
    const PlistValue a = reg->toPropertyList(QStringLiteral("pw"), true, Register::Protection::Strong);
    const PlistValue b = reg->toPropertyList(QStringLiteral("pw"), true, Register::Protection::Strong);
    for (const char *key : {"encryptionSalt", "encryptionNonce", "encryptionCheckNonce", "cards"})
        EXPECT_NE(at(a, key), at(b, key)) << key;
    // The compatible form stays the default of the call, as other writers rely on.
    EXPECT_EQ(Register::protectionOf(reg->toPropertyList(QStringLiteral("pw"), true)),
              Register::Protection::Compatible);
    EXPECT_EQ(Register::protectionOf(reg->toPropertyList(std::nullopt, true)), std::nullopt);
}

// Whatever bit of whatever stored field is changed, the cards are refused, never read (not even
// as an empty register). A changed bit is told as damage wherever the cipher can tell it from a
// wrong password: everywhere but in the key's own parameters and the check.
TEST(RegisterStorage, StrongFormRefusesEveryChangedBit)
{
    registers::test::CheapSeal cheap;
    using F = Register::ReadFailure;
    const QString password = QStringLiteral("secret");
    const PlistValue storage = sampleRegister()->toPropertyList(password, true, Register::Protection::Strong);
    // Names the kinds of failure allowed for each field. The salt and the costs go into the key,
    // so a change there looks like a wrong password. A cost can also leave its bounds: one pass
    // with bit 0 flipped is zero passes, which is refused outright.
    const QHash<QString, QList<F>> flipTold = {
        {QStringLiteral("cards"), {F::Damaged}},
        {QStringLiteral("cardsCompression"), {F::Damaged}},
        {QStringLiteral("uncompressedSize"), {F::Damaged}},
        {QStringLiteral("encryption"), {F::Damaged}},
        {QStringLiteral("encryptionNonce"), {F::Damaged}},
        {QStringLiteral("encryptionSalt"), {F::WrongPassword}},
        {QStringLiteral("encryptionCheck"), {F::WrongPassword}},
        {QStringLiteral("encryptionCheckNonce"), {F::WrongPassword}},
        // Out of bounds before anything is derived, otherwise another key.
        {QStringLiteral("encryptionMemory"), {F::WrongPassword, F::BadParameters}},
        {QStringLiteral("encryptionPasses"), {F::WrongPassword, F::BadParameters}},
    };
    const PlistDict &fields = storage.toDict();
    // A field added to the strong form has to be added to the table as well; otherwise the test
    // stops here and does not skip it silently.
    ASSERT_EQ(fields.size(), flipTold.size());
    qsizetype tried = 0;
    for (qsizetype f = 0; f < fields.size(); ++f) {
        const QString key = fields.keyAt(f);
        const PlistValue &value = fields.valueAt(f);
        SCOPED_TRACE(key.toStdString());
        ASSERT_TRUE(flipTold.contains(key));
        QList<PlistValue> flips;
        QList<PlistValue> others; // other lengths, another kind of value, the field left out
        if (value.isData()) {
            const QByteArray bytes = value.toData();
            for (qsizetype bit = 0; bit < bytes.size() * 8; ++bit) {
                QByteArray flipped = bytes;
                // Splits the running number into byte and bit: 13 means bit 5 of byte 1, the mask
                // 32.
                flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
                flips.append(PlistValue::data(flipped));
            }
            // One byte less and one byte more, with the rest unchanged, so the length has to be
            // checked too.
            others.append(PlistValue::data(bytes.chopped(1)));
            others.append(PlistValue::data(bytes + '\0'));
        } else if (value.isInteger()) {
            // Goes through all 64 bits. Low ones give a slightly different number, high ones a
            // huge one, and the last a negative one.
            for (int bit = 0; bit < 64; ++bit)
                flips.append(PlistValue::integer(value.toInteger() ^ (qint64(1) << bit)));
        } else {
            ASSERT_TRUE(value.isString());
            const QString t = value.toText();
            for (qsizetype i = 0; i < t.size(); ++i) {
                // Seven bits cover what an ASCII character uses, so each change gives another
                // ASCII character.
                for (int bit = 0; bit < 7; ++bit) {
                    QString flipped = t;
                    flipped[i] = QChar(flipped[i].unicode() ^ (1 << bit));
                    flips.append(PlistValue::text(flipped));
                }
            }
        }
        // Puts a value of another kind in the field: an integer for a text, a text for data or a
        // number. The none value after it removes the field.
        others.append(value.isString() ? PlistValue::integer(1) : text("x"));
        others.append(PlistValue());
        for (qsizetype i = 0; i < flips.size() + others.size(); ++i) {
            const bool flip = i < flips.size();
            // Takes the flips first and then the other changes, so that the number in a message
            // identifies the change.
            const PlistValue &v = flip ? flips.at(i) : others.at(i - flips.size());
            Register::ReadStatus status;
            const RegisterPtr read =
                Register::fromPropertyList(withValue(storage, key.toUtf8().constData(), v), password, nullptr, &status);
            // The message uses the register's count, which is evaluated only if the check fails,
            // and then the pointer is not null.
            ASSERT_FALSE(read) << "change " << i << " was read as " << read->count() << " cards";
            EXPECT_NE(status.failure, F::None);
            EXPECT_FALSE(status.message.isEmpty());
            // The exact kind is required for flipped bits alone. For the other changes any failure
            // with a message is enough.
            if (flip) {
                EXPECT_TRUE(flipTold.value(key).contains(status.failure))
                    << "flip " << i << " told as " << int(status.failure) << ": " << status.message.toStdString();
            }
            ++tried;
        }
    }
    // Guards against loops that run over nothing: at least 640 changes, eight for each of 80
    // bytes, must have been tried.
    EXPECT_GT(tried, 8 * (16 + 24 + 24 + 16));

    Register::ReadStatus status;
    EXPECT_FALSE(Register::fromPropertyList(storage, QStringLiteral("Secret"), nullptr, &status));
    EXPECT_EQ(status.failure, F::WrongPassword);
    PlistDict damaged = storage.toDict();
    QByteArray bytes = damaged.value(QStringLiteral("cards")).toData();
    // Flips one bit in the middle of the cipher text while the password is right, so the failure
    // must be called damage and not a wrong password.
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x10);
    damaged.insert(QStringLiteral("cards"), PlistValue::data(bytes));
    EXPECT_FALSE(Register::fromPropertyList(PlistValue::dict(damaged), password, nullptr, &status));
    EXPECT_EQ(status.failure, F::Damaged);
    EXPECT_TRUE(status.message.contains(QLatin1String("damaged")));
}

TEST(RegisterStorage, StrongFormCostIsBoundedBeforeUse)
{
    registers::test::CheapSeal cheap;
    const PlistValue storage =
        sampleRegister()->toPropertyList(QStringLiteral("pw"), true, Register::Protection::Strong);
    // Each row states a part of the message it expects. The passes value 4294967297 would be 1 if
    // it were cut to 32 bits, so it has to be checked at full width. The number beyond qint64 and
    // the real are refused as values of the field, not for their size.
    const struct
    {
        const char *what;
        const char *key;
        PlistValue value;
        const char *problem;
    } cases[] = {
        {"1 TiB of memory", "encryptionMemory", PlistValue::integer(qint64(1) << 40), "bytes of memory"},
        {"negative memory", "encryptionMemory", PlistValue::integer(-1), "bytes of memory"},
        {"memory beyond 64 bits", "encryptionMemory", PlistValue::unsignedInteger(~quint64(0)), "encryptionMemory"},
        {"memory as a real", "encryptionMemory", PlistValue::real(8192.0), "encryptionMemory"},
        {"no passes", "encryptionPasses", PlistValue::integer(0), "passes"},
        {"passes that wrap to one", "encryptionPasses", PlistValue::integer((qint64(1) << 32) + 1), "passes"},
        {"a short salt", "encryptionSalt", PlistValue::data(QByteArray(15, 'a')), "encryptionSalt"},
        {"no nonce", "encryptionNonce", PlistValue(), "encryptionNonce"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const PlistValue changed = withValue(storage, c.key, c.value);
        // The check that needs no password and the read must give the same reason, so a caller can
        // ask for the problem before prompting for a password.
        EXPECT_TRUE(Register::strongFormProblem(changed).contains(QLatin1String(c.problem)))
            << Register::strongFormProblem(changed).toStdString();
        Register::ReadStatus status;
        // The password is the right one, so the refusal can come from the changed field alone.
        EXPECT_FALSE(Register::fromPropertyList(changed, QStringLiteral("pw"), nullptr, &status));
        EXPECT_EQ(status.failure, Register::ReadFailure::BadParameters);
        EXPECT_TRUE(status.message.contains(QLatin1String(c.problem))) << status.message.toStdString();
    }
}

// Cards give the text of a date through the spans of the time zone (and the search writes it
// in ASCII); it must be the text that QDateTime makes for every instant, across the time zone's transitions and outside the usual
// years.
TEST(DateTexts, AgreeWithTheCardsTextOfADate)
{
    DateTexts texts;
    // The long loop goes from about 1811 to 2223 in steps of three days and 3599 seconds. As that
    // is no whole number of days, the time of day shifts by almost an hour each time and all hours
    // get their turn.
    std::vector<qint64> instants;
    for (qint64 s = -5000000000LL; s < 8000000000LL; s += 86400 * 3 + 3599)
        instants.push_back(s);
    // Around the changes of 2024 in Central Europe, and around midnight and the epoch.
    for (const qint64 edge : {1711846800LL, 1729990800LL, 0LL, 1704067200LL})
        for (qint64 d = -3601; d <= 3601; d += 1)
            instants.push_back(edge + d);
    // These are the first second of year 1 and the one before it, the last second of 9999 and the
    // one after it, and the start of year 1000, all in UTC, where the number of digits in a year
    // changes or runs out.
    for (const qint64 far : {-62135596800LL, -62135596801LL, 253402300799LL, 253402300800LL, -30610224000LL})
        instants.push_back(far);
    // The written ASCII form is the same text, for the usual years at least.
    size_t written = 0;
    for (const qint64 s : instants) {
        // Goes through QDateTime on each call, without the learned spans, and serves as the
        // reference.
        const QString expected = DateTexts::throughDateTime(s);
        ASSERT_EQ(texts.text(s), expected) << s;
        char ascii[DateTexts::writtenLength];
        // The written form may refuse an instant, which is no error. The buffer gets no closing
        // NUL to rely on, so its size is passed when the text is compared.
        if (texts.write(s, ascii)) {
            ASSERT_EQ(QString::fromLatin1(ascii, sizeof ascii), expected) << s;
            ++written;
        }
    }
    // More than half of the instants must have been written; otherwise a write that always refuses
    // would pass.
    EXPECT_GT(written, instants.size() / 2);

    // Later ones start with the spans learned so far, several at once on threads of their own,
    // and meet the instants in another order: the texts stay the same.
    std::vector<std::thread> threads;
    std::atomic<size_t> differing{0};
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&instants, &differing, t] {
            DateTexts later;
            // Counts down with an unsigned index: the test comes before the decrement, so the last
            // round has k = 0 and nothing wraps round inside the loop.
            for (size_t k = instants.size(); k-- > 0;) {
                // Each thread takes every fourth instant, so together the four cover each one
                // once. Differences are only counted here and judged after the join.
                if (k % 4 == t && later.text(instants[k]) != DateTexts::throughDateTime(instants[k]))
                    differing.fetch_add(1);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(differing.load(), 0u);
}
