/*
 * Checks a reader and writer of XML property lists from several sides: values that must come back
 * with their kind, spellings that must be taken or refused, error texts with their line, and
 * output compared byte for byte. Most checks hand a document to two parsers, the default one and
 * the streaming one, and require the same verdict and the same value, compared through a text form
 * that keeps kind, bits and order. Small builders make the documents and values, so line numbers
 * in the expectations rest on the fixed layout those builders give. Random inputs come from
 * generators with constant seeds, so a failure can be repeated. The last tests use Python's
 * plistlib as an outside judge and skip themselves when the interpreter cannot be started.
 */
#include "model/plistxml.h"
#include "model/plistxmlscalars.h"
#include "model/registercard.h"

#include "testsupport.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace registers;

namespace {

const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";

// Puts the body on lines of its own between the plist tags, as the writer lays out a document. For
// a scalar such as <integer>7</integer> the result is therefore byte for byte what the writer
// gives, which the integer test uses.
QByteArray doc(const QByteArray &body)
{
    return header + "<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// A kind-exact description of a value, the same as plistlib_peer.py prints: texts and data as
// hex, reals as their bits, dates as seconds, dictionaries in their order.
QByteArray describe(const PlistValue &v)
{
    // No default label, so a compiler can warn when a kind is added and not handled here.
    switch (v.type()) {
    case PlistType::None:
        return "none";
    case PlistType::String:
        // Hex keeps commas, braces and equals signs of a text apart from those of the description
        // itself. An empty text gives just "s:", which still differs from "none".
        return "s:" + v.toText().toUtf8().toHex();
    case PlistType::Integer:
        // integerText covers the signed range and the large unsigned one, so 2^63 is described by
        // its true digits and not by a wrapped negative number.
        return "i:" + v.integerText().toLatin1();
    case PlistType::Real: {
        const double d = v.toReal();
        // The bits are copied and not compared as a number, because 0.0 == -0.0 and a NaN is
        // unequal to itself. Both would blur what a round trip did to the value.
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        // Padded to sixteen digits, so that 0.0 gives sixteen zeros, -0.0 gives 8000000000000000
        // and 2.5 gives 4004000000000000.
        return "r:" + QByteArray::number(bits, 16).rightJustified(16, '0');
    }
    case PlistType::Boolean:
        return v.toBool() ? "b:1" : "b:0";
    case PlistType::Date:
        return "d:" + QByteArray::number(v.toDate().secondsSinceEpoch);
    case PlistType::Data:
        return "x:" + v.toData().toHex();
    case PlistType::Array: {
        QByteArrayList items;
        for (const PlistValue &item : v.toArray())
            items.append(describe(item));
        return "a[" + items.join(',') + "]";
    }
    case PlistType::Dictionary: {
        QByteArrayList items;
        // Walked by position and not by key, so two dictionaries with the same entries in another
        // order get different descriptions.
        const PlistDict &d = v.toDict();
        for (qsizetype i = 0; i < d.size(); ++i)
            items.append(d.keyAt(i).toUtf8().toHex() + "=" + describe(d.valueAt(i)));
        return "{" + items.join(',') + "}";
    }
    }
    // Reached only for a type value outside the enumerators above, and needed because the function
    // must return something then.
    return "?";
}

// Changes one option and leaves the rest at their defaults, so a difference from a plain read
// comes from the choice of parser alone.
PlistXml::ReadResult readStreaming(QByteArrayView bytes)
{
    PlistXml::ReadOptions o;
    o.streaming = true;
    return PlistXml::read(bytes, o);
}

// Reads with both parsers; they must agree on the verdict and the value.
PlistXml::ReadResult readBoth(const QByteArray &bytes)
{
    // The checks in here are EXPECT and not ASSERT, since the fatal kind returns without a value
    // and only compiles in functions returning void. Callers therefore get a result even after a
    // disagreement.
    const PlistXml::ReadResult tree = PlistXml::read(bytes);
    const PlistXml::ReadResult streamed = readStreaming(bytes);
    // The error texts of both parsers are printed but not compared: they may word a refusal
    // differently. Only the first 400 bytes of the input are shown, as some tests read many
    // megabytes.
    EXPECT_EQ(tree.ok(), streamed.ok()) << "tree: " << tree.errorString.toStdString()
                                        << "\nstreaming: " << streamed.errorString.toStdString() << "\n"
                                        << bytes.left(400).toStdString();
    // Two refusals both describe as "none", so this line holds for them too. For accepted input it
    // compares kinds, bits and key order, and it also works for NaN.
    EXPECT_EQ(describe(tree.value), describe(streamed.value));
    // A value is there exactly when the read succeeded. A refused document must not leave a partly
    // built value behind.
    EXPECT_EQ(tree.ok(), !tree.value.isNone());
    // The default parser's result is handed on, so a caller that looks at errorString sees the
    // wording of that parser only.
    return tree;
}

// Writes, then reads with both parsers. When the writer refuses, its empty output is refused by
// the readers as well, so the result holds no value and the caller's comparison fails too instead
// of passing by chance.
PlistValue roundTrip(const PlistValue &v)
{
    QString error;
    const QByteArray bytes = PlistXml::write(v, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const PlistXml::ReadResult r = readBoth(bytes);
    EXPECT_TRUE(r.ok()) << r.errorString.toStdString() << "\n" << bytes.toStdString();
    return r.value;
}

// Keeps the entries in the order given, which the order tests need. Keys are C strings in UTF-8,
// so one ends at its first NUL byte, while an empty key is possible.
PlistValue dictOf(std::initializer_list<std::pair<const char *, PlistValue>> entries)
{
    PlistDict d;
    for (const auto &[k, v] : entries)
        d.append(QString::fromUtf8(k), v);
    return PlistValue::dict(d);
}

// Ends at the first NUL byte as well, so texts that should hold U+0000 are built from QString
// literals instead.
PlistValue text(const char *utf8)
{
    return PlistValue::text(QString::fromUtf8(utf8));
}

// The depth counts the innermost empty array: 1 gives [], and 3 wraps it twice to [[[]]]. Zero
// gives the same as 1.
PlistValue nestedArrays(int depth)
{
    PlistValue v = PlistValue::array({});
    for (int i = 1; i < depth; ++i)
        v = PlistValue::array({v});
    return v;
}

// Builds the text by repetition without making a value, so depths far beyond what may be nested in
// memory, such as 100000, can be tried on the reader.
QByteArray nestedArraysXml(int depth)
{
    return doc(QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth));
}

// ---------------------------------------------------------------------------------------------

TEST(PlistXmlTest, EveryKindRoundTripsWithItsKind)
{
    // U+1F600 lies beyond the first 65536 characters: four bytes in UTF-8 and two units in a
    // QString, D83D and DE00. Code that cuts a text by units or bytes can split it.
    const QString surrogatePair = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The line-end case depends on the writer giving CR as a character reference, since an XML
    // reader turns a raw CR or CRLF into LF. The long texts take 900000 and 400000 bytes in UTF-8.
    // The data case passes its length of 10, because its first byte is NUL and would otherwise end
    // it.
    const std::vector<std::pair<const char *, PlistValue>> cases = {
        {"text", text("Zürich, 東京")},
        {"empty text", text("")},
        {"blank text", text("  \t ")},
        {"markup", text("a & b < c > d ]]> &amp; <!-- x -->")},
        {"line ends", text("cr\rcrlf\r\nlf\ntab\t")},
        {"surrogate pair", PlistValue::text(surrogatePair + QStringLiteral(" and \u007f\ufffd"))},
        // Longer than the streaming reader's chunks, with characters across their borders.
        {"long texts",
         dictOf({{"€", PlistValue::text(QString(300000, QChar(0x20AC)) + QStringLiteral("&<x"))},
                 {"pairs", PlistValue::text(surrogatePair.repeated(100000))}})},
        {"integer", PlistValue::integer(-42)},
        {"integer bounds",
         PlistValue::array({PlistValue::integer(std::numeric_limits<qint64>::max()),
                            PlistValue::integer(std::numeric_limits<qint64>::min()),
                            PlistValue::unsignedInteger(quint64(1) << 63),
                            PlistValue::unsignedInteger(std::numeric_limits<quint64>::max())})},
        {"real", PlistValue::real(2.5)},
        {"booleans", PlistValue::array({PlistValue::boolean(true), PlistValue::boolean(false)})},
        {"date", PlistValue::date(PlistDate{1700000000})},
        {"date before 1970", PlistValue::date(PlistDate{-2208988800})},
        {"data", PlistValue::data(QByteArray("\x00\xff\x10 binary", 10))},
        {"empty data", PlistValue::data({})},
        {"empty containers", PlistValue::array({PlistValue::array({}), PlistValue::dict({})})},
        {"keys in their order",
         dictOf({{"zeta", PlistValue::integer(1)},
                 {"alpha", PlistValue::integer(2)},
                 {"", text("empty key")},
                 {"a&b <c>\r", text("escaped key")}})},
        {"nested",
         dictOf({{"cards",
                  PlistValue::array(
                      {dictOf({{"Name", text("Anna")}, {"Born", PlistValue::date(PlistDate{0})}}), dictOf({})})}})},
    };
    for (const auto &[name, value] : cases) {
        SCOPED_TRACE(name);
        const PlistValue back = roundTrip(value);
        // Descriptions are compared, so a value that came back equal but of another kind, such as
        // a real for an integer, or with its keys reordered, fails.
        EXPECT_EQ(describe(back), describe(value));
    }
}

// Fixes the layout byte for byte: the top value is not indented, each container adds one tab,
// empty containers shrink to one tag, and base64 lines stand at the indentation of their data tag.
TEST(PlistXmlTest, WriterLaysOutLikePlistlib)
{
    const QByteArray expected = header
        + "<plist version=\"1.0\">\n"
          "<dict>\n"
          "\t<key>b</key>\n"
          "\t<array>\n"
          "\t\t<string>x &amp; &lt;y&gt;&#13;</string>\n"
          "\t\t<integer>7</integer>\n"
          "\t\t<true/>\n"
          "\t\t<array/>\n"
          "\t\t<dict/>\n"
          "\t</array>\n"
          "\t<key>a</key>\n"
          "\t<data>\n"
          "\tAAEC\n"
          "\t</data>\n"
          "\t<key>d</key>\n"
          "\t<date>2024-02-29T23:59:59Z</date>\n"
          "</dict>\n"
          "</plist>\n";
    // The three bytes 00 01 02 become AAEC, the CR becomes &#13;, and 1709251199 seconds are the
    // last second of 29 February 2024. Key b stands before a to show that keys are not sorted.
    const PlistValue v =
        dictOf({{"b",
                 PlistValue::array({text("x & <y>\r"), PlistValue::integer(7), PlistValue::boolean(true),
                                    PlistValue::array({}), PlistValue::dict({})})},
                {"a", PlistValue::data(QByteArray("\x00\x01\x02", 3))},
                {"d", PlistValue::date(PlistDate{1709251199})}});
    // Compared as std::string, so that a mismatch is printed as readable text with its lines.
    EXPECT_EQ(PlistXml::write(v).toStdString(), expected.toStdString());
}

// The expected spellings are those of Python's repr for finite numbers: the fewest digits that
// read back to the same bits, ".0" after a whole number, and an exponent of at least two digits
// from 1e16 upward and below 0.0001.
TEST(PlistXmlTest, RealsRoundTripBitForBitInTheShortestForm)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Pairs on either side of the change of form are included: 1234567890123456.0 stays plain
    // while 1e+16 has an exponent, and 0.0001 stays plain while 1e-05 does not. 5e-324 is the
    // smallest subnormal, and the two NaNs differ only in sign.
    const std::vector<std::pair<double, const char *>> cases = {
        {0.1, "0.1"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {100.0, "100.0"},
        {1e16, "1e+16"},
        {1234567890123456.0, "1234567890123456.0"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {-2.5e-7, "-2.5e-07"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {1.0 / 3.0, "0.3333333333333333"},
        {nan, "nan"},
        {-nan, "-nan"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    for (const auto &[value, written] : cases) {
        SCOPED_TRACE(written);
        const QByteArray bytes = PlistXml::write(PlistValue::real(value));
        // The whole element is searched for and not just the number, because "0.1" would also be
        // found inside a longer spelling such as "0.1000000000000000055".
        EXPECT_TRUE(bytes.contains(QByteArray(QByteArray("<real>") + written + "</real>"))) << bytes.toStdString();
        const PlistValue back = roundTrip(PlistValue::real(value));
        ASSERT_TRUE(back.isReal());
        const double d = back.toReal();
        // Compares bytes, since == would pass for 0.0 against -0.0 and fail for a NaN that came
        // back unchanged.
        EXPECT_EQ(std::memcmp(&d, &value, sizeof d), 0);
    }
}

TEST(PlistXmlTest, ReadsRealsAsOtherWritersSpellThem)
{
    const double inf = std::numeric_limits<double>::infinity();
    // White space around the number, a plus sign and a missing digit on one side of the point are
    // all accepted, and names are matched without regard to case. A number too large becomes
    // infinity and one too small becomes zero, both keeping their sign: -1e-400 gives -0.0.
    const std::vector<std::pair<const char *, double>> accepted = {
        {"nan", NAN},   {"NaN", NAN},     {"-nan", -NAN},  {"inf", inf},      {"+infinity", inf}, {"-Infinity", -inf},
        {"INF", inf},   {" 1.5\n", 1.5},  {"+2", 2.0},     {".5", 0.5},       {"5.", 5.0},        {"1E3", 1000.0},
        {"1e400", inf}, {"-1e400", -inf}, {"1e-400", 0.0}, {"-1e-400", -0.0},
    };
    for (const auto &[textValue, expected] : accepted) {
        SCOPED_TRACE(textValue);
        const auto r = readBoth(doc(QByteArray("<real>") + textValue + "</real>"));
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        ASSERT_TRUE(r.value.isReal());
        const double d = r.value.toReal();
        // A NaN is unequal to any number, itself included, so it is recognised by isnan and its
        // sign is looked at separately.
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(d));
            EXPECT_EQ(std::signbit(d), std::signbit(expected));
        } else {
            EXPECT_EQ(d, expected);
            // The line above holds for 0.0 against -0.0, so the sign bit is what tells the results
            // of 1e-400 and -1e-400 apart.
            EXPECT_EQ(std::signbit(d), std::signbit(expected));
        }
    }
    // The C library's strtod would take 0x10 and nan(1), so these show that the grammar here is
    // narrower. "1 2" shows that white space is allowed only around the number, and "e5" and "1e"
    // that digits are needed on both sides of the exponent mark.
    for (const char *bad : {"", " ", "1e", "0x10", "nan(1)", "1,5", "--1", "+-1", "infinityx", "1.5.2", "e5", "1 2"}) {
        SCOPED_TRACE(bad);
        const auto r = readBoth(doc(QByteArray("<real>") + bad + "</real>"));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.errorString.contains(QStringLiteral("invalid real"))) << r.errorString.toStdString();
    }
}

// Pins both the range, from -2^63 to 2^64 - 1, and the single form in which a number is kept: the
// spelling read in is not remembered.
TEST(PlistXmlTest, IntegersAreDecimalOrHexFromMinusTwoToTheSixtyThreeToTwoToTheSixtyFour)
{
    // The digits each reads as, and writes back.
    const std::vector<std::pair<const char *, const char *>> accepted = {
        {"42", "42"},
        {"-42", "-42"},
        {"+42", "42"},
        {" 7\n", "7"},
        {"007", "7"},
        {"0x1F", "31"},
        {"0XfF", "255"},
        {"0x7FFFFFFFFFFFFFFF", "9223372036854775807"},
        {"9223372036854775807", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"9223372036854775808", "9223372036854775808"},
        {"+18446744073709551615", "18446744073709551615"},
        {"0x8000000000000000", "9223372036854775808"},
        {"0xFFFFFFFFFFFFFFFF", "18446744073709551615"},
    };
    // One value is checked three ways: its own digits, the text a register card would show, and
    // the bytes written back. "0x1F", for instance, is 1 * 16 + 15 and must give 31 in all three
    // places.
    for (const auto &[textValue, digits] : accepted) {
        SCOPED_TRACE(textValue);
        const auto r = readBoth(doc(QByteArray("<integer>") + textValue + "</integer>"));
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        EXPECT_TRUE(r.value.isInteger());
        EXPECT_EQ(r.value.integerText(), QLatin1String(digits));
        EXPECT_EQ(RegisterCard::stringForValue(r.value), QLatin1String(digits));
        // Since the whole document is compared, a leading zero, a plus sign or a hex form that
        // survived from the input would show here.
        EXPECT_EQ(PlistXml::write(r.value), doc(QByteArray("<integer>") + digits + "</integer>"));
    }
    // Two kinds of refusal are told apart: well-formed digits that do not fit, and text that is no
    // integer. -18446744073709551615 belongs to the first, because its magnitude fits 64 bits but
    // no negative number below -2^63 does. A sign together with 0x belongs to the second.
    const std::vector<std::pair<const char *, const char *>> refused = {
        {"18446744073709551616", "integer out of range"},
        {"-9223372036854775809", "integer out of range"},
        {"0x10000000000000000", "integer out of range"},
        {"-18446744073709551615", "integer out of range"},
        {"", "invalid integer"},
        {"1.0", "invalid integer"},
        {"0x", "invalid integer"},
        {"0x-1", "invalid integer"},
        {"-0x1", "invalid integer"},
        {"+-1", "invalid integer"},
        {"1_000", "invalid integer"},
        {"12abc", "invalid integer"},
        {"1 2", "invalid integer"},
    };
    for (const auto &[bad, message] : refused) {
        SCOPED_TRACE(bad);
        const auto r = readBoth(doc(QByteArray("<integer>") + bad + "</integer>"));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.errorString.contains(QLatin1String(message))) << r.errorString.toStdString();
    }
}

TEST(PlistXmlTest, LargeUnsignedIntegersAreNumbersWithOneForm)
{
    // The values meet at the edge of the signed range: signedMax is 2^63 - 1, justAbove is 2^63,
    // and big is 2^64 - 1.
    const quint64 top = std::numeric_limits<quint64>::max();
    const PlistValue big = PlistValue::unsignedInteger(top);
    const PlistValue justAbove = PlistValue::unsignedInteger(quint64(1) << 63);
    const PlistValue signedMax = PlistValue::integer(std::numeric_limits<qint64>::max());
    // Within the signed range there is only the plain integer.
    EXPECT_FALSE(PlistValue::unsignedInteger(5).isLargeUnsigned());
    // A small number made through the unsigned constructor equals the one made through the signed
    // one. Without one form for each number, equality would depend on how a value had been made.
    EXPECT_EQ(PlistValue::unsignedInteger(5), PlistValue::integer(5));
    EXPECT_TRUE(big.isInteger() && big.isNumber() && big.isLargeUnsigned());
    EXPECT_NE(big, justAbove);
    EXPECT_NE(justAbove, signedMax);
    EXPECT_EQ(big, PlistValue::unsignedInteger(top));
    EXPECT_EQ(big.toDouble(), 18446744073709551615.0);

    // In ascending order, neighbours differing by one, with reals between and beyond.
    const std::vector<PlistValue> ascending = {
        PlistValue::integer(std::numeric_limits<qint64>::min()),
        PlistValue::real(-1.5),
        PlistValue::integer(0),
        PlistValue::integer(std::numeric_limits<qint64>::max() - 1),
        signedMax,
        justAbove,
        PlistValue::unsignedInteger((quint64(1) << 63) + 1),
        PlistValue::real(1e19),
        PlistValue::unsignedInteger(top - 1),
        big,
        PlistValue::real(18446744073709551616.0), // 2^64: above every integer
        PlistValue::real(std::numeric_limits<double>::infinity()),
        PlistValue::real(std::numeric_limits<double>::quiet_NaN()),
    };
    // Each pair is compared in both directions and each value with itself, so the order must be
    // antisymmetric as well as correct. The list ends with NaN, which is placed above infinity and
    // equal to itself, giving sorting a total order.
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            SCOPED_TRACE(testing::Message() << i << " vs " << j);
            // The list is strictly ascending, so the sign of the index difference is the answer: 2
            // against 5 gives -1, 5 against 2 gives 1.
            const int expected = i < j ? -1 : i > j ? 1 : 0;
            EXPECT_EQ(PlistValue::compareNumbers(ascending[i], ascending[j]), expected);
        }
    }
    // 2^63 as a real is exactly the first large unsigned integer.
    EXPECT_EQ(PlistValue::compareNumbers(justAbove, PlistValue::real(9223372036854775808.0)), 0);
    // Turned into a double, 2^63 - 1 would round up to 2^63 and compare equal. The result -1 shows
    // that the integer is not rounded first.
    EXPECT_EQ(PlistValue::compareNumbers(signedMax, PlistValue::real(9223372036854775808.0)), -1);
}

