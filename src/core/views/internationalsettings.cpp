/*
 * Derives a locale's number, currency, date and time formats and hands them out as texts under
 * string keys. fromLocale does the deriving: Qt's date and time patterns are translated letter by
 * letter into '%' fields, and the currency format is worked out from a sample amount. value and
 * setValue reach the texts through a key's position in keys(), so that list and both switches must
 * keep the same order.
 */
#include "views/internationalsettings.h"

#include <QStringList>

namespace registers {

namespace {

// Characters that the calendar syntax would read as fields.
QString calendarLiteral(QStringView text)
{
    // '%' is doubled, so "5%" becomes "5%%" and the sign stays a literal.
    QString out;
    for (QChar c : text) {
        if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    return out;
}

// Qt's date/time pattern letters turned into calendar-format fields.
QString calendarFormatFromQt(const QString &pattern, bool dropZone)
{
    // Looked up before the loop because the AM/PM mark often follows the hour it affects: "h:mm
    // AP" gives "%I:%M %p", while "h:mm" gives "%H:%M".
    const bool twelveHour = pattern.contains(QLatin1Char('a'), Qt::CaseInsensitive);
    QString out;
    const qsizetype n = pattern.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            // Quoted literal; '' is a quote.
            qsizetype j = i + 1;
            // Collects the text up to the closing quote: "h 'o''clock'" becomes "%H o'clock".
            QString lit;
            while (j < n) {
                if (pattern.at(j) == QLatin1Char('\'')) {
                    if (j + 1 < n && pattern.at(j + 1) == QLatin1Char('\'')) {
                        lit += QLatin1Char('\'');
                        j += 2;
                        continue;
                    }
                    break;
                }
                lit += pattern.at(j++);
            }
            if (j == i + 1 && j < n) // '' outside quotes
                lit = QStringLiteral("'");
            out += calendarLiteral(lit);
            // Steps over the closing quote; if the quote was never closed, i passes the end and
            // the loop stops.
            i = j + 1;
            continue;
        }
        // The number of equal letters selects the field, so a run is handled as one unit: "dddd,
        // MMMM d, yyyy" becomes "%A, %B %e, %Y".
        qsizetype run = 1;
        while (i + run < n && pattern.at(i + run) == c)
            ++run;
        const char16_t u = c.unicode();
        switch (u) {
        case u'd':
            out += run == 1 ? QStringLiteral("%e")
                : run == 2  ? QStringLiteral("%d")
                : run == 3  ? QStringLiteral("%a")
                            : QStringLiteral("%A");
            break;
        case u'M':
        case u'L':
            out += run <= 2 ? QStringLiteral("%m") : run == 3 ? QStringLiteral("%b") : QStringLiteral("%B");
            break;
        case u'y':
            out += run == 2 ? QStringLiteral("%y") : QStringLiteral("%Y");
            break;
        case u'h':
            out += twelveHour ? QStringLiteral("%I") : QStringLiteral("%H");
            break;
        case u'H':
            out += QStringLiteral("%H");
            break;
        case u'm':
            out += QStringLiteral("%M");
            break;
        case u's':
            out += QStringLiteral("%S");
            break;
        case u'z':
            out += QStringLiteral("%F");
            break;
        case u'a':
        case u'A':
            // "AP"/"ap" are one field; so is a lone "A"/"a".
            if (i + 1 < n && (pattern.at(i + 1) == QLatin1Char('p') || pattern.at(i + 1) == QLatin1Char('P'))) {
                // The run counted equal letters only, so "AP" gave 1; with 2 the P is consumed too
                // and not copied as a literal.
                run = 2;
            } else {
                run = 1;
            }
            out += QStringLiteral("%p");
            break;
        case u't':
            if (!dropZone)
                out += QStringLiteral("%Z");
            break;
        default:
            // Punctuation, spaces and letters without a case above are copied as they are.
            out += calendarLiteral(pattern.mid(i, run));
            break;
        }
        i += run;
    }
    // Leaving out the zone can strand a space: "h:mm:ss t" first gives "%H:%M:%S " with a blank at
    // its end.
    if (dropZone)
        out = out.trimmed();
    return out;
}

// Makes a text usable as a literal in a number format: "$" comes back unchanged, while "Fr." is
// quoted because of its point.
QString numberLiteral(const QString &text)
{
    // Quote anything the number syntax would read as a placeholder or separator.
    static const QString special = QStringLiteral("#0123456789,.;'\\");
    bool needsQuote = false;
    for (QChar c : text)
        needsQuote = needsQuote || special.contains(c);
    if (!needsQuote)
        return text;
    // The whole text goes inside one pair of quotes, and a quote within it is written twice.
    QString out = QStringLiteral("'");
    for (QChar c : text) {
        if (c == QLatin1Char('\''))
            out += QLatin1Char('\'');
        out += c;
    }
    return out + QLatin1Char('\'');
}

// Builds the format from how the locale writes 1234.5. "$1,234.50" has its digits from index 1 to
// 8; the point is at 5 in the 8 characters between, leaving 8 - 5 - 1 = 2 decimals, so the result
// is "$#,##0.00".
QString currencyFormatFromLocale(const QLocale &locale)
{
    const QString sample = locale.toCurrencyString(1234.5);
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < sample.size(); ++i) {
        // isDigit knows the decimal digits of other scripts too, so the sample need not use 0 to
        // 9.
        if (sample.at(i).isDigit()) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // Without a digit there is nothing to split the sample at, so a format with no currency symbol
    // is used.
    if (first < 0)
        return QStringLiteral("#,##0.00");
    // Decimals as the locale writes this currency: digits after its decimal point.
    const QString number = sample.mid(first, last - first + 1);
    // A sample without a decimal point gives -1, and the format then has no decimals.
    const qsizetype point = number.lastIndexOf(locale.decimalPoint());
    const qsizetype decimals = point < 0 ? 0 : number.size() - point - 1;
    QString body = QStringLiteral("#,##0");
    if (decimals > 0)
        body += QLatin1Char('.') + QString(decimals, QLatin1Char('0'));
    QString prefix = sample.left(first);
    QString suffix = sample.mid(last + 1);
    // A minus sign cannot appear for a positive sample, but keep bidi marks out of the format.
    auto clean = [](QString s) {
        // The left-to-right, right-to-left and Arabic letter marks; left in, they would be
        // invisible literals in the format.
        s.remove(QChar(0x200E));
        s.remove(QChar(0x200F));
        s.remove(QChar(0x061C));
        return s;
    };
    return numberLiteral(clean(prefix)) + body + numberLiteral(clean(suffix));
}

} // namespace

