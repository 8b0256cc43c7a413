#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <variant>

namespace registers {

// What a pasteboard or a drag carries, as plain data: each type maps to bytes (the two
// property-list types, as XML property lists) or to text (the two text types). The application
// converts it to and from QMimeData at its boundary through the MIME names.
class PasteboardContents
{
public:
    enum class Type { RegisterCards, TrackList, TabularText, PlainText, CommaSeparatedText };

    // The largest payload of one type taken from the clipboard or a drop: a quarter of the
    // memory budget of one read (the payload, its text and the copies around them), at most
    // 2000 MiB like files. What it turns into is checked against the budget when it is read.
    static qsizetype maximumPayloadSize();

    // The order in which reading prefers the types.
    static constexpr std::array<Type, 4> kReadingOrder{Type::RegisterCards, Type::TrackList, Type::TabularText,
                                                       Type::PlainText};

    // Comma-separated text is only written (for spreadsheets): the tab-separated text beside it
    // is what reading takes.
    static constexpr std::array<Type, 5> kAllTypes{Type::RegisterCards, Type::TrackList, Type::TabularText,
                                                   Type::PlainText, Type::CommaSeparatedText};

    // "RegisterCards", "CorePasteboardFlavorType 0x6974756E", "NSTabularTextPboardType",
    // "NSStringPboardType", "public.comma-separated-values-text".
    static QString typeName(Type type);
    // application/x-registers-cards, application/x-registers-track-list,
    // text/tab-separated-values, text/plain, text/csv.
    static QString mimeType(Type type);
    static std::optional<Type> typeForMimeType(QStringView mimeType);
    static bool isTextType(Type type)
    {
        return type == Type::TabularText || type == Type::PlainText || type == Type::CommaSeparatedText;
    }

    // Declaring types in order: setting a type that is already there replaces its content in
    // place. Bytes for a text type are decoded as UTF-8; text for a property-list type is kept
    // as its UTF-8 bytes.
    void setData(Type type, const QByteArray &bytes);
    void setText(Type type, const QString &text);
    // A text given as its own UTF-8 bytes (valid UTF-8, no signature), as setText() would hold
    // it: a large copy is not held as text and as bytes at once, and the two text types share
    // one block.
    void setUtf8Text(Type type, const QByteArray &utf8);
    void clear() { m_entries.clear(); }

    bool isEmpty() const { return m_entries.isEmpty(); }
    bool hasType(Type type) const { return find(type) != nullptr; }
    // The types in the order they were set.
    QList<Type> types() const;
    // The first type of kReadingOrder that is present (availableTypeFromArray: of the four).
    std::optional<Type> availableType() const;

    // Bytes of a property-list type, or the UTF-8 bytes of a text type; empty when absent.
    QByteArray data(Type type) const;
    // Text of a text type; null for an absent or a property-list type.
    QString text(Type type) const;

    // The MIME side: formats in the order the types were set, and bytes by MIME name. Unknown
    // formats are ignored.
    QStringList mimeFormats() const;
    QByteArray mimeData(QStringView mimeType) const;
    void setMimeData(QStringView mimeType, const QByteArray &bytes);

private:
    // A text type held as bytes is decoded only when its text is asked for: a paste reads one
    // type of the several that a copy offers.
    enum class Bytes { AsGiven, Utf8OfText, ToDecode };
    struct Entry
    {
        Type type;
        std::variant<QByteArray, QString> content;
        Bytes bytes = Bytes::AsGiven;
    };
    const Entry *find(Type type) const;
    void set(Type type, std::variant<QByteArray, QString> content, Bytes bytes = Bytes::AsGiven);
    QList<Entry> m_entries;
};

} // namespace registers