TEST(PlistXmlTest, DatesAreStrictUtcWithPlistlibsShortForms)
{
    // The short forms fill the missing parts with zero. 2024-05-06Z is 1714953600, seven hours add
    // 25200 to give 1714978800, and eight minutes add 480 to give 1714979280. The years 0001 and
    // 9999 are the ends of the range.
    const std::vector<std::pair<const char *, qint64>> accepted = {
        {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T23:59:59Z", 1709251199},
        {"1900-01-01T00:00:00Z", -2208988800},
        {"0001-01-01T00:00:00Z", -62135596800},
        {"9999-12-31T23:59:59Z", 253402300799},
        // Shorter forms that plistlib also reads.
        {"2024-05-06T07:08Z", 1714979280},
        {"2024-05-06T07Z", 1714978800},
        {"2024-05-06Z", 1714953600},
    };
    for (const auto &[textValue, seconds] : accepted) {
        SCOPED_TRACE(textValue);
        const auto r = readBoth(doc(QByteArray("<date>") + textValue + "</date>"));
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        ASSERT_TRUE(r.value.isDate());
        EXPECT_EQ(r.value.toDate().secondsSinceEpoch, seconds);
        // Ties the plain seconds to Qt's own calendar in UTC, also for the dates before 1970 where
        // the seconds are negative.
        EXPECT_EQ(r.value.toDate().toDateTime(), QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC));
    }
    // Each text breaks a rule: a zone other than Z, fractions, hour 24, second 60, a day the month
    // lacks, a month without two digits, year 0, lower-case letters, or something before or after.
    // Unlike numbers, a date may not have white space around it.
    for (const char *bad : {"2024-05-06T07:08:09",
                            "2024-05-06T07:08:09+01:00",
                            "2024-05-06T07:08:09.5Z",
                            "2024-05-06T24:00:00Z",
                            "2024-13-01T00:00:00Z",
                            "2024-00-01T00:00:00Z",
                            "2024-02-30T00:00:00Z",
                            "2023-02-29T00:00:00Z",
                            "2024-05-06T07:60:00Z",
                            "2024-05-06T07:08:60Z",
                            "2024-5-6T07:08:09Z",
                            "0000-01-01T00:00:00Z",
                            " 2024-05-06T07:08:09Z",
                            "2024-05-06T07:08:09Z ",
                            "2024-05-06T07:08:09Zjunk",
                            "2024-05-06t07:08:09z",
                            "2024Z",
                            "2024-05Z",
                            "2024-05-06TZ",
                            "2024-05-06T07:Z",
                            "2024-05-06 07:08:09Z",
                            "+2024-05-06T07:08:09Z",
                            ""}) {
        SCOPED_TRACE(bad);
        const auto r = readBoth(doc(QByteArray("<date>") + bad + "</date>"));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.errorString.contains(QStringLiteral("invalid date"))) << r.errorString.toStdString();
    }
}

