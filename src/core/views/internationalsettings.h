#pragma once

#include <QLocale>
#include <QString>

namespace registers {

// A snapshot of the user's separators and date and time formats, taken when a formatter is
// made. Formatters keep the snapshot they were made with; a change of the user's settings
// reaches them only when they are made again.
class InternationalSettings
{
public:
    // The keys under which the user's settings keep these texts.
    static QString thousandsSeparatorKey() { return QStringLiteral("NSThousandsSeparator"); }
    static QString decimalSeparatorKey() { return QStringLiteral("NSDecimalSeparator"); }
    static QString positiveCurrencyFormatKey() { return QStringLiteral("NSPositiveCurrencyFormatString"); }
    static QString timeFormatKey() { return QStringLiteral("NSTimeFormatString"); }
    static QString dateFormatKey() { return QStringLiteral("NSDateFormatString"); }
    static QString shortDateFormatKey() { return QStringLiteral("NSShortDateFormatString"); }
    static QString timeDateFormatKey() { return QStringLiteral("NSTimeDateFormatString"); }
    static QString shortTimeDateFormatKey() { return QStringLiteral("NSShortTimeDateFormatString"); }
    // The eight keys above, in that order.
    static const QStringList &keys();

    InternationalSettings() = default;
    // The texts a user of this locale starts with: its separators, its currency sign and
    // position, and its date and time formats written in the calendar-format syntax.
    static InternationalSettings fromLocale(const QLocale &locale);
    // Fixed US-English settings; tests start from these so that no result depends on the
    // machine's locale.
    static InternationalSettings usEnglish();

    // The text under one of the eight keys; a null text for any other key.
    QString value(const QString &key) const;
    // Sets the text under one of the eight keys; answers false (and changes nothing) for any
    // other key.
    bool setValue(const QString &key, const QString &text);

    const QString &thousandsSeparator() const { return m_thousandsSeparator; }
    const QString &decimalSeparator() const { return m_decimalSeparator; }
    const QString &positiveCurrencyFormat() const { return m_positiveCurrencyFormat; }
    const QString &timeFormat() const { return m_timeFormat; }
    const QString &dateFormat() const { return m_dateFormat; }
    const QString &shortDateFormat() const { return m_shortDateFormat; }
    const QString &timeDateFormat() const { return m_timeDateFormat; }
    const QString &shortTimeDateFormat() const { return m_shortTimeDateFormat; }

    void setThousandsSeparator(const QString &s) { m_thousandsSeparator = s; }
    void setDecimalSeparator(const QString &s) { m_decimalSeparator = s; }
    void setPositiveCurrencyFormat(const QString &s) { m_positiveCurrencyFormat = s; }
    void setTimeFormat(const QString &s) { m_timeFormat = s; }
    void setDateFormat(const QString &s) { m_dateFormat = s; }
    void setShortDateFormat(const QString &s) { m_shortDateFormat = s; }
    void setTimeDateFormat(const QString &s) { m_timeDateFormat = s; }
    void setShortTimeDateFormat(const QString &s) { m_shortTimeDateFormat = s; }

    // The language of month and day names and of text collation.
    const QLocale &locale() const { return m_locale; }
    void setLocale(const QLocale &locale) { m_locale = locale; }

    bool operator==(const InternationalSettings &other) const;

private:
    QString m_thousandsSeparator = QStringLiteral(",");
    QString m_decimalSeparator = QStringLiteral(".");
    QString m_positiveCurrencyFormat = QStringLiteral("$#,##0.00");
    QString m_timeFormat = QStringLiteral("%I:%M:%S %p");
    QString m_dateFormat = QStringLiteral("%A, %B %e, %Y");
    QString m_shortDateFormat = QStringLiteral("%m/%d/%y");
    QString m_timeDateFormat = QStringLiteral("%A, %B %e, %Y %I:%M:%S %p");
    QString m_shortTimeDateFormat = QStringLiteral("%m/%d/%y %I:%M %p");
    QLocale m_locale = QLocale(QLocale::English, QLocale::UnitedStates);
};

} // namespace registers
