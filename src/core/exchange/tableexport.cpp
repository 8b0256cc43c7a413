#include "tableexport.h"

#include "cardvaluetexts.h"
#include "tabulatedcardreader.h"

namespace registers {

namespace {

const QLatin1Char kTab('\t');
const QLatin1Char kLineFeed('\n');

void appendEscaped(QString &out, QStringView text)
{
    static const char hexDigits[] = "0123456789abcdef";
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t unit = text[i].unicode();
        if (unit > 125) {
            if (QChar::isHighSurrogate(unit) && i + 1 < n && text[i + 1].isLowSurrogate()) {
                unit = QChar::surrogateToUcs4(char16_t(unit), text[i + 1].unicode());
                ++i;
            }
            char buffer[16];
            int length = 0;
            do {
                buffer[length++] = hexDigits[unit & 0xF];
                unit >>= 4;
            } while (unit);
            out += QLatin1String("&#x");
            while (length)
                out += QLatin1Char(buffer[--length]);
            out += QLatin1Char(';');
            continue;
        }
        switch (unit) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += QChar(char16_t(unit));
        }
    }
}

bool hasUnpairedSurrogate(const QString &text)
{
    const qsizetype n = text.size();
    const QChar *d = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        if (!d[i].isSurrogate())
            continue;
        if (d[i].isHighSurrogate() && i + 1 < n && d[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

} // namespace

QString TableExport::htmlEscape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    appendEscaped(out, text);
    return out;
}

QString TableExport::htmlTable(const QString &title, const QStringList &keys, const QList<CardPtr> &cards)
{
    QString out;
    out.reserve(100 * (cards.size() + 1));
    out += QLatin1String("<html>\n<head>\n<title>");
    appendEscaped(out, title);
    out += QLatin1String("</title>\n</head><h2>");
    appendEscaped(out, title);
    out += QLatin1String("</h2>\n<body>\n<table>\n<tr>\n");
    for (const QString &key : keys) {
        out += QLatin1String("<td><b>");
        appendEscaped(out, key);
        out += QLatin1String("</b></td>\n");
    }
    out += QLatin1String("</tr>\n");
    CardValueTexts texts;
    for (const CardPtr &card : cards) {
        out += QLatin1String("<tr>");
        for (const QString &key : keys) {
            out += QLatin1String("<td>");
            appendEscaped(out, texts(card, key));
            out += QLatin1String("</td>");
        }
        out += QLatin1String("</tr>\n");
    }
    out += QLatin1String("</table>\n</body>\n</html>\n");
    return out;
}

QString TableExport::tabSeparatedText(const QStringList &keys, const QList<CardPtr> &cards)
{
    QString out;
    out.reserve(100 * (cards.size() + 1));
    if (!keys.isEmpty()) {
        out += keys.join(kTab);
        out += kLineFeed;
    }
    CardValueTexts texts;
    for (const CardPtr &card : cards) {
        for (const QString &key : keys) {
            out += texts(card, key);
            out += kTab;
        }
        out += kLineFeed;
    }
    return out;
}

void TableExport::appendCsvField(QString &out, const QString &text, QChar separator, bool forceQuotes)
{
    bool quote = forceQuotes;
    for (qsizetype i = 0; !quote && i < text.size(); ++i) {
        const QChar c = text.at(i);
        quote = c == separator || c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    }
    if (!quote) {
        out += text;
        return;
    }
    out += QLatin1Char('"');
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            out += QLatin1Char('"');
        out += c;
    }
    out += QLatin1Char('"');
}

QString TableExport::csvText(const QStringList &keys, const QList<CardPtr> &cards, QChar separator, bool headerLine)
{
    const QLatin1String lineEnd("\r\n");
    QString out;
    out.reserve(100 * (cards.size() + 1));
    if (headerLine && !keys.isEmpty()) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i)
                out += separator;
            appendCsvField(out, keys.at(i), separator);
        }
        out += lineEnd;
    }
    CardValueTexts texts;
    for (const CardPtr &card : cards) {
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i)
                out += separator;
            const QString text = texts(card, keys.at(i));
            const PlistValue *value = card ? card->findValue(keys.at(i)) : nullptr;
            // Quotes keep "007" a text when it is read back.
            const bool numberLike = value && value->isString() && TabulatedCardReader::valueForField(text).isNumber();
            appendCsvField(out, text, separator, numberLike);
        }
        out += lineEnd;
    }
    return out;
}

QByteArray TableExport::fileBytes(const QString &text)
{
    if (!hasUnpairedSurrogate(text))
        return text.toUtf8();
    // Unit for unit, little-endian after the mark FF FE: the reader keeps every unit.
    QByteArray bytes(2 + 2 * text.size(), Qt::Uninitialized);
    bytes[0] = char(0xFF);
    bytes[1] = char(0xFE);
    char *out = bytes.data() + 2;
    for (QChar c : text) {
        *out++ = char(c.unicode() & 0xFF);
        *out++ = char(c.unicode() >> 8);
    }
    return bytes;
}

QByteArray TableExport::exportBytes(Format format, const QString &title, const QStringList &keys,
                                    const QList<CardPtr> &cards)
{
    if (format == Format::Html)
        return htmlTable(title, keys, cards).toLatin1(); // 7-bit by construction
    if (format == Format::Csv)
        return fileBytes(csvText(keys, cards));
    return fileBytes(tabSeparatedText(keys, cards));
}

} // namespace registers