// Four digits are all the format has for the year, so the writer must refuse what it could not
// write in a form the reader takes.
TEST(PlistXmlTest, WriterRefusesDatesOutsideFourDigitYears)
{
    QString error;
    // One second outside each end: -62135596801 is the second before 0001-01-01T00:00:00Z, and
    // 253402300800 the second after 9999-12-31T23:59:59Z.
    for (qint64 seconds : {-62135596801LL, 253402300800LL}) {
        EXPECT_TRUE(PlistXml::write(PlistValue::date(PlistDate{seconds}), &error).isEmpty());
        EXPECT_TRUE(error.contains(QStringLiteral("date outside"))) << error.toStdString();
    }
    // The ends themselves are still inside, so the range is inclusive on both sides.
    for (qint64 seconds : {-62135596800LL, 253402300799LL})
        EXPECT_EQ(roundTrip(PlistValue::date(PlistDate{seconds})).toDate().secondsSinceEpoch, seconds);
}

TEST(PlistXmlTest, DataIsBase64SplitOverIndentedLines)
{
    // White space may stand anywhere, also inside a group of four: "QU JD" reads as QUJD, which is
    // ABC, and RA== adds the D. AA== is one zero byte, so its expected value is given by length.
    const std::vector<std::pair<const char *, QByteArray>> accepted = {
        {"\n\t\t\tQUJD\n\t\t\tREVG\n\t\t", "ABCDEF"},
        {"QU JD\r\nRA==", "ABCD"},
        {"", ""},
        {"  \n ", ""},
        {"AA==", QByteArray(1, '\0')},
    };
    for (const auto &[body, expected] : accepted) {
        SCOPED_TRACE(body);
        const auto r = readBoth(doc(QByteArray("<data>") + body + "</data>"));
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        ASSERT_TRUE(r.value.isData());
        EXPECT_EQ(r.value.toData(), expected);
    }
    // An element without content is data of length zero, not a missing value. It keeps its kind in
    // both the short form here and the long form above.
    const auto empty = readBoth(doc("<data/>"));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value.isData());

    // Most of these fail by count: "AA=" has three characters and "QU=JD" five. "AAAA====" and
    // "AA==AA==" do have eight, so a test of length alone would let them pass: one has a group of
    // nothing but padding, the other goes on after its padding.
    for (const char *bad : {"AAAA=", "A", "AAA", "AA=", "QU=JD", "AAAA====", "AA==AA==", "!!!!", "QUJD\xc3\xa9"}) {
        SCOPED_TRACE(bad);
        const auto r = readBoth(doc(QByteArray("<data>") + bad + "</data>"));
        EXPECT_FALSE(r.ok());
        EXPECT_TRUE(r.errorString.contains(QStringLiteral("base64"))) << r.errorString.toStdString();
    }
}

// The strict decoding the reader has always given: XML white space dropped, then Qt's decoder
// told to refuse what is not whole base64.
std::optional<QByteArray> qtBase64(const QByteArray &text)
{
    // Holds the characters that count. The group rule applies to these alone, so indentation and
    // line breaks do not upset it.
    QByteArray significant;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            significant += c;
    // An incomplete last group, such as the three characters of AAA, is refused here before Qt's
    // decoder is asked. Empty text passes with a count of zero and decodes to no bytes.
    if (significant.size() % 4 != 0)
        return std::nullopt;
    auto r = QByteArray::fromBase64Encoding(significant,
                                            QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    // Without the abort option above, Qt skips characters that are not base64. With it the status
    // tells of them, and the partial result is dropped.
    if (r.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    return r.decoded;
}

// Decoded in stretches on threads, the text gives Qt's bytes and verdict wherever the stretches
// cut it: inside a quad, in white space, between the two padding characters.
TEST(PlistXmlTest, Base64DecodedInStretchesGivesTheStrictVerdictAndBytes)
{
    // Compares one decoding with the reference for a given number of threads and bytes per thread.
    // A tiny number of bytes per thread makes even a short text be cut into stretches.
    const auto check = [](const QByteArray &text, unsigned threads, qsizetype bytesPerThread) {
        const std::optional<QByteArray> expected = qtBase64(text);
        // Starts with known content, so it can be seen that a refusal leaves the caller's buffer
        // as it was and does not fill in the part decoded so far.
        QByteArray decoded("untouched");
        const bool ok = PlistXmlScalars::decodeBase64(std::string_view(text.constData(), size_t(text.size())), &decoded,
                                                      threads, bytesPerThread);
        // An ASSERT inside a lambda leaves only the lambda. The loops below go on, and further
        // failures are reported too.
        ASSERT_EQ(ok, expected.has_value()) << text.toStdString() << " threads " << threads;
        EXPECT_EQ(decoded, ok ? *expected : QByteArray("untouched")) << text.toStdString() << " threads " << threads;
    };
    // Every text of up to six characters over an alphabet that holds each kind of character.
    const char kinds[] = {'A', '/', 'g', '=', ' ', '\n', '!'};
    // Length 0 counts as well: the empty text is checked once and the loop ends at once. Length 6
    // alone has 7^6 = 117649 texts.
    for (int length = 0; length <= 6; ++length) {
        // The text as a number in base 7 with the lowest digit first; each digit is an index into
        // kinds.
        std::vector<int> digits(size_t(length), 0);
        for (;;) {
            QByteArray text;
            for (int d : digits)
                text += kinds[d];
            check(text, 1, 1);
            // Three threads with one byte each cut these texts as finely as they can be. The
            // longest length is checked with one thread only, which keeps the number of decodings
            // down.
            if (length <= 5)
                check(text, 3, 1);
            int i = 0;
            // Adds one with carry: {6, 0} becomes {0, 1}. When all digits wrap, i reaches the
            // length and all texts of that length have been seen. The array is initialised from
            // single characters and has no closing NUL, so its size is the seven kinds.
            while (i < length && ++digits[size_t(i)] == int(sizeof kinds)) {
                digits[size_t(i)] = 0;
                ++i;
            }
            if (i == length)
                break;
        }
    }
    // Real lines of random bytes, some spoiled by one character put in, taken out or replaced.
    std::mt19937 random(7);
    // From 0 to 299 random bytes a round, so the encoded texts end with no, one or two padding
    // characters.
    for (int round = 0; round < 400; ++round) {
        QByteArray bytes(int(random() % 300), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(random());
        const QByteArray encoded = bytes.toBase64();
        QByteArray text;
        for (qsizetype i = 0; i < encoded.size(); ++i) {
            // Before about one character in thirteen comes white space, which can fall inside a
            // group or between two padding characters.
            if (random() % 13 == 0)
                text += random() % 2 ? "\n\t\t" : " ";
            text += encoded[i];
        }
        // One round in three is spoiled. The spoiled text is not necessarily bad: removing a space
        // or replacing an A by an A changes nothing, so the verdict is taken from the reference
        // decoder and not assumed.
        if (round % 3 == 1 && !text.isEmpty()) {
            const qsizetype at = qsizetype(random() % quint32(text.size()));
            // A misplaced padding character, a character outside the alphabet, a valid one that
            // shifts the groups when it is put in, and a byte above 127, which is negative where
            // char is signed.
            const char spoilers[] = {'=', '!', 'A', '\x80'};
            switch (random() % 3) {
            case 0:
                text.insert(at, spoilers[random() % 4]);
                break;
            case 1:
                text.remove(at, 1);
                break;
            default:
                text[at] = spoilers[random() % 4];
            }
        }
        // Between 1 and 7 threads with 1 to 16 bytes each, so the borders of the stretches move
        // from round to round.
        check(text, 1 + random() % 7, 1 + random() % 16);
    }
}

TEST(PlistXmlTest, LargeDataIsDecodedWholeAndRefusedForOneBadCharacter)
{
    // Several megabytes, as the card data of a compressed register: decoded on the cores.
    QByteArray bytes(5 * 1024 * 1024 + 1, Qt::Uninitialized);
    std::mt19937 random(3);
    // 5242881 bytes are divisible by three, so the base64 text has 6990508 characters and no
    // padding.
    for (char &b : bytes)
        b = char(random());
    QByteArray lines;
    const QByteArray encoded = bytes.toBase64();
    // Each line holds up to 68 characters behind a tab. That is seventeen whole groups, and the
    // tabs and line feeds make the text longer than what is decoded.
    for (qsizetype at = 0; at < encoded.size(); at += 68)
        lines += "\t" + encoded.mid(at, 68) + "\n";
    const auto good = PlistXml::read(doc("<data>\n" + lines + "</data>"));
    ASSERT_TRUE(good.ok()) << good.errorString.toStdString();
    EXPECT_EQ(good.value.toData(), bytes);
    // The first base64 character, one about a third of the way in, and one near the end, so the
    // damage falls into different stretches when the work is shared out.
    for (qsizetype at : {qsizetype(1), lines.size() / 3, lines.size() - 4}) {
        QByteArray spoiled = lines;
        spoiled[at] = '*';
        const auto bad = PlistXml::read(doc("<data>\n" + spoiled + "</data>"));
        EXPECT_FALSE(bad.ok());
        EXPECT_EQ(bad.errorString, QStringLiteral("line 4: invalid base64 data")) << bad.errorString.toStdString();
    }
}

TEST(PlistXmlTest, DataOfEveryLengthRoundTripsAtEveryDepth)
{
    // Line lengths shrink with the depth; every padding case and line boundary comes round.
    for (int length : {0, 1, 2, 3, 4, 56, 57, 58, 59, 1000}) {
        QByteArray bytes(length, '\0');
        // The pattern repeats only after 256 bytes, since 37 is odd, so lost or swapped bytes show
        // up. It begins 11, 48, 85.
        for (int i = 0; i < length; ++i)
            bytes[i] = char(i * 37 + 11);
        PlistValue v = PlistValue::data(bytes);
        // Depth 0 checks the bare data, and after each check the value is wrapped in one more
        // array, up to eleven of them.
        for (int depth = 0; depth < 12; ++depth) {
            SCOPED_TRACE(testing::Message() << "length " << length << " depth " << depth);
            ASSERT_EQ(describe(roundTrip(v)), describe(v));
            v = PlistValue::array({v});
        }
    }
}

TEST(PlistXmlTest, ReadsTextsAsXmlDefinesThem)
{
    // Comments and processing instructions vanish and the text around them is joined, and CDATA is
    // taken as it stands. Raw CRLF and CR become LF, while &#13; stays a CR. The expected "C" is a
    // literal of its own because it is a hex digit and would be read as part of the escape \x80.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"<string>&amp;&lt;&gt;&quot;&apos;&#65;&#x42;&#x1F600;&#x00000000043;</string>",
         "&<>\"'AB\xF0\x9F\x98\x80"
         "C"},
        {"<string><![CDATA[<b>&foo;</b>]]></string>", "<b>&foo;</b>"},
        {"<string>a<!-- note -->b<?pi x?>c</string>", "abc"},
        {"<string>x<![CDATA[ & ]]>y&amp;z</string>", "x & y&z"},
        {"<string>crlf\r\ncr\rref&#13;</string>", "crlf\ncr\nref\r"},
        {"<string>   </string>", "   "},
        {"<string> <!-- c --> </string>", "  "},
        {"<string>\t<![CDATA[a]]>\n</string>", "\ta\n"},
        {"<string/>", ""},
        {"<string></string>", ""},
    };
    for (const auto &[body, expected] : cases) {
        SCOPED_TRACE(body);
        const auto r = readBoth(doc(body));
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        ASSERT_TRUE(r.value.isString());
        // White space is compared exactly: a string of blanks only must keep them, also when a
        // comment splits them.
        EXPECT_EQ(r.value.toText(), QString::fromUtf8(expected));
    }
    // <key/> is a valid key, the empty text, and references are resolved in keys as in strings.
    const auto keys = readBoth(doc("<dict><key/><integer>1</integer><key>&#x41;&amp;</key><true/></dict>"));
    ASSERT_TRUE(keys.ok()) << keys.errorString.toStdString();
    EXPECT_EQ(keys.value.toDict().keys(), (QList<QString>{QString(), QStringLiteral("A&")}));
}

TEST(PlistXmlTest, RefusesDocumentsThatAreNotPropertyLists)
{
    // Some cases need care to fail for the reason they name. The cut at 80 bytes falls inside the
    // DOCTYPE, the second plist comes without its header so that only a second root element is
    // wrong, and the bytes beginning with NUL pass their length of 6, as they would otherwise be
    // empty.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"empty input", ""},
        {"white space", " \n\t"},
        {"truncated", doc("<dict><key>a</key><string>b</string></dict>").left(80)},
        {"truncated in the value", header + "<plist version=\"1.0\"><dict><key>a</key><string>b"},
        {"wrong nesting", doc("<array><dict></array></dict>")},
        {"mismatched end tag", doc("<string>x</integer>")},
        {"unknown element", doc("<array><number>1</number></array>")},
        {"element inside a string", doc("<string>a<b/>c</string>")},
        {"element inside an integer", doc("<integer><integer>1</integer></integer>")},
        {"text inside a dict", doc("<dict>hello<key>a</key><true/></dict>")},
        {"text inside an array", doc("<array><true/>stray</array>")},
        {"text inside plist", doc("stray<true/>")},
        {"value where a key belongs", doc("<dict><string>a</string><true/></dict>")},
        {"key without value", doc("<dict><key>a</key></dict>")},
        {"two keys in a row", doc("<dict><key>a</key><key>b</key><true/></dict>")},
        {"key outside a dict", doc("<array><key>a</key></array>")},
        {"key as the value", doc("<key>a</key>")},
        {"two values in plist", doc("<true/><false/>")},
        {"empty plist", doc("")},
        {"no plist element", header + "<dict/>"},
        {"plist inside a value", doc("<array><plist><true/></plist></array>")},
        {"text after the end", doc("<true/>") + "garbage"},
        {"element after the end", doc("<true/>") + "<true/>"},
        {"second plist", doc("<true/>") + doc("<true/>").mid(header.size())},
        {"true with text", doc("<true>yes</true>")},
        {"false with an element", doc("<false><true/></false>")},
        {"integer empty", doc("<integer/>")},
        {"real empty", doc("<real/>")},
        {"date empty", doc("<date/>")},
        {"unquoted attribute", header + "<plist version=1.0><true/></plist>"},
        {"duplicate attribute", doc("<string a=\"1\" a=\"2\">x</string>")},
        {"bare ampersand in an attribute", doc("<string a=\"&\">x</string>")},
        {"NUL after the end", doc("<true/>") + QByteArray("\0<junk", 6)},
        {"DOCTYPE after the end", doc("<true/>") + "<!DOCTYPE plist>"},
        {"declaration after the start", " " + doc("<true/>")},
        {"declaration inside", doc("<array><?xml version=\"1.0\"?></array>")},
        {"processing instruction named xml", doc("<array><?XML x?></array>")},
        {"double hyphen in a comment", doc("<array><!-- a -- b --></array>")},
        {"broken DOCTYPE", QByteArray(header).replace("PUBLIC", "PUBLIK") + "<plist><true/></plist>"},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto r = readBoth(bytes);
        EXPECT_FALSE(r.ok());
        // readBoth ties the value to the verdict already; this spells it out for refusals, and the
        // next line asks that a refusal comes with a reason.
        EXPECT_TRUE(r.value.isNone());
        EXPECT_FALSE(r.errorString.isEmpty());
    }
}

