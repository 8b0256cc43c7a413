/*
 * Holds one payload per type and translates between types, their names and their MIME types. Each
 * entry keeps either a string or bytes, together with a mark that says how the bytes are to be
 * read; the setters choose the mark, and data() and text() convert by it on request. Reading picks
 * a type by a fixed order of preference, while the lists of types and formats follow the order in
 * which entries were added.
 */
#include "pasteboardcontents.h"

#include "tabseparatedreader.h"

#include "model/memorybudget.h"

namespace registers {

// A quarter of the read budget, at most 2000 MiB: a budget of 4 GiB allows 1 GiB, while 8 GiB
// would give 2048 MiB and is cut to 2000. setMimeData() applies it; the other setters do not.
qsizetype PasteboardContents::maximumPayloadSize()
{
    return qsizetype(std::min<qint64>(MemoryBudget::perRead() / 4, qint64(2000) << 20));
}

QString PasteboardContents::typeName(Type type)
{
    switch (type) {
    case Type::RegisterCards:
        return QStringLiteral("RegisterCards");
    case Type::TrackList:
        return QStringLiteral("CorePasteboardFlavorType 0x6974756E");
    case Type::TabularText:
        return QStringLiteral("NSTabularTextPboardType");
    case Type::PlainText:
        return QStringLiteral("NSStringPboardType");
    case Type::CommaSeparatedText:
        return QStringLiteral("public.comma-separated-values-text");
    }
    return QString();
}

QString PasteboardContents::mimeType(Type type)
{
    switch (type) {
    case Type::RegisterCards:
        return QStringLiteral("application/x-registers-cards");
    case Type::TrackList:
        return QStringLiteral("application/x-registers-track-list");
    case Type::TabularText:
        return QStringLiteral("text/tab-separated-values");
    case Type::PlainText:
        return QStringLiteral("text/plain");
    case Type::CommaSeparatedText:
        return QStringLiteral("text/csv");
    }
    return QString();
}

// Without a semicolon indexOf() gives -1, and left(-1) is the whole view. "Text/CSV;
// charset=utf-8" is cut to "Text/CSV" and matches "text/csv", as case is ignored.
std::optional<PasteboardContents::Type> PasteboardContents::typeForMimeType(QStringView mime)
{
    // Parameters such as ";charset=utf-8" do not change the type.
    const QStringView base = mime.left(mime.indexOf(QLatin1Char(';'))).trimmed();
    for (Type type : kAllTypes)
        if (base.compare(mimeType(type), Qt::CaseInsensitive) == 0)
            return type;
    return std::nullopt;
}

// The pointer leads into m_entries, so it must not be used after a set call that may append.
const PasteboardContents::Entry *PasteboardContents::find(Type type) const
{
    for (const Entry &entry : m_entries)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

// Replaces an entry of the same type in its place, which keeps types unique and leaves their order
// unchanged.
void PasteboardContents::set(Type type, std::variant<QByteArray, QString> content, Bytes bytes)
{
    for (Entry &entry : m_entries) {
        if (entry.type == type) {
            entry.content = std::move(content);
            entry.bytes = bytes;
            return;
        }
    }
    m_entries.append(Entry{type, std::move(content), bytes});
}

void PasteboardContents::setData(Type type, const QByteArray &bytes)
{
    set(type, bytes, isTextType(type) ? Bytes::ToDecode : Bytes::AsGiven);
}

void PasteboardContents::setUtf8Text(Type type, const QByteArray &utf8)
{
    set(type, utf8, isTextType(type) ? Bytes::Utf8OfText : Bytes::AsGiven);
}

void PasteboardContents::setText(Type type, const QString &text)
{
    if (isTextType(type))
        set(type, text);
    else
        set(type, text.toUtf8());
}

QList<PasteboardContents::Type> PasteboardContents::types() const
{
    QList<Type> result;
    for (const Entry &entry : m_entries)
        result.append(entry.type);
    return result;
}

// The order of kReadingOrder decides, not the order in which the entries were set.
std::optional<PasteboardContents::Type> PasteboardContents::availableType() const
{
    for (Type type : kReadingOrder)
        if (hasType(type))
            return type;
    return std::nullopt;
}

QByteArray PasteboardContents::data(Type type) const
{
    const Entry *entry = find(type);
    if (!entry)
        return QByteArray();
    // Text bytes still to be decoded are re-encoded, so callers get UTF-8 whatever encoding came
    // in; other bytes are returned unchanged.
    if (const auto *bytes = std::get_if<QByteArray>(&entry->content))
        return entry->bytes == Bytes::ToDecode ? TabSeparatedReader::decode(*bytes).toUtf8() : *bytes;
    return std::get<QString>(entry->content).toUtf8();
}

QString PasteboardContents::text(Type type) const
{
    const Entry *entry = find(type);
    if (!entry)
        return QString();
    if (const auto *text = std::get_if<QString>(&entry->content))
        return *text;
    const QByteArray &bytes = std::get<QByteArray>(entry->content);
    // Bytes of a type that is not text have no text form, so AsGiven falls through to the null
    // string.
    switch (entry->bytes) {
    case Bytes::ToDecode:
        return TabSeparatedReader::decode(bytes);
    case Bytes::Utf8OfText:
        return QString::fromUtf8(bytes);
    case Bytes::AsGiven:
        break;
    }
    return QString();
}

QStringList PasteboardContents::mimeFormats() const
{
    QStringList result;
    for (const Entry &entry : m_entries)
        result.append(mimeType(entry.type));
    return result;
}

QByteArray PasteboardContents::mimeData(QStringView mime) const
{
    const std::optional<Type> type = typeForMimeType(mime);
    return type ? data(*type) : QByteArray();
}

// A payload that is too large or of an unknown type leaves an earlier entry untouched. Accepted
// text goes through setData() and is therefore decoded when it is read, not here.
void PasteboardContents::setMimeData(QStringView mime, const QByteArray &bytes)
{
    // What another program offers is not read past the limit: such a payload adds nothing.
    if (bytes.size() > maximumPayloadSize())
        return;
    if (const std::optional<Type> type = typeForMimeType(mime))
        setData(*type, bytes);
}

} // namespace registers