const QStringList &InternationalSettings::keys()
{
    // The position of a key here is its case number in value and setValue.
    static const QStringList k = {thousandsSeparatorKey(), decimalSeparatorKey(),   positiveCurrencyFormatKey(),
                                  timeFormatKey(),         dateFormatKey(),         shortDateFormatKey(),
                                  timeDateFormatKey(),     shortTimeDateFormatKey()};
    return k;
}

InternationalSettings InternationalSettings::usEnglish()
{
    // The member defaults are the US English settings, so changing one changes this result.
    return InternationalSettings();
}

InternationalSettings InternationalSettings::fromLocale(const QLocale &locale)
{
    InternationalSettings s;
    s.m_locale = locale;
    s.m_thousandsSeparator = locale.groupSeparator();
    s.m_decimalSeparator = locale.decimalPoint();
    s.m_positiveCurrencyFormat = currencyFormatFromLocale(locale);
    const QString longDate = calendarFormatFromQt(locale.dateFormat(QLocale::LongFormat), false);
    const QString shortDate = calendarFormatFromQt(locale.dateFormat(QLocale::ShortFormat), false);
    // The time formats drop the zone field, which long time patterns often contain.
    const QString longTime = calendarFormatFromQt(locale.timeFormat(QLocale::LongFormat), true);
    const QString shortTime = calendarFormatFromQt(locale.timeFormat(QLocale::ShortFormat), true);
    s.m_timeFormat = longTime;
    s.m_dateFormat = longDate;
    s.m_shortDateFormat = shortDate;
    // The date comes first in both combined formats, whatever order the locale itself prefers.
    s.m_timeDateFormat = longDate + QLatin1Char(' ') + longTime;
    s.m_shortTimeDateFormat = shortDate + QLatin1Char(' ') + shortTime;
    return s;
}

QString InternationalSettings::value(const QString &key) const
{
    const QStringList &k = keys();
    // An unknown key gives index -1 and so an empty string, which a stored text may also be; only
    // setValue reports an unknown key.
    switch (k.indexOf(key)) {
    case 0:
        return m_thousandsSeparator;
    case 1:
        return m_decimalSeparator;
    case 2:
        return m_positiveCurrencyFormat;
    case 3:
        return m_timeFormat;
    case 4:
        return m_dateFormat;
    case 5:
        return m_shortDateFormat;
    case 6:
        return m_timeDateFormat;
    case 7:
        return m_shortTimeDateFormat;
    default:
        return QString();
    }
}

bool InternationalSettings::setValue(const QString &key, const QString &text)
{
    // Just the one text changes: a new date format does not reach the combined formats built from
    // the old one, and the locale stays as it was.
    switch (keys().indexOf(key)) {
    case 0:
        m_thousandsSeparator = text;
        return true;
    case 1:
        m_decimalSeparator = text;
        return true;
    case 2:
        m_positiveCurrencyFormat = text;
        return true;
    case 3:
        m_timeFormat = text;
        return true;
    case 4:
        m_dateFormat = text;
        return true;
    case 5:
        m_shortDateFormat = text;
        return true;
    case 6:
        m_timeDateFormat = text;
        return true;
    case 7:
        m_shortTimeDateFormat = text;
        return true;
    default:
        return false;
    }
}

bool InternationalSettings::operator==(const InternationalSettings &o) const
{
    // The locale counts too, so settings with equal texts but different locales are not equal.
    return m_thousandsSeparator == o.m_thousandsSeparator && m_decimalSeparator == o.m_decimalSeparator
        && m_positiveCurrencyFormat == o.m_positiveCurrencyFormat && m_timeFormat == o.m_timeFormat
        && m_dateFormat == o.m_dateFormat && m_shortDateFormat == o.m_shortDateFormat
        && m_timeDateFormat == o.m_timeDateFormat && m_shortTimeDateFormat == o.m_shortTimeDateFormat
        && m_locale == o.m_locale;
}

} // namespace registers