TEST(PlistXmlTest, ErrorsSayWhatAndWhere)
{
    const QByteArray bytes = doc("<dict>\n<key>a</key>\n<integer>x</integer>\n</dict>");
    for (const auto &r : {PlistXml::read(bytes), readStreaming(bytes)}) {
        // Only the beginning is fixed, for both parsers: line, kind of error and the offending
        // text in quotes.
        EXPECT_TRUE(r.errorString.startsWith(QStringLiteral("line 6: invalid integer \"x\"")))
            << r.errorString.toStdString();
    }
    // The message must name the key, which leads a reader to the entry in a document that has many
    // on one line.
    const auto missing = PlistXml::read(doc("<dict><key>Name</key></dict>"));
    EXPECT_TRUE(missing.errorString.contains(QStringLiteral("key \"Name\" has no value")))
        << missing.errorString.toStdString();
}

TEST(PlistXmlTest, RefusesBytesThatAreNotXmlCharacters)
{
    // Refused are raw characters outside XML's set, references to them, and bytes that are no
    // valid UTF-8. C0 AF, for example, is a two-byte spelling of "/", and ED A0 80 encodes half of
    // a surrogate pair. The raw NUL case passes its length: 8 for the start tag, 3 for the text, 9
    // for the end tag, which makes 20.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"raw control character", doc("<string>a\x01z</string>")},
        {"raw NUL", doc(QByteArray("<string>a\0z</string>", 20))},
        {"control character in a key", doc("<dict><key>a\x1f</key><true/></dict>")},
        {"reference to NUL", doc("<string>&#0;</string>")},
        {"reference to a control", doc("<string>&#x1B;</string>")},
        {"reference to a surrogate", doc("<string>&#xD800;</string>")},
        {"reference to U+FFFE", doc("<string>&#xFFFE;</string>")},
        {"reference beyond Unicode", doc("<string>&#x110000;</string>")},
        {"huge reference", doc("<string>&#99999999999999999999;</string>")},
        {"empty reference", doc("<string>&#;</string>")},
        {"bare ampersand", doc("<string>a & b</string>")},
        {"end of CDATA in text", doc("<string>a]]>b</string>")},
        {"lone continuation byte", doc("<string>\x80</string>")},
        {"overlong encoding", doc("<string>\xC0\xAF</string>")},
        {"encoded surrogate", doc("<string>\xED\xA0\x80</string>")},
        {"encoded U+FFFF", doc("<string>\xEF\xBF\xBF</string>")},
        {"truncated sequence", doc("<string>\xE6\x9D</string>")},
        {"beyond U+10FFFF", doc("<string>\xF4\x90\x80\x80</string>")},
        {"Latin-1 byte", doc("<string>Z\xfcrich</string>")},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        const auto r = readBoth(bytes);
        // Only the verdict is checked, since a damaged byte may be noticed at different stages and
        // worded accordingly.
        EXPECT_FALSE(r.ok());
    }
}

