#pragma once

#include "plistxml.h"
#include "model/keylistcache.h"

#include <QHash>

#include <memory>

#include <string>
#include <string_view>
#include <vector>

namespace registers {

// Builds a property-list value from the events of an XML parser: start and end of elements,
// and their character data. Both of PlistXml::read's parsers feed it, so that they agree on
// what a property list is. Every method answers false once the document has been refused;
// error() then says why.
class PlistXmlBuilder
{
public:
    // `transientText`: the parser reuses the memory of the text it hands over, so keep a copy.
    PlistXmlBuilder(const PlistXml::ReadOptions &options, bool transientText);

    bool startElement(std::string_view name);
    // `references`: the text still holds entity and character references (a document tree
    // that left them undecoded); otherwise it is final character data.
    bool characters(std::string_view s, bool references);
    bool endElement();
    // Called when the parser has seen the whole document.
    bool finish();

    PlistValue takeResult() { return std::move(m_result); }

    // Right after startElement("array"), when no element has come yet: the elements can then
    // be built by forks, each on a thread of its own, and handed back in order.
    bool inOpenArray() const;
    // A builder that stands inside the array just opened: the same depth for the nesting
    // bound, and the keys interned so far, so that the forks' cards share them.
    // `transientText` as for the constructor; by default the builder's own.
    std::unique_ptr<PlistXmlBuilder> fork(std::optional<bool> transientText = std::nullopt) const;
    // What a fork built for the array.
    PlistArray takeElements();
    void appendElements(PlistArray &&elements);
    // Takes what a fork built for the array: its elements, or their count in a counted array.
    void appendFrom(PlistXmlBuilder &fork);
    // Between the start and the end of a scalar element (string, key, integer and so on).
    bool inLeaf() const { return m_inLeaf; }
    qsizetype countedElements() const { return m_counted; }
    const QString &error() const { return m_error; }

private:
    struct ForkTag
    {
    };
    PlistXmlBuilder(const PlistXmlBuilder &from, bool transientText, ForkTag);

    enum class Kind : quint8 { Unknown, Plist, Dict, Array, String, Key, Integer, Real, True, False, Date, Data };

    struct Frame
    {
        explicit Frame(Kind k)
            : kind(k)
        {
        }
        Kind kind;
        bool hasKey = false;     // dict: a key waits for its value
        bool hasValue = false;   // plist: the value has come
        bool counting = false;   // array: count the elements, keep none
        bool discarding = false; // inside a counted array: check everything, build nothing
        int pathLevel = -1;      // keys of the counted path that lead here, -1 when off the path
        qsizetype count = 0;
        QString key;
        PlistDict dict;
        PlistArray array;
        PlistValue value;
    };

    struct RecentKey
    {
        std::string bytes;
        QString key;
    };

    static Kind kindOf(std::string_view name);
    static QLatin1String nameOf(Kind k);

    const QString &internedKey(qsizetype position);
    qsizetype &sizeHint();
    void shareKeyList(PlistDict &dict);
    bool fail(const QString &message);
    bool finishLeaf();
    bool deliver(PlistValue value);

    const std::optional<QStringList> &m_countedPath;
    const bool m_transientText;
    std::vector<Frame> m_stack;
    std::vector<KeyListCache> m_recentKeyLists;
    bool m_inLeaf = false;
    Kind m_leaf = Kind::Unknown;
    std::string_view m_text;
    std::string m_buffer;
    bool m_buffered = false;
    bool m_done = false;
    QHash<QByteArray, QString> m_keys;
    std::vector<std::vector<RecentKey>> m_recentKeys;
    std::vector<qsizetype> m_sizeHints;
    PlistValue m_result;
    qsizetype m_counted = -1;
    QString m_error;
};

} // namespace registers
