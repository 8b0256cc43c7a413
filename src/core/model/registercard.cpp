#include "registercard.h"

#include "model/datetexts.h"

#include <QTimeZone>

#include <cmath>

namespace registers {

RegisterCard::RegisterCard(const PlistValue &propertyList)
    : m_properties(propertyList.isDict() ? PlistDict(propertyList.toDict()) : PlistDict(PlistDict::Absent{}))
{
}

PlistValue RegisterCard::propertyListValue() const
{
    return hasPropertyList() ? PlistValue::dict(m_properties) : PlistValue();
}

const PlistValue *RegisterCard::findValue(const QString &key) const
{
    return hasPropertyList() ? m_properties.find(key) : nullptr;
}

PlistValue RegisterCard::value(const QString &key) const
{
    const PlistValue *v = findValue(key);
    return v ? *v : PlistValue();
}

void RegisterCard::setValue(const PlistValue &value, const QString &key)
{
    if (value.isNone()) {
        if (hasPropertyList())
            m_properties.remove(key);
        return;
    }
    if (!hasPropertyList())
        m_properties = PlistDict();
    m_properties.insert(key, value);
}

QString RegisterCard::stringForKey(const QString &key) const
{
    const PlistValue *v = findValue(key);
    return v ? stringForValue(*v) : QString();
}

QString RegisterCard::dateDescription(PlistDate date)
{
    // One per thread: the spans it learns are its own.
    thread_local DateTexts texts;
    return texts.text(date.secondsSinceEpoch);
}

namespace {

QString quotedIfNeeded(const QString &s)
{
    // Like the classic property-list description: bare words stay bare, anything else is quoted.
    bool bare = !s.isEmpty();
    for (QChar c : s) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') || c == QLatin1Char('$')
              || c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('-'))) {
            bare = false;
            break;
        }
    }
    if (bare)
        return s;
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString describe(const PlistValue &value, int depth)
{
    // Texts inside containers are quoted; a stable text per value is all that is needed.
    if (depth > 0 && value.isString())
        return quotedIfNeeded(value.toText());
    if (depth > 64)
        return QStringLiteral("...");
    switch (value.type()) {
    case PlistType::Array: {
        QString out = QStringLiteral("(");
        const PlistArray &a = value.toArray();
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (i)
                out += QStringLiteral(", ");
            out += describe(a.at(i), depth + 1);
        }
        return out + QLatin1Char(')');
    }
    case PlistType::Dictionary: {
        QString out = QStringLiteral("{");
        const PlistDict &d = value.toDict();
        for (qsizetype i = 0; i < d.size(); ++i)
            out += quotedIfNeeded(d.keyAt(i)) + QStringLiteral(" = ") + describe(d.valueAt(i), depth + 1)
                + QStringLiteral("; ");
        return out + QLatin1Char('}');
    }
    default:
        return RegisterCard::stringForValue(value);
    }
}

} // namespace

QString RegisterCard::stringForValue(const PlistValue &value)
{
    switch (value.type()) {
    case PlistType::None:
        return QString();
    case PlistType::String: {
        // A text read as <string/> may arrive as a null QString; it is still a value, and
        // callers tell "no value" by a null result.
        const QString &text = value.toText();
        return text.isNull() ? QStringLiteral("") : text;
    }
    case PlistType::Date:
        return dateDescription(value.toDate());
    case PlistType::Integer:
        return value.integerText();
    case PlistType::Boolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case PlistType::Real: {
        // Shortest form drops the sign of zero; -0 must read back as -0.
        const double d = value.toReal();
        if (d == 0 && std::signbit(d))
            return QStringLiteral("-0");
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case PlistType::Array:
    case PlistType::Dictionary:
        return describe(value, 0);
    case PlistType::Data: {
        // The classic description: hex in groups of four bytes between angle brackets.
        const QByteArray hex = value.toData().toHex();
        QString out = QStringLiteral("<");
        for (qsizetype i = 0; i < hex.size(); i += 8) {
            if (i)
                out += QLatin1Char(' ');
            out += QString::fromLatin1(hex.mid(i, 8));
        }
        return out + QLatin1Char('>');
    }
    }
    return QString();
}

} // namespace registers