TEST(PlistXmlTest, ExpandsNoEntitiesBeyondThePredefinedOnes)
{
    // Each level repeats the one before ten times: a is 10 characters, b is 100, and i would be
    // 10^9. The refusal has to come without building that text.
    const QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n"
                              " <!ENTITY a \"aaaaaaaaaa\">\n"
                              " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
                              " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
                              " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
                              " <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
                              " <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
                              " <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
                              " <!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n"
                              " <!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
                              "]>\n<plist version=\"1.0\"><string>&i;</string></plist>\n";
    const QByteArray external = "<?xml version=\"1.0\"?>\n"
                                "<!DOCTYPE plist [ <!ENTITY secret SYSTEM \"file:///etc/passwd\"> ]>\n"
                                "<plist version=\"1.0\"><string>&secret;</string></plist>\n";
    // The entity is declared but not used, and the document is refused all the same, so refusing
    // only at the place of use would not pass.
    const QByteArray declaredUnused = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [ <!ENTITY x \"y\"> ]>\n"
                                      "<plist version=\"1.0\"><string>plain</string></plist>\n";
    const QByteArray parameter = "<?xml version=\"1.0\"?>\n"
                                 "<!DOCTYPE plist [ <!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p; ]>\n"
                                 "<plist version=\"1.0\"><string>x</string></plist>\n";
    for (const auto &[name, bytes] : std::vector<std::pair<const char *, QByteArray>>{
             {"billion laughs", laughs},
             {"external entity", external},
             {"declared entity", declaredUnused},
             {"parameter entity", parameter},
             {"undeclared entity, external DTD named", doc("<string>&nbsp;</string>")},
             {"undeclared entity, no DTD", "<plist version=\"1.0\"><string>&foo;</string></plist>"},
             {"undeclared entity in a key", doc("<dict><key>&foo;</key><true/></dict>")},
             {"undeclared entity in an integer", doc("<integer>&foo;</integer>")},
         }) {
        SCOPED_TRACE(name);
        // The list also holds entities that were not declared at all, with and without a DTD named
        // in the DOCTYPE: in a string, in a key and in an integer. A DTD that is only named must
        // not be fetched to look for them.
        EXPECT_FALSE(readBoth(bytes).ok());
    }
    // For an undeclared entity the message gives its name, so it can be found in the text.
    const auto r = PlistXml::read(doc("<string>&nbsp;</string>"));
    EXPECT_TRUE(r.errorString.contains(QStringLiteral("undefined entity &nbsp;"))) << r.errorString.toStdString();
}

TEST(PlistXmlTest, NestingIsBoundedWithoutExhaustingTheStack)
{
    // The bound itself is still allowed, and one level more is refused. The message asked for
    // below contains 512, so it has to change together with maximumDepth.
    ASSERT_TRUE(readBoth(nestedArraysXml(PlistXml::maximumDepth)).ok());
    const auto tooDeep = readBoth(nestedArraysXml(PlistXml::maximumDepth + 1));
    EXPECT_FALSE(tooDeep.ok());
    EXPECT_TRUE(tooDeep.errorString.contains(QStringLiteral("nesting deeper than 512")))
        << tooDeep.errorString.toStdString();

    // Well-formed apart from its depth, so only the bound can refuse it. A reader that recursed
    // once for each level without a bound could run out of stack here.
    EXPECT_FALSE(readBoth(nestedArraysXml(100000)).ok());
    // Dictionaries count towards the depth too. Here the start tags are not closed, so the refusal
    // must not wait for end tags.
    EXPECT_FALSE(readBoth(doc(QByteArray("<dict><key>k</key>").repeated(100000))).ok());

    // The writer draws the line where the reader does.
    QString error;
    // If the writer allowed more than the reader, it could produce a document that cannot be read
    // again; if less, a value that was read could not be saved.
    EXPECT_FALSE(PlistXml::write(nestedArrays(PlistXml::maximumDepth)).isEmpty());
    EXPECT_TRUE(PlistXml::write(nestedArrays(PlistXml::maximumDepth + 1), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("nesting deeper"))) << error.toStdString();
}

TEST(PlistXmlTest, RepeatedKeyTakesTheLastValueInTheFirstPlace)
{
    // Small dictionaries compare interned keys, large ones look them up; both must agree.
    for (int filler : {0, 30}) {
        SCOPED_TRACE(filler);
        // Key a comes first with 1. The fillers then bring the dictionary from 2 entries to 32, so
        // that the repetition at the end meets a small dictionary in one round and a large one in
        // the other.
        QByteArray body = "<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>";
        for (int i = 0; i < filler; ++i)
            body += "<key>f" + QByteArray::number(i) + "</key><true/>";
        body += "<key>a</key><integer>3</integer></dict>";
        const auto r = readBoth(doc(body));
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        const PlistDict &d = r.value.toDict();
        // The repeated key adds no entry: with 30 fillers there are 32 and not 33.
        EXPECT_EQ(d.size(), 2 + filler);
        EXPECT_EQ(d.keyAt(0), QStringLiteral("a"));
        // The last value wins but takes the place of the first, so b keeps position 1.
        EXPECT_EQ(d.valueAt(0).toInteger(), 3);
        EXPECT_EQ(d.keyAt(1), QStringLiteral("b"));
    }
}

// A text may begin with U+FEFF: it is a character there, not a byte-order mark to drop (found
// by fuzzing: "\uFEFFf" became a second key "f" in the same dictionary).
TEST(PlistXmlTest, LeadingZeroWidthNoBreakSpacesAreKept)
{
    const QString mark(QChar(0xFEFF));
    // The literal is split after \xBF because the f that follows is a hex digit and would be taken
    // into the escape. The three keys are U+FEFF with f, f alone, and two U+FEFF.
    const auto r = readBoth(doc("<dict><key>\xEF\xBB\xBF"
                                "f</key><integer>1</integer><key>f</key><integer>2</integer>"
                                "<key>\xEF\xBB\xBF\xEF\xBB\xBF</key><string>\xEF\xBB\xBFx</string></dict>"));
    ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
    const PlistDict &d = r.value.toDict();
    // Three entries show that no mark was dropped. Without its mark the first key would equal the
    // second, and the later value would replace the earlier one.
    ASSERT_EQ(d.size(), 3);
    EXPECT_EQ(d.keyAt(0), mark + QStringLiteral("f"));
    EXPECT_EQ(d.keyAt(1), QStringLiteral("f"));
    EXPECT_EQ(d.keyAt(2), mark + mark);
    EXPECT_EQ(d.valueAt(2).toText(), mark + QStringLiteral("x"));
    QString error;
    // The writer has to keep the marks as well, so the value is written and read once more.
    const auto again = PlistXml::read(PlistXml::write(r.value, &error));
    ASSERT_TRUE(again.ok()) << again.errorString.toStdString();
    EXPECT_EQ(again.value, r.value);
}

TEST(PlistXmlTest, EqualKeysShareOneString)
{
    // Keys in the same place as in the card before, in another place, and as a plain value.
    const QByteArray bytes = doc("<array>"
                                 "<dict><key>Name</key><string>A</string><key>City</key><string>B</string></dict>"
                                 "<dict><key>Name</key><string>C</string><key>City</key><string>D</string></dict>"
                                 "<dict><key>City</key><string>E</string><key>Name</key><string>F</string></dict>"
                                 "<dict><key>Name</key><string>Name</string></dict>"
                                 "</array>");
    // Both parsers build their keys separately, so each has to show the sharing by itself.
    for (const auto &r : {PlistXml::read(bytes), readStreaming(bytes)}) {
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        const PlistArray &cards = r.value.toArray();
        // Gives the address of the characters and not the text. Equal addresses mean one shared
        // buffer, while == would also hold for two copies.
        auto key = [&](int card, int i) { return cards.at(card).toDict().keyAt(i).constData(); };
        const QChar *name = key(0, 0), *city = key(0, 1);
        EXPECT_NE(name, city);
        EXPECT_EQ(key(1, 0), name);
        EXPECT_EQ(key(1, 1), city);
        EXPECT_EQ(key(2, 0), city);
        EXPECT_EQ(key(2, 1), name);
        // In the last card the key has the same text as its value. The key still shares the buffer
        // of the other keys; of the value only the content is asked.
        EXPECT_EQ(key(3, 0), name);
        EXPECT_EQ(cards.at(3).toDict().valueAt(0).toText(), QStringLiteral("Name"));
    }
}

// Arrays of thousands of elements (the cards of a register) are built in runs on several
// threads; what comes out must be what a read in document order gives: the same value, the
// first error at its own line, the same nesting bound, and keys shared across the runs.
TEST(PlistXmlTest, LargeArraysReadAsInDocumentOrder)
{
    // Enough elements for the array to be read in runs, which a document with a handful of cards
    // would not show.
    constexpr int cards = 9000;
    // One card per line, so that card i stands on line i + 5 (declaration, DOCTYPE, <plist>, <array>).
    auto cardsXml = [&](const std::function<QByteArray(int)> &special) {
        QByteArray body = "<array>\n";
        for (int i = 0; i < cards; ++i) {
            QByteArray card = special(i);
            if (card.isEmpty())
                card = "<dict><key>Name</key><string>Card " + QByteArray::number(i)
                    + " &amp; co</string><key>Number</key><integer>" + QByteArray::number(i) + "</integer>"
                    + (i % 7 != 3 ? QByteArray() : QByteArray("<key>Tags</key><array><string>x</string></array>"))
                    + "</dict>";
            body += card + "\n";
        }
        // The comment after the last card checks that something other than an element before the
        // end tag is not taken for another card.
        return doc(body + "<!-- trailing --></array>");
    };
    const int line0 = 5;
    // The cards sit inside one outer array, so maximumDepth - 1 further arrays reach the bound
    // exactly and tooDeep passes it by one. A run that began counting at zero would let tooDeep
    // through.
    const QByteArray deep = QByteArray("<array>").repeated(PlistXml::maximumDepth - 1)
        + QByteArray("</array>").repeated(PlistXml::maximumDepth - 1);
    const QByteArray tooDeep = "<array>" + deep + "</array>";

    struct Case
    {
        const char *name;
        std::function<QByteArray(int)> special;
        // A positive number is the line the message must begin with. -1 asks only for the message
        // about nesting.
        int errorLine; // 0: the read succeeds
    };
    const Case cases[] = {
        {"plain cards", [](int) { return QByteArray(); }, 0},
        {"two bad cards, the first one counts",
         [](int i) {
             return i == 6001 || i == 8500 ? QByteArray("<dict><key>N</key><integer>x</integer></dict>") : QByteArray();
         },
         line0 + 6001},
        {"a bad first card", [](int i) { return i == 0 ? QByteArray("<dict><key>N</key></dict>") : QByteArray(); },
         line0},
        {"a bad last card", [](int i) { return i == cards - 1 ? QByteArray("<dict><bad/></dict>") : QByteArray(); },
         line0 + cards - 1},
        {"a comment inside a late string",
         [](int i) {
             return i == 7000 ? QByteArray("<dict><key>N</key><string>a <!--c--> b</string></dict>") : QByteArray();
         },
         0},
        {"nesting up to the bound in a late card", [&](int i) { return i == 5000 ? deep : QByteArray(); }, 0},
        {"nesting past the bound in a late card", [&](int i) { return i == 5000 ? tooDeep : QByteArray(); }, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = cardsXml(c.special);
        const PlistXml::ReadResult r = readBoth(bytes);
        if (c.errorLine == 0) {
            ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
            // The count shows that no card was lost or read twice where two runs meet.
            ASSERT_EQ(r.value.toArray().size(), cards);
        } else if (c.errorLine > 0) {
            EXPECT_TRUE(r.errorString.startsWith(QStringLiteral("line %1: ").arg(c.errorLine)))
                << r.errorString.toStdString();
        } else {
            EXPECT_TRUE(r.errorString.contains(QStringLiteral("nesting deeper"))) << r.errorString.toStdString();
        }
    }

    const PlistXml::ReadResult r = PlistXml::read(cardsXml([](int) { return QByteArray(); }));
    ASSERT_TRUE(r.ok());
    const PlistArray &read = r.value.toArray();
    // References into the value held by r, so r has to live as long as they are used.
    const PlistDict &first = read.first().toDict(), &last = read.last().toDict();
    // Cards alike share one key list and its key strings for each thread that read them,
    // never one per card.
    const PlistDict &near = read.at(cards - 3).toDict(); // no "Tags", as the last
    // Card 8997 is the nearest one like the last: 8998 leaves remainder 3 when divided by 7 and so
    // has the extra key. The addresses are compared, which proves shared storage and not just
    // equal text.
    EXPECT_EQ(last.keyAt(0).constData(), near.keyAt(0).constData());
    EXPECT_EQ(last.keyAt(1).constData(), near.keyAt(1).constData());
    EXPECT_EQ(last.keys().constData(), near.keys().constData());
    // Compared by content only, because the first and the last card may have been read by
    // different threads, each with a key list of its own.
    EXPECT_EQ(last.keys(), first.keys());
    // Collects the address of each card's key list. 7714 of the 9000 cards are alike, so one list
    // for each card would give thousands of addresses.
    std::set<const QString *> lists;
    for (int i = 0; i < cards; ++i) {
        if (i % 7 != 3)
            lists.insert(read.at(i).toDict().keys().constData());
    }
    EXPECT_LE(lists.size(), size_t(17)) << "a key list per thread for the cards alike";
    EXPECT_EQ(last.value(QStringLiteral("Number")).toInteger(), cards - 1);
}

// A read may hand the caller's bytes back to the system as it goes. It gives the same values as
// a read that keeps them, and, where the verdict needs the bytes again (a refusal in one of the
// runs), it says so instead of reading zeros; the same bytes read again give the verdict.
TEST(PlistXmlTest, ReleasingTheBytesWhileReadingGivesTheSameValuesOrAsksForThemAgain)
{
    constexpr int cards = 30000;
    // Card number bad gets an integer that cannot be read; -1 matches no index and gives a valid
    // document.
    auto cardsXml = [&](int bad) {
        QByteArray body = "<array>\n";
        for (int i = 0; i < cards; ++i) {
            body += i == bad ? QByteArray("<dict><key>N</key><integer>x</integer></dict>")
                             : "<dict><key>Name</key><string>Card " + QByteArray::number(i) + " &amp; co</string>"
                    + "<key>Number</key><integer>" + QByteArray::number(i) + "</integer></dict>";
            body += "\n";
        }
        return doc(body + "</array>");
    };
    PlistXml::ReadOptions releasing;
    releasing.releaseInput = true;

    const QByteArray good = cardsXml(-1);
    const PlistXml::ReadResult kept = PlistXml::read(good);
    ASSERT_TRUE(kept.ok()) << kept.errorString.toStdString();
    // Constructed from pointer and length, so it is a real copy. An ordinary copy of a QByteArray
    // shares its bytes, and releasing them would also change good, which is needed for the
    // comparison below.
    QByteArray own(good.constData(), good.size()); // a buffer of the reader's alone
    const PlistXml::ReadResult released = PlistXml::read(own, releasing);
    ASSERT_TRUE(released.ok()) << released.errorString.toStdString();
    // Stays false although the buffer did change. The flag tells that the verdict needs the bytes
    // again, not that some were handed back, and a successful read does not need them.
    EXPECT_FALSE(released.inputReleased);
    EXPECT_EQ(describe(released.value), describe(kept.value));
    // Proves that the option had an effect. Without this line the test would also pass if the
    // buffer were just kept.
    EXPECT_NE(own, good) << "the pages read were handed back, also with one core";

    const QByteArray bad = cardsXml(25000);
    // A read that keeps its bytes gives the error text that the repeated read further down has to
    // match.
    const PlistXml::ReadResult verdict = PlistXml::read(bad);
    ASSERT_FALSE(verdict.ok());
    QByteArray ownBad(bad.constData(), bad.size());
    const PlistXml::ReadResult refused = PlistXml::read(ownBad, releasing);
    EXPECT_FALSE(refused.ok());
    // No value comes with the request to read again, so a caller cannot take a partial register
    // for the whole one.
    EXPECT_TRUE(refused.value.isNone());
    EXPECT_TRUE(refused.inputReleased) << "the runs before and after the bad card were read and handed back";
    if (refused.inputReleased) {
        EXPECT_NE(ownBad, bad);
        // The released buffer no longer holds the document, so it is filled again from the
        // untouched original before the second read.
        ownBad = QByteArray(bad.constData(), bad.size());
        EXPECT_EQ(PlistXml::read(ownBad).errorString, verdict.errorString);
    } else {
        // Runs when the flag was not set, which the expectation above has reported by then. The
        // verdict is still compared, to tell a missing flag from a wrong message.
        EXPECT_EQ(refused.errorString, verdict.errorString);
    }
}

// The elements of a large array are split into runs at the places where elements start, found
// by a quick look at the markup. Markup that looks like an element but is not one must not
// move those places, and any damage must give the verdict and place of a read in one piece.
TEST(PlistXmlTest, LargeArraysSplitOnlyWhereElementsStart)
{
    constexpr int cards = 9000;
    // Two lines, like the ordinary header, so the line numbers below hold for both. The
    // declaration inside the brackets has a '>' of its own, before the one that ends the DOCTYPE.
    const QByteArray subsetHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                    "<!DOCTYPE plist [ <!ELEMENT plist ANY> ]>\n";
    // Puts the special text in place of one card, on one line, so the cards after it keep their
    // line numbers.
    auto cardsXml = [&](int at, const QByteArray &special, const QByteArray &head) -> QByteArray {
        QByteArray body = head + "<plist version=\"1.0\">\n<array>\n";
        for (int i = 0; i < cards; ++i) {
            if (i == at)
                body += special;
            else
                body += "<dict><key>Name</key><string>Card " + QByteArray::number(i) + "</string><key>Number</key>"
                    + "<integer>" + QByteArray::number(i) + "</integer></dict>";
            body += "\n";
        }
        return body + "</array>\n</plist>\n";
    };
    const int line0 = 5; // card i stands on line i + 5
    const QByteArray card = "<dict><key>Name</key><string>x</string></dict>";
    struct Case
    {
        const char *name;
        int at;
        QByteArray special;
        int errorLine = 0; // 0: the read succeeds; -1: refused anywhere
        // A case that gives no head gets the ordinary header; the one with an internal subset
        // brings its own.
        QByteArray head = header;
    };
    const Case cases[] = {
        {"markup inside a comment between cards", 4500, "<!-- <dict> </array> <array> --> " + card},
        {"markup inside character data", 6000,
         "<dict><key>N</key><string><![CDATA[</array></dict><dict>]]></string></dict>"},
        {"a processing instruction with a '>'", 3000, "<?app a > b </array>?>" + card},
        {"attribute values with '>' and '/'", 5000, "<dict a=\"x>/\" b='/>'><key>N</key><string/></dict>"},
        {"empty elements", 7000, "<array/><dict/><array></array>"},
        {"a DOCTYPE with an internal subset", 4000, card, 0, subsetHeader},
        {"an end tag that does not match", 5500, "<dict><key>N</key><string>x</string></array>", line0 + 5500},
        {"text between cards", 6500, "oops " + card, -1},
        {"an undefined entity", 7500, "<dict><key>N</key><string>&nope;</string></dict>", line0 + 7500},
        {"a '<' inside a text", 2500, "<dict><key>N</key><string>a < b</string></dict>", line0 + 2500},
        {"an XML declaration inside the array", 4100, "<?xml version=\"1.0\"?>" + card, line0 + 4100},
        {"a DOCTYPE inside the array", 4200, "<!DOCTYPE x>" + card, -1},
        {"an unclosed comment", 8000, "<!-- " + card, -1},
        {"a NUL byte", 3500, QByteArray("<dict><key>N</key><string>a\0b</string></dict>", 45), line0 + 3500},
        {"an element named like an array", 5200, "<arrayx/>", line0 + 5200},
    };
    PlistXml::ReadOptions counting;
    // An empty list, as opposed to no list, names the top-level array. The option left alone would
    // count nothing.
    counting.countedArrayPath = QStringList{};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = cardsXml(c.at, c.special, c.head);
        const PlistXml::ReadResult r = readBoth(bytes);
        const PlistXml::ReadResult counted = PlistXml::read(bytes, counting);
        // Together with readBoth this makes four reads of each document: both parsers, each
        // keeping the cards and counting them.
        PlistXml::ReadOptions countingStreamed = counting;
        countingStreamed.streaming = true;
        const PlistXml::ReadResult countedStreamed = PlistXml::read(bytes, countingStreamed);
        // Stricter than readBoth, which leaves the wording open: when counting, both parsers must
        // give the same message and the same number, also for refused documents.
        EXPECT_EQ(counted.errorString, countedStreamed.errorString);
        EXPECT_EQ(counted.countedElements, countedStreamed.countedElements);
        if (c.errorLine == 0) {
            ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
            // A lower bound, as the special line may hold more than one element: the case of the
            // empty elements has three and brings the array to 9002. The next line ties the count
            // to the exact size.
            EXPECT_GE(r.value.toArray().size(), cards - 1);
            EXPECT_EQ(counted.countedElements, r.value.toArray().size());
            // The last card still stands last, so nothing after the special line was cut off or
            // misplaced.
            EXPECT_EQ(r.value.toArray().last().toDict().value(QStringLiteral("Number")).toInteger(), cards - 1);
        } else {
            EXPECT_FALSE(r.ok());
            // A count must not hide damage: where the full read refuses, the counting one does
            // too.
            EXPECT_FALSE(counted.ok());
            if (c.errorLine > 0) {
                EXPECT_TRUE(r.errorString.startsWith(QStringLiteral("line %1: ").arg(c.errorLine)))
                    << r.errorString.toStdString();
                EXPECT_TRUE(counted.errorString.startsWith(QStringLiteral("line %1: ").arg(c.errorLine)))
                    << counted.errorString.toStdString();
            }
        }
    }
}

// A large document's markup is looked at in parts side by side, each begun at a byte of its own
// without knowing what surrounds it. Markup that crosses from one part into the next (a comment,
// character data, a tag) must not mislead the look, and damage beyond the border must still give
// the verdict and place of a read in one piece.
TEST(PlistXmlTest, MarkupAcrossThePartsOfALargeDocumentIsReadInPlace)
{
    // About 20 MB, more than one part: either many cards with something in the middle, or fewer
    // cards around markup that spans the middle of the bytes whatever the number of parts.
    auto cardsXml = [&](int cards, const QByteArray &special) {
        // The special text goes in before the middle card without a line break of its own, so what
        // it holds decides the line numbers that follow.
        QByteArray body = "<array>\n";
        body.reserve(cards * 80 + special.size());
        for (int i = 0; i < cards; ++i) {
            if (i == cards / 2)
                body += special;
            body += "<dict><key>Name</key><string>Card " + QByteArray::number(i) + "</string><key>Number</key><integer>"
                + QByteArray::number(i) + "</integer></dict>\n";
        }
        return doc(body + "</array>");
    };
    // With few cards, about 2 MB of them surround the special text, so it covers the middle of the
    // document and any border near it. With many cards the cards alone make up the size.
    constexpr int many = 260000, few = 20000;
    // 47 bytes repeated 400000 times make about 19 MB of tags that look real. They contain neither
    // "--" nor "]]>", so they may stand inside a comment or character data without ending it.
    const QByteArray fake = QByteArray("</array></dict><array><dict><key>x</key><array>").repeated(400000);
    const QByteArray card = "<dict><key>N</key><string>x</string></dict>\n";
    struct Case
    {
        const char *name;
        int cards;
        QByteArray special;
        int errorLine = 0; // 0: the read succeeds
    };
    const Case cases[] = {
        {"a comment of fake markup across the middle", few, "<!--" + fake + "-->"},
        {"character data of fake markup across the middle", few,
         "<dict><key>N</key><string><![CDATA[" + fake + "]]></string></dict>"},
        {"a processing instruction across the middle", few, "<?app " + fake + "?>"},
        {"a start tag whose attribute crosses the middle", few,
         "<dict a=\"" + QByteArray("x>/").repeated(6000000) + "\"><key>N</key><string/></dict>"},
        {"nothing but cards", many, QByteArray()},
        {"an end tag that does not match after the middle", many,
         card.repeated(1000) + "<dict><key>N</key><string>x</string></array>", 5 + many / 2 + 1000},
        {"a bad value after the middle", many, card.repeated(1000) + "<dict><key>N</key><integer>x</integer></dict>",
         5 + many / 2 + 1000},
        {"an unclosed comment across the middle", few, "<!-- " + fake, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PlistXml::ReadResult r = readBoth(cardsXml(c.cards, c.special));
        if (c.errorLine == 0) {
            ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
            // A comment or an instruction adds no element and the others add some, so the number
            // of ordinary cards is the lower bound.
            EXPECT_GE(r.value.toArray().size(), c.cards);
            // The last card has the right number only if the reader found its way out of the
            // special markup and went on to the end.
            EXPECT_EQ(r.value.toArray().last().toDict().value(QStringLiteral("Number")).toInteger(), c.cards - 1);
        } else {
            EXPECT_FALSE(r.ok());
            if (c.errorLine > 0) {
                EXPECT_TRUE(r.errorString.startsWith(QStringLiteral("line %1: ").arg(c.errorLine)))
                    << r.errorString.toStdString();
            }
        }
    }
}

TEST(PlistXmlTest, ReadsTheEncodingsThatWritersDeclare)
{
    // Kept as QStrings, so one document can be encoded in several ways. The Latin form has no
    // emoji, which ISO-8859-1 could not hold, and the ASCII form writes ü as a reference.
    const QString textForm = QString::fromUtf8(doc("<dict><key>Stadt</key><string>Zürich 😀</string></dict>"));
    const QString latinForm = QString::fromUtf8(doc("<dict><key>Stadt</key><string>Zürich ÿ</string></dict>"));
    const QString asciiForm = QString::fromUtf8(doc("<dict><key>Stadt</key><string>Zurich &#xFC;</string></dict>"));
    // Takes the form by value, so the original stays as it was. The name UTF-8 stands only in the
    // declaration, so nothing else is replaced.
    auto declaring = [](QString form, const char *name) {
        return form.replace(QStringLiteral("UTF-8"), QLatin1String(name));
    };
    // Made without the flag for a byte-order mark, so the encoders write none. The cases put it in
    // front by hand, which also allows one without a mark.
    QStringEncoder le(QStringConverter::Utf16LE), be(QStringConverter::Utf16BE);
    auto utf8 = [](const QString &s) { return s.toUtf8(); };
    auto latin1 = [](const QString &s) { return s.toLatin1(); };
    struct Case
    {
        const char *name;
        QByteArray bytes;
        QString stadt; // empty: refused
    };
    const QString zurichSmile = QString::fromUtf8("Zürich 😀"), zurichY = QString::fromUtf8("Zürich ÿ"),
                  zurichU = QString::fromUtf8("Zurich ü");
    // A mark for UTF-16 is followed even though the text still declares UTF-8, but not against a
    // declared ISO-8859-1. The mark of UTF-32 begins with the same FF FE as that of UTF-16LE, so
    // the two zero bytes after it have to be looked at. Encodings not supported are refused by
    // name, even when all bytes are plain ASCII.
    const std::vector<Case> cases = {
        {"UTF-8", utf8(textForm), zurichSmile},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + utf8(textForm), zurichSmile},
        {"UTF-8 declared as utf8", utf8(declaring(textForm, "utf8")), zurichSmile},
        {"UTF-16LE", "\xFF\xFE" + QByteArray(le(textForm)), zurichSmile},
        {"UTF-16BE", "\xFE\xFF" + QByteArray(be(textForm)), zurichSmile},
        {"UTF-16 declared as such", "\xFF\xFE" + QByteArray(le(declaring(textForm, "UTF-16"))), zurichSmile},
        {"UTF-16BE declared as such", "\xFE\xFF" + QByteArray(be(declaring(textForm, "UTF-16BE"))), zurichSmile},
        {"ISO-8859-1 with bytes above 127", latin1(declaring(latinForm, "ISO-8859-1")), zurichY},
        {"ISO-8859-1 on plain ASCII", latin1(declaring(asciiForm, "ISO-8859-1")), zurichU},
        {"latin1, in lower case", latin1(declaring(latinForm, "latin1")), zurichY},
        {"US-ASCII", latin1(declaring(asciiForm, "US-ASCII")), zurichU},
        {"ascii", latin1(declaring(asciiForm, "ascii")), zurichU},
        // Refusals that stay.
        {"UTF-16 without a mark", QByteArray(le(textForm)), {}},
        {"UTF-32", QByteArray("\xFF\xFE\x00\x00", 4) + QByteArray(le(textForm)), {}},
        {"UTF-16 with an unpaired surrogate", "\xFF\xFE" + QByteArray(le(textForm)) + QByteArray("\x00\xD8", 2), {}},
        {"UTF-16 with an odd length", "\xFF\xFE" + QByteArray(le(textForm)) + "x", {}},
        {"UTF-16 with a mark declared as ISO-8859-1",
         "\xFF\xFE" + QByteArray(le(declaring(textForm, "ISO-8859-1"))),
         {}},
        {"UTF-8 mark declared as ISO-8859-1", "\xEF\xBB\xBF" + latin1(declaring(asciiForm, "ISO-8859-1")), {}},
        {"US-ASCII with a byte above 127", latin1(declaring(latinForm, "US-ASCII")), {}},
        {"windows-1252", latin1(declaring(asciiForm, "windows-1252")), {}},
        {"ISO-8859-15", latin1(declaring(asciiForm, "ISO-8859-15")), {}},
        {"Shift_JIS", latin1(declaring(asciiForm, "Shift_JIS")), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = readBoth(c.bytes);
        // No accepted case expects an empty text, so empty can stand for a refusal.
        if (c.stadt.isEmpty()) {
            EXPECT_FALSE(r.ok());
            continue;
        }
        ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
        EXPECT_EQ(r.value.toDict().value(QStringLiteral("Stadt")).toText(), c.stadt);
    }
}

TEST(PlistXmlTest, CountsAnArrayWithoutKeepingIt)
{
    const QByteArray bytes = doc("<dict><key>Version</key><real>1.2</real>"
                                 "<key>cardsRegister</key><dict><key>cards</key><array>"
                                 "<dict><key>a</key><integer>1</integer></dict><dict/><string>odd</string>"
                                 "</array><key>after</key><true/></dict></dict>");
    PlistXml::ReadOptions counting;
    // The path is a list of keys from the top dictionary down, here two levels.
    counting.countedArrayPath = QStringList{QStringLiteral("cardsRegister"), QStringLiteral("cards")};
    const auto r = PlistXml::read(bytes, counting);
    ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
    // Elements of any kind count: a filled dictionary, an empty one and a string.
    EXPECT_EQ(r.countedElements, 3);
    const PlistDict &top = r.value.toDict();
    EXPECT_EQ(top.value(QStringLiteral("Version")).toReal(), 1.2);
    const PlistDict &storage = top.value(QStringLiteral("cardsRegister")).toDict();
    // The counted array stays in its place, but empty, so code that looks it up still finds an
    // array. What stands beside it, such as the key after it, is kept in full.
    EXPECT_TRUE(storage.value(QStringLiteral("cards")).isArray());
    EXPECT_TRUE(storage.value(QStringLiteral("cards")).toArray().isEmpty());
    EXPECT_TRUE(storage.value(QStringLiteral("after")).toBool());
    // -1 means that nothing was counted, which is different from an array that was found empty and
    // gives 0, as below.
    EXPECT_EQ(PlistXml::read(bytes).countedElements, -1);

    // An empty path names the top-level array, as in a compressed card list.
    PlistXml::ReadOptions top_level;
    top_level.countedArrayPath = QStringList{};
    EXPECT_EQ(PlistXml::read(doc("<array><dict/><dict/></array>"), top_level).countedElements, 2);
    EXPECT_EQ(PlistXml::read(doc("<array/>"), top_level).countedElements, 0);

    // A path that leads nowhere, or not to an array, counts nothing and keeps everything.
    PlistXml::ReadOptions elsewhere;
    // The path leads to a real, so there is no array to count.
    elsewhere.countedArrayPath = QStringList{QStringLiteral("Version")};
    const auto r2 = PlistXml::read(bytes, elsewhere);
    ASSERT_TRUE(r2.ok());
    EXPECT_EQ(r2.countedElements, -1);
    EXPECT_EQ(describe(r2.value), describe(PlistXml::read(bytes).value));

    // Counted elements are checked as strictly as kept ones.
    for (const char *broken : {"<integer>x</integer>", "<string>a&foo;</string>", "<string>\x01</string>",
                               "<true/><key>b</key>", "<key>b</key><integer>2</integer>", "<array><key/></array>",
                               "<dict><key>c</key></dict>", "<data>A</data>", "<unknown/>"}) {
        SCOPED_TRACE(broken);
        // Replaces inside a copy, since replace changes the array it is called on. The value 1
        // occurs once, in the first counted card, so the damage lies inside the part that is not
        // kept.
        const QByteArray card = QByteArray(bytes).replace("<integer>1</integer>", broken);
        EXPECT_FALSE(PlistXml::read(card).ok());
        // Both reads must refuse. Otherwise a quick count could report a register as good that
        // cannot be opened afterwards.
        EXPECT_FALSE(PlistXml::read(card, counting).ok());
    }
}

TEST(PlistXmlTest, WriterRefusesWhatItCannotWriteFaithfully)
{
    const QString surrogate = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The third entry is a part of the message. The key named is the innermost one around the bad
    // value, so a text in an array under "inner" is reported with "inner" and not with "outer".
    // left(1) and right(1) of the pair give one half of it.
    const std::vector<std::tuple<const char *, PlistValue, const char *>> cases = {
        {"nothing at the top", PlistValue(), "nothing to write"},
        {"nothing in an array", PlistValue::array({PlistValue::integer(1), PlistValue()}), "nothing cannot be written"},
        {"nothing in a dict", dictOf({{"Name", PlistValue()}}), "(key \"Name\")"},
        {"control character", dictOf({{"Notes", text("bell\x07")}}),
         "text holds a character that XML cannot carry (key \"Notes\")"},
        {"nested control character", dictOf({{"outer", dictOf({{"inner", PlistValue::array({text("\x1b")})}})}}),
         "(key \"inner\")"},
        {"high surrogate alone", PlistValue::text(surrogate.left(1) + QStringLiteral("x")), "cannot carry"},
        {"high surrogate at the end", PlistValue::text(QStringLiteral("x") + surrogate.left(1)), "cannot carry"},
        {"low surrogate alone", PlistValue::text(surrogate.right(1)), "cannot carry"},
        {"U+FFFE", PlistValue::text(QString(QChar(0xFFFE))), "cannot carry"},
        {"U+FFFF", PlistValue::text(QString(QChar(0xFFFF))), "cannot carry"},
        {"control character in a key", dictOf({{"bad\x01key", text("v")}}), "key holds a character"},
    };
    for (const auto &[name, value, message] : cases) {
        SCOPED_TRACE(name);
        QString error;
        // Empty output is how a refusal is told; no partial document is returned.
        EXPECT_TRUE(PlistXml::write(value, &error).isEmpty());
        EXPECT_TRUE(error.contains(QLatin1String(message))) << error.toStdString();
    }
    // An error text left over from an earlier call must be cleared on success, because callers
    // such as roundTrip take an empty text to mean that all went well.
    QString error = QStringLiteral("stale");
    EXPECT_FALSE(PlistXml::write(text("fine"), &error).isEmpty());
    EXPECT_TRUE(error.isEmpty());
}

TEST(PlistXmlTest, SanitizedTextReplacesExactlyWhatXmlCannotCarry)
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QChar high = pair.at(0), low = pair.at(1);
    const QString fffd(QChar(0xFFFD));
    // Each unit is judged with its neighbours. Low before high is two lone halves and gives two
    // replacements; high, high, low gives one replacement and then the intact pair. Each bad unit
    // is replaced by one U+FFFD, so the length does not change.
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("tab\tlf\ncr\r ok \u007f\u0080\ufffd"), QStringLiteral("tab\tlf\ncr\r ok \u007f\u0080\ufffd")},
        {pair + pair, pair + pair},
        {QStringLiteral("a\u0000b\u0001c\u001f"),
         QStringLiteral("a") + fffd + QStringLiteral("b") + fffd + QStringLiteral("c") + fffd},
        {QString(high) + QStringLiteral("x"), fffd + QStringLiteral("x")},
        {QStringLiteral("x") + high, QStringLiteral("x") + fffd},
        {QString(low) + high, fffd + fffd},
        {QString(high) + high + low, fffd + pair},
        {QString(QChar(0xFFFE)) + QChar(0xFFFF), fffd + fffd},
    };
    for (const auto &[input, expected] : cases) {
        const QString out = PlistXml::sanitizedText(input);
        EXPECT_EQ(out, expected);
        // The test for writable text and the replacement must agree: a text is writable exactly
        // when replacing leaves it unchanged.
        EXPECT_EQ(PlistXml::isWritableText(input), input == expected);
        // The result is writable itself, so replacing a second time would change nothing. The next
        // line has the writer confirm it.
        EXPECT_TRUE(PlistXml::isWritableText(out));
        EXPECT_FALSE(PlistXml::write(PlistValue::text(out)).isEmpty());
    }
    const QString clean = QStringLiteral("nothing to replace");
    // A text without bad characters comes back sharing its buffer, so nothing is copied in the
    // common case. == would not show that.
    EXPECT_EQ(PlistXml::sanitizedText(clean).constData(), clean.constData());
}

