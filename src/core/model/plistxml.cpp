#include "plistxml.h"

#include <QXmlStreamReader>

namespace registers::PlistXml {

namespace {

QByteArray escaped(const QString &s)
{
    QByteArray out;
    const QByteArray u = s.toUtf8();
    out.reserve(u.size());
    for (char c : u) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

bool writeValue(QByteArray &out, const PlistValue &v, int depth, QString *error)
{
    const QByteArray indent(depth, '\t');
    switch (v.type()) {
    case PlistType::None:
        if (error)
            *error = QStringLiteral("nothing cannot be written");
        return false;
    case PlistType::String:
        out += indent + "<string>" + escaped(v.toText()) + "</string>\n";
        return true;
    case PlistType::Integer:
        out += indent + "<integer>" + QByteArray::number(v.toInteger()) + "</integer>\n";
        return true;
    case PlistType::Real:
        out += indent + "<real>" + QByteArray::number(v.toReal(), 'g', 17) + "</real>\n";
        return true;
    case PlistType::Boolean:
        out += indent + (v.toBool() ? "<true/>\n" : "<false/>\n");
        return true;
    case PlistType::Date:
        out += indent + "<date>" + v.toDate().toDateTime().toString(Qt::ISODate).toLatin1() + "</date>\n";
        return true;
    case PlistType::Data:
        out += indent + "<data>" + v.toData().toBase64() + "</data>\n";
        return true;
    case PlistType::Array:
        out += indent + "<array>\n";
        for (const PlistValue &item : v.toArray())
            if (!writeValue(out, item, depth + 1, error))
                return false;
        out += indent + "</array>\n";
        return true;
    case PlistType::Dictionary: {
        const PlistDict &d = v.toDict();
        out += indent + "<dict>\n";
        for (qsizetype i = 0; i < d.size(); ++i) {
            out += indent + "\t<key>" + escaped(d.keyAt(i)) + "</key>\n";
            if (!writeValue(out, d.valueAt(i), depth + 1, error))
                return false;
        }
        out += indent + "</dict>\n";
        return true;
    }
    }
    return false;
}

} // namespace

ReadResult read(QByteArrayView bytes)
{
    // Interim reader; replaced by the full one.
    ReadResult r;
    Q_UNUSED(bytes);
    r.errorString = QStringLiteral("reader not available yet");
    return r;
}

QByteArray write(const PlistValue &value, QString *errorString)
{
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n";
    QString error;
    if (!writeValue(out, value, 0, &error)) {
        if (errorString)
            *errorString = error;
        return {};
    }
    out += "</plist>\n";
    if (errorString)
        errorString->clear();
    return out;
}

} // namespace registers::PlistXml