TEST(PlistXmlTest, AnyTextEitherComesBackOrIsRefused)
{
    // Random texts over the units that matter: controls, markup, surrogates, the two
    // non-characters and ordinary letters.
    const char16_t pool[] = {0x0,    0x1,    0x9,    0xA,    0xD,    0x1F,   0x20,   '&',    '<',
                             '>',    ']',    'a',    0x7F,   0x80,   0xE9,   0x7FF,  0x800,  0x6771,
                             0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFE, 0xFFFF};
    std::mt19937 rng(12345);
    for (int round = 0; round < 2000; ++round) {
        QString s;
        // From 0 to 11 units, so the empty text comes up as well.
        const int n = int(rng() % 12);
        for (int i = 0; i < n; ++i)
            s.append(QChar(pool[rng() % std::size(pool)]));
        QString error;
        const QByteArray bytes = PlistXml::write(dictOf({{"k", PlistValue::text(s)}}), &error);
        SCOPED_TRACE(s.toUtf8().toHex().toStdString());
        // isWritableText foretells what the writer does: a text it allows must be written and come
        // back the same, CR included, and one it rejects must give an error and no output.
        if (PlistXml::isWritableText(s)) {
            ASSERT_FALSE(bytes.isEmpty()) << error.toStdString();
            const auto r = readBoth(bytes);
            ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
            ASSERT_EQ(r.value.toDict().value(QStringLiteral("k")).toText(), s);
        } else {
            ASSERT_TRUE(bytes.isEmpty());
            ASSERT_FALSE(error.isEmpty());
        }
    }
}

TEST(PlistXmlTest, TextsAreWrittenAlikeAsKeysAndAsValues)
{
    // Keys are written from UTF-16, values from the UTF-8 they keep: both must give the same
    // bytes, and refuse the same texts.
    const char16_t pool[] = {0x9,    0xA,    0xD,    0x1,    0x20,   '&',    '<',    '>',
                             'a',    0x7F,   0x80,   0xE9,   0x7FF,  0x800,  0xD7FF, 0xE000,
                             0xFDD0, 0xFFEF, 0xFFBE, 0xFFFD, 0xFFFE, 0xFFFF, 0xD83D, 0xDE00};
    std::mt19937 rng(777);
    for (int round = 0; round < 2000; ++round) {
        QString s;
        const int n = 1 + int(rng() % 10);
        // U+FFBE (EF BE BE) and U+FFEF (EF BF AF) are allowed but share bytes with the refused
        // U+FFFE (EF BF BE) and U+FFFF (EF BF BF). A scan of the UTF-8 that looked at too few
        // bytes would mix them up.
        for (int i = 0; i < n; ++i)
            s.append(QChar(pool[rng() % std::size(pool)]));
        SCOPED_TRACE(s.toUtf8().toHex().toStdString());
        const PlistValue value = PlistValue::text(s);
        PlistDict asKey;
        asKey.append(s, PlistValue::integer(1));
        const QByteArray keyBytes = PlistXml::write(PlistValue::dict(asKey));
        const QByteArray valueBytes = PlistXml::write(value);
        // The verdicts must agree first. When both refuse there are no bytes to compare, and the
        // round ends.
        ASSERT_EQ(keyBytes.isEmpty(), valueBytes.isEmpty());
        if (keyBytes.isEmpty())
            continue;
        // 5 and 8 are the lengths of the two start tags. The first end tag found is the real one,
        // because any "<" in the text has been escaped.
        const qsizetype keyStart = keyBytes.indexOf("<key>") + 5;
        const qsizetype valueStart = valueBytes.indexOf("<string>") + 8;
        EXPECT_EQ(keyBytes.mid(keyStart, keyBytes.indexOf("</key>") - keyStart),
                  valueBytes.mid(valueStart, valueBytes.indexOf("</string>") - valueStart));
    }
}

TEST(PlistXmlTest, WritesADocumentLongerThanItsTextsForetell)
{
    // Escapes make the output far longer than the texts: the buffer still grows to hold it.
    PlistArray items;
    // Each & becomes the five bytes of &amp;, so 1000 of them take 5000 bytes and the 200 texts
    // more than a million. The number at the end makes each text different, so a swapped or
    // repeated piece would show.
    for (int i = 0; i < 200; ++i)
        items.append(PlistValue::text(QString(1000, QLatin1Char('&')) + QString::number(i)));
    const PlistValue value = PlistValue::array(items);
    const QByteArray bytes = PlistXml::write(value);
    ASSERT_GT(bytes.size(), 200 * 5000);
    // The closing tags are written last, so they are what would be missing if the buffer had
    // stopped growing.
    EXPECT_TRUE(bytes.endsWith("</array>\n</plist>\n"));
    const auto r = readBoth(bytes);
    ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
    EXPECT_EQ(r.value, value);
}

TEST(PlistXmlTest, GarbageGivesAnErrorNeverACrash)
{
    // A document that uses most of XML's corners, broken in many small ways. Both parsers must
    // reach the same verdict and the same value every time.
    const QByteArray valid = header
        + "<!-- head --><plist version=\"1.0\">\n<dict>\n\t<key>a&amp;b</key>\n"
          "\t<string>x &#x41; &lt;</string><!-- mid --><?pi two?>\n"
          "\t<key>n</key><integer> 5 </integer>\n"
          "\t<key>l</key><array><true/><false/><real>1.5</real><date>2020-01-01T00:00:00Z</date>"
          "<data>QUJD</data><dict/><array/><string/></array>\n</dict>\n<?pi data?></plist>\n<!-- tail -->\n";
    // The unbroken document has to be accepted. Otherwise the refusals below would say nothing
    // about the damage done to it.
    ASSERT_TRUE(readBoth(valid).ok());
    // Pieces that open, close or interrupt markup, single bytes of broken UTF-8, and some that are
    // harmless where they fall, such as a tab or a whole empty element.
    const std::vector<QByteArray> snippets = {"<",
                                              ">",
                                              "&",
                                              "/",
                                              ";",
                                              "\"",
                                              "'",
                                              "=",
                                              "x",
                                              QByteArray(1, '\0'),
                                              "\xff",
                                              "]",
                                              "!",
                                              "?",
                                              "-",
                                              "<!--",
                                              "-->",
                                              "<![CDATA[",
                                              "]]>",
                                              "&#",
                                              "&#x",
                                              "&amp;",
                                              "&foo;",
                                              "<?x",
                                              "?>",
                                              "<?xml ?>",
                                              "<!DOCTYPE x>",
                                              " a=\"1\"",
                                              "\r",
                                              "\t",
                                              "\xc3",
                                              "\xc3\xa9",
                                              "\xed\xa0\x80",
                                              "<string>",
                                              "</string>",
                                              "<key>k</key>",
                                              "<true/>",
                                              "<!ENTITY e \"v\">",
                                              "[",
                                              "--"};
    std::mt19937 rng(777);
    int disagreements = 0, accepted = 0;
    for (int round = 0; round < 4000; ++round) {
        QByteArray bytes;
        bool mustFail = false;
        // A quarter of the rounds use random bytes, a quarter a cut document and half the changed
        // one, which makes 1000, 1000 and 2000.
        switch (round % 4) {
        case 0: // random bytes
            // From 0 to 199 bytes, so empty input is covered too. That such bytes form a whole
            // property list by chance is not a practical possibility.
            bytes.resize(rng() % 200);
            for (char &c : bytes)
                c = char(rng());
            mustFail = true;
            break;
        case 1: // cut short of the closing tag
            // The remainder is smaller than the position of the closing tag, so that tag is
            // missing entirely and the document cannot be complete.
            bytes = valid.left(rng() % valid.indexOf("</plist>"));
            mustFail = true;
            break;
        default: // a few pieces of markup put in or written over, which may leave it valid
            bytes = valid;
            // The limit is drawn again at each pass: the first piece is certain, a second follows
            // in about two rounds of three, and more than three cannot happen.
            for (int i = 0; i < 1 + int(rng() % 3); ++i) {
                const QByteArray &piece = snippets[rng() % snippets.size()];
                // The document is not empty at any time, as each step puts in at least one byte
                // for the one it may take out, so the remainder is defined.
                const qsizetype at = rng() % bytes.size();
                if (rng() % 2)
                    bytes.replace(at, 1, piece);
                else
                    bytes.insert(at, piece);
            }
            break;
        }
        // The input is shown in hex on failure, since it may hold NUL bytes and broken UTF-8.
        SCOPED_TRACE(bytes.toHex().toStdString());
        // The parsers are called directly and not through readBoth, so disagreements can be
        // counted over all rounds.
        const auto tree = PlistXml::read(bytes);
        const auto streamed = readStreaming(bytes);
        for (const auto &r : {tree, streamed}) {
            // A refused document has no value and an accepted one has one, for each parser by
            // itself.
            ASSERT_EQ(r.ok(), !r.value.isNone());
            if (mustFail) {
                ASSERT_FALSE(r.ok());
            }
        }
        // Counts a different verdict or a different value as one disagreement for the round.
        disagreements += tree.ok() != streamed.ok() || describe(tree.value) != describe(streamed.value);
        accepted += tree.ok();
    }
    EXPECT_EQ(disagreements, 0);
    // Without this, a reader that refused each changed document would pass unnoticed, and the
    // comparison of values would have nothing to compare.
    EXPECT_GT(accepted, 100); // the mutations also hit places where they change nothing that matters
}

// ---------------------------------------------------------------------------------------------
// Python's plistlib as the peer.

const QString peerScript = QStringLiteral(REGISTERS_TEST_DATA "/plistxml/plistlib_peer.py");

// Runs the script with one command: describe prints the description of the plist it is given,
// redump writes it out again, and sample, which needs no input, makes one of its own.
test::ToolResult peer(const char *command, const QByteArray &input = {})
{
    return test::runTool(QStringLiteral(REGISTERS_PYTHON), {peerScript, QLatin1String(command)}, input);
}

// A macro and not a function, because GTEST_SKIP and ASSERT_EQ return from the function they stand
// in and have to leave the test itself. It expands to two statements, so it must not be the
// unbraced body of an if. A script that started but failed is an error, not a reason to skip.
#define REQUIRE_PYTHON(result)                                                                                         \
    if (!(result).started)                                                                                             \
        GTEST_SKIP() << "python3 is not available";                                                                    \
    ASSERT_EQ((result).exitCode, 0) << (result).err.toStdString()

// One value with all kinds and their edge cases, shared by the tests that write for plistlib. No
// text in it holds a CR, because one of these tests compares bytes with what plistlib writes.
PlistValue interopSample()
{
    const QString pair = QString::fromUtf8("\xF0\x9F\x98\x80");
    PlistArray reals;
    // The values sit around the changes of form, such as 1e16 and 1e-5, and include both zeros,
    // both infinities and NaN, so the spelling of each is checked against Python's own.
    for (double d : {0.0, -0.0, 0.1, 1e300, 5e-324, 1e16, 1e-5, 123456.789, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        reals.append(PlistValue::real(d));
    PlistArray data;
    // 57 bytes make 76 base64 characters and 58 make 80, so both sides of a common line length are
    // there. The last, of 300 bytes, is used again inside five containers, where the indentation
    // is deeper.
    for (int n : {0, 1, 2, 3, 57, 58, 300})
        data.append(PlistValue::data(QByteArray(n, 'z')));
    return dictOf({
        {"texts",
         PlistValue::array({text(""), text("  "), text("Zürich 東京"), PlistValue::text(pair),
                            text("a & b < c > d ]]>"), text("tab\tline\nbreak"), text("\x7f")})},
        {"integers",
         PlistValue::array(
             {PlistValue::integer(0), PlistValue::integer(-7), PlistValue::integer(std::numeric_limits<qint64>::max()),
              PlistValue::integer(std::numeric_limits<qint64>::min()), PlistValue::unsignedInteger(quint64(1) << 63),
              PlistValue::unsignedInteger(std::numeric_limits<quint64>::max())})},
        {"reals", PlistValue::array(reals)},
        {"booleans", PlistValue::array({PlistValue::boolean(true), PlistValue::boolean(false)})},
        {"dates",
         PlistValue::array({PlistValue::date(PlistDate{0}), PlistValue::date(PlistDate{-2208988800}),
                            PlistValue::date(PlistDate{253402300799})})},
        {"data", PlistValue::array(data)},
        {"empty", dictOf({{"array", PlistValue::array({})}, {"dict", PlistValue::dict({})}})},
        {"nested", dictOf({{"deeper", dictOf({{"deepest", PlistValue::array({PlistValue::array({data.last()})})}})}})},
        {"", text("empty key")},
        {"key & <key>", text("z")},
    });
}

TEST(PlistXmlInteropTest, PlistlibReadsOurValuesWithTheirKinds)
{
    PlistValue v = interopSample();
    // The CR is added here only. Reading must give it back as it was, which works because the
    // writer gives it as a reference.
    PlistDict d = v.toDict();
    d.append(QStringLiteral("carriage return"), text("a\rb\r\nc"));
    v = PlistValue::dict(d);
    const auto r = peer("describe", PlistXml::write(v));
    REQUIRE_PYTHON(r);
    // The script prints in the form of describe above, so the two strings match only when kind,
    // bits and key order do. A change to describe has to be made in the script as well.
    EXPECT_EQ(r.out.toStdString(), describe(v).toStdString());
}

TEST(PlistXmlInteropTest, OurFilesAreWhatPlistlibWouldWrite)
{
    // plistlib turns CR into LF when it writes, so the sample holds none.
    const QByteArray ours = PlistXml::write(interopSample());
    // plistlib reads our document and writes it again. Equal bytes mean that layout, escapes,
    // number forms and base64 line lengths are the same as its own.
    const auto r = peer("redump", ours);
    REQUIRE_PYTHON(r);
    EXPECT_EQ(r.out.toStdString(), ours.toStdString());
}

TEST(PlistXmlInteropTest, WeReadWhatPlistlibWrites)
{
    const auto sample = peer("sample");
    REQUIRE_PYTHON(sample);
    // plistlib describes its own document first, and that description is the measure for our
    // reader.
    const auto expected = peer("describe", sample.out);
    REQUIRE_PYTHON(expected);
    // Both our parsers read plistlib's bytes, so the comparison below speaks for both, as readBoth
    // requires equal values.
    const auto r = readBoth(sample.out);
    ASSERT_TRUE(r.ok()) << r.errorString.toStdString();
    EXPECT_EQ(describe(r.value).toStdString(), expected.out.toStdString());
    // And what we write back from it reads the same in plistlib.
    const auto again = peer("describe", PlistXml::write(r.value));
    REQUIRE_PYTHON(again);
    EXPECT_EQ(again.out.toStdString(), expected.out.toStdString());
}

} // namespace
