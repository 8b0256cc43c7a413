#include "plistxmlbuilder.h"

#include "plistxmlscalars.h"
#include "xmlcharacters.h"

#include <cstring>

namespace registers {

using namespace XmlCharacters;
using namespace PlistXmlScalars;
using PlistXml::maximumDepth;

namespace {

QString utf8(std::string_view s)
{
    // QString::fromUtf8 drops a byte-order mark at the start, but inside a document U+FEFF is
    // a character of the text (a key "\uFEFFf" is not the key "f"): keep every leading one.
    static constexpr std::string_view mark("\xEF\xBB\xBF");
    qsizetype marks = 0;
    while (s.substr(0, 3) == mark) {
        s.remove_prefix(3);
        ++marks;
    }
    QString text = QString::fromUtf8(s.data(), qsizetype(s.size()));
    if (marks)
        text.prepend(QString(marks, QChar(0xFEFF)));
    return text;
}

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

PlistXmlBuilder::PlistXmlBuilder(const PlistXml::ReadOptions &options, bool transientText)
    : m_countedPath(options.countedArrayPath)
    , m_transientText(transientText)
{
    m_stack.reserve(16);
}

PlistXmlBuilder::Kind PlistXmlBuilder::kindOf(std::string_view name)
{
    switch (name.size()) {
    case 3:
        return name == "key" ? Kind::Key : Kind::Unknown;
    case 4:
        if (name == "dict")
            return Kind::Dict;
        if (name == "real")
            return Kind::Real;
        if (name == "true")
            return Kind::True;
        if (name == "date")
            return Kind::Date;
        if (name == "data")
            return Kind::Data;
        return Kind::Unknown;
    case 5:
        if (name == "plist")
            return Kind::Plist;
        if (name == "array")
            return Kind::Array;
        if (name == "false")
            return Kind::False;
        return Kind::Unknown;
    case 6:
        return name == "string" ? Kind::String : Kind::Unknown;
    case 7:
        return name == "integer" ? Kind::Integer : Kind::Unknown;
    default:
        return Kind::Unknown;
    }
}

QLatin1String PlistXmlBuilder::nameOf(Kind k)
{
    switch (k) {
    case Kind::Plist:
        return QLatin1String("<plist>");
    case Kind::Dict:
        return QLatin1String("<dict>");
    case Kind::Array:
        return QLatin1String("<array>");
    case Kind::String:
        return QLatin1String("<string>");
    case Kind::Key:
        return QLatin1String("<key>");
    case Kind::Integer:
        return QLatin1String("<integer>");
    case Kind::Real:
        return QLatin1String("<real>");
    case Kind::True:
        return QLatin1String("<true>");
    case Kind::False:
        return QLatin1String("<false>");
    case Kind::Date:
        return QLatin1String("<date>");
    case Kind::Data:
        return QLatin1String("<data>");
    case Kind::Unknown:
        break;
    }
    return QLatin1String("<?>");
}

bool PlistXmlBuilder::startElement(std::string_view name)
{
    if (m_inLeaf)
        return fail(QStringLiteral("element <") + utf8(name) + QStringLiteral("> inside ") + nameOf(m_leaf));
    const Kind kind = kindOf(name);
    if (kind == Kind::Unknown)
        return fail(QStringLiteral("unknown element <") + utf8(name) + QLatin1Char('>'));
    if (m_stack.empty()) {
        if (m_done)
            return fail(QStringLiteral("content after </plist>"));
        if (kind != Kind::Plist)
            return fail(QStringLiteral("the document is not a property list (it starts with <") + utf8(name)
                        + QStringLiteral(">)"));
        m_stack.emplace_back(Kind::Plist);
        return true;
    }
    Frame &parent = m_stack.back();
    if (kind == Kind::Plist)
        return fail(QStringLiteral("<plist> inside ") + nameOf(parent.kind));
    switch (parent.kind) {
    case Kind::Plist:
        if (parent.hasValue)
            return fail(QStringLiteral("more than one value in <plist>"));
        if (kind == Kind::Key)
            return fail(QStringLiteral("<key> outside a dictionary"));
        break;
    case Kind::Dict:
        if (kind == Kind::Key && parent.hasKey)
            return fail(QStringLiteral("key ") + quoted(parent.key) + QStringLiteral(" has no value"));
        if (kind != Kind::Key && !parent.hasKey)
            return fail(QStringLiteral("expected <key> in <dict>, found ") + nameOf(kind));
        break;
    default:
        if (kind == Kind::Key)
            return fail(QStringLiteral("<key> outside a dictionary"));
        break;
    }
    if (kind == Kind::Dict || kind == Kind::Array) {
        // The <plist> frame does not count towards the depth.
        if (int(m_stack.size()) > maximumDepth)
            return fail(QStringLiteral("nesting deeper than %1 levels").arg(maximumDepth));
        Frame child(kind);
        if (m_countedPath) {
            const Frame &p = m_stack.back();
            child.discarding = p.counting || p.discarding;
            if (p.kind == Kind::Plist)
                child.pathLevel = 0;
            else if (p.kind == Kind::Dict && p.pathLevel >= 0 && p.pathLevel < m_countedPath->size()
                     && p.key == m_countedPath->at(p.pathLevel))
                child.pathLevel = p.pathLevel + 1;
            child.counting = kind == Kind::Array && child.pathLevel == m_countedPath->size();
        }
        m_stack.push_back(std::move(child));
        if (kind == Kind::Dict) {
            // Sibling dictionaries (cards) tend to have the same size: reserve that much.
            m_stack.back().dict.reserve(sizeHint());
        }
        return true;
    }
    m_inLeaf = true;
    m_leaf = kind;
    m_text = {};
    m_buffered = false;
    m_buffer.clear();
    return true;
}

bool PlistXmlBuilder::characters(std::string_view s, bool references)
{
    if (!m_inLeaf) {
        if (isBlank(s))
            return true;
        if (m_stack.empty())
            return fail(m_done ? QStringLiteral("content after </plist>") : QStringLiteral("text outside <plist>"));
        return fail(QStringLiteral("unexpected text ") + quotedSnippet(trimmed(s)) + QStringLiteral(" in ")
                    + nameOf(m_stack.back().kind));
    }
    const Scan scan = scanText(s, references);
    // Raw text comes from a parser that lets "]]>" through; XML does not.
    if (scan == Scan::Invalid || (references && std::memchr(s.data(), ']', s.size()) && s.find("]]>") != s.npos))
        return fail(QStringLiteral("text in ") + nameOf(m_leaf)
                    + QStringLiteral(" is not UTF-8 or holds a character that XML does not allow"));
    if (scan == Scan::Clean && !m_buffered && m_text.empty() && !m_transientText) {
        m_text = s; // the common case: one piece, used in place
        return true;
    }
    if (!m_buffered) {
        m_buffer.assign(m_text);
        m_buffered = true;
    }
    if (scan == Scan::HasReferences) {
        QString error;
        if (!decodeReferences(s, m_buffer, &error))
            return fail(error);
    } else {
        m_buffer.append(s);
    }
    m_text = m_buffer;
    return true;
}

bool PlistXmlBuilder::endElement()
{
    if (m_inLeaf) {
        m_inLeaf = false;
        return finishLeaf();
    }
    if (m_stack.empty())
        return fail(QStringLiteral("unbalanced end tag")); // parsers do not let this through
    Frame &frame = m_stack.back();
    PlistValue value;
    if (frame.discarding) {
        if (frame.hasKey)
            return fail(QStringLiteral("key ") + quoted(frame.key) + QStringLiteral(" has no value"));
        m_stack.pop_back();
        return deliver(std::move(value));
    }
    switch (frame.kind) {
    case Kind::Plist:
        if (!frame.hasValue)
            return fail(QStringLiteral("empty <plist>"));
        m_result = std::move(frame.value);
        m_done = true;
        m_stack.pop_back();
        return true;
    case Kind::Dict:
        if (frame.hasKey)
            return fail(QStringLiteral("key ") + quoted(frame.key) + QStringLiteral(" has no value"));
        sizeHint() = frame.dict.size();
        shareKeyList(frame.dict);
        value = PlistValue::dict(std::move(frame.dict));
        break;
    default:
        if (frame.counting) {
            m_counted = frame.count;
            value = PlistValue::array({});
        } else {
            value = PlistValue::array(std::move(frame.array));
        }
        break;
    }
    m_stack.pop_back();
    return deliver(std::move(value));
}

bool PlistXmlBuilder::inOpenArray() const
{
    if (m_inLeaf || m_stack.empty() || !m_error.isEmpty())
        return false;
    const Frame &top = m_stack.back();
    return top.kind == Kind::Array && !top.discarding && top.array.isEmpty() && top.count == 0;
}

std::unique_ptr<PlistXmlBuilder> PlistXmlBuilder::fork(std::optional<bool> transientText) const
{
    auto f = std::unique_ptr<PlistXmlBuilder>(
        new PlistXmlBuilder(*this, transientText.value_or(m_transientText), ForkTag{}));
    return f;
}

// Only what a run of array elements reads: the frames' kinds (so depths and the per-depth
// memories line up), the interned keys and the recent key lists.
PlistXmlBuilder::PlistXmlBuilder(const PlistXmlBuilder &from, bool transientText, ForkTag)
    : m_countedPath(from.m_countedPath)
    , m_transientText(transientText)
    , m_recentKeyLists(from.m_recentKeyLists)
    , m_keys(from.m_keys)
    , m_recentKeys(from.m_recentKeys)
    , m_sizeHints(from.m_sizeHints)
{
    // Every key and key list of every card is taken by reference count. Shared with the forks
    // on other threads, those counts would be cache lines fought over by all of them, several
    // times for each key of each card: a fork keeps copies of its own, equal in text. The cards
    // of one fork share its lists, so that cards alike hold one list per thread, not per card.
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
        it.value() = QString(it.value().constData(), it.value().size());
    auto own = [this](const QString &key) -> QString {
        const auto it = m_keys.constFind(key.toUtf8());
        return it == m_keys.constEnd() ? QString(key.constData(), key.size()) : it.value();
    };
    for (std::vector<RecentKey> &recent : m_recentKeys) {
        for (RecentKey &entry : recent)
            entry.key = own(entry.key);
    }
    for (KeyListCache &lists : m_recentKeyLists)
        lists.replaceKeys(own);
    m_stack.reserve(from.m_stack.size() + 16);
    for (const Frame &frame : from.m_stack) {
        // Inside a counted array the fork checks and counts as the builder would.
        Frame &copy = m_stack.emplace_back(frame.kind);
        copy.counting = frame.counting;
        copy.discarding = frame.discarding;
        copy.pathLevel = frame.pathLevel;
    }
}

PlistArray PlistXmlBuilder::takeElements()
{
    return m_stack.empty() ? PlistArray() : std::move(m_stack.back().array);
}

void PlistXmlBuilder::appendElements(PlistArray &&elements)
{
    PlistArray &array = m_stack.back().array;
    if (array.isEmpty())
        array = std::move(elements);
    else
        array.append(std::move(elements));
}

void PlistXmlBuilder::appendFrom(PlistXmlBuilder &fork)
{
    if (fork.m_stack.empty())
        return;
    Frame &from = fork.m_stack.back();
    m_stack.back().count += from.count;
    from.count = 0;
    appendElements(std::move(from.array));
}

bool PlistXmlBuilder::finish()
{
    if (!m_done)
        return fail(QStringLiteral("no property list in the document"));
    return true;
}

// Cards repeat the same few keys: keep one QString per distinct key. Sibling dictionaries
// mostly list them in the same order, so first try the key that stood at this position in
// the previous dictionary of this depth.
const QString &PlistXmlBuilder::internedKey(qsizetype position)
{
    const size_t depth = m_stack.size();
    if (m_recentKeys.size() <= depth)
        m_recentKeys.resize(depth + 1);
    std::vector<RecentKey> &recent = m_recentKeys[depth];
    if (size_t(position) < recent.size() && recent[size_t(position)].bytes == m_text)
        return recent[size_t(position)].key;
    const QByteArray probe = QByteArray::fromRawData(m_text.data(), qsizetype(m_text.size()));
    auto it = m_keys.constFind(probe);
    if (it == m_keys.constEnd())
        it = m_keys.insert(QByteArray(m_text.data(), qsizetype(m_text.size())), utf8(m_text));
    if (size_t(position) < 64) {
        if (recent.size() <= size_t(position))
            recent.resize(size_t(position) + 1);
        recent[size_t(position)] = {std::string(m_text), it.value()};
    }
    return it.value();
}

// Sibling dictionaries (cards) mostly hold the same keys: let them share the key lists of the
// dictionaries closed before at this depth instead of each keeping its own.
void PlistXmlBuilder::shareKeyList(PlistDict &dict)
{
    const size_t depth = m_stack.size();
    if (m_recentKeyLists.size() <= depth)
        m_recentKeyLists.resize(depth + 1);
    m_recentKeyLists[depth].share(dict);
}

// Size of the last dictionary closed at the current depth.
qsizetype &PlistXmlBuilder::sizeHint()
{
    const size_t depth = m_stack.size();
    if (m_sizeHints.size() <= depth)
        m_sizeHints.resize(depth + 1, 0);
    return m_sizeHints[depth];
}

bool PlistXmlBuilder::fail(const QString &message)
{
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

bool PlistXmlBuilder::finishLeaf()
{
    QString error;
    switch (m_leaf) {
    case Kind::String:
        // The text has been checked already; an element of a counted array needs no copy.
        return deliver(m_stack.back().discarding
                           ? PlistValue()
                           : PlistValue::textFromUtf8(QByteArrayView(m_text.data(), qsizetype(m_text.size()))));
    case Kind::Key: {
        Frame &parent = m_stack.back();
        parent.key = internedKey(parent.dict.size());
        parent.hasKey = true;
        return true;
    }
    case Kind::Integer: {
        PlistValue v;
        if (!parseInteger(m_text, &v, &error))
            return fail(error);
        return deliver(std::move(v));
    }
    case Kind::Real: {
        double v = 0;
        if (!parseReal(m_text, &v, &error))
            return fail(error);
        return deliver(PlistValue::real(v));
    }
    case Kind::True:
    case Kind::False:
        if (!isBlank(m_text))
            return fail(nameOf(m_leaf) + QStringLiteral(" holds text"));
        return deliver(PlistValue::boolean(m_leaf == Kind::True));
    case Kind::Date: {
        PlistDate d;
        if (!parseDate(m_text, &d, &error))
            return fail(error);
        return deliver(PlistValue::date(d));
    }
    case Kind::Data: {
        QByteArray bytes;
        if (!parseData(m_text, &bytes, &error))
            return fail(error);
        return deliver(PlistValue::data(std::move(bytes)));
    }
    default:
        return fail(QStringLiteral("internal error: unexpected leaf"));
    }
}

bool PlistXmlBuilder::deliver(PlistValue value)
{
    Frame &parent = m_stack.back();
    if (parent.discarding) {
        parent.hasKey = false;
        return true;
    }
    switch (parent.kind) {
    case Kind::Plist:
        parent.value = std::move(value);
        parent.hasValue = true;
        return true;
    case Kind::Array:
        if (parent.counting)
            ++parent.count;
        else
            parent.array.append(std::move(value));
        return true;
    case Kind::Dict: {
        // A repeated key replaces the earlier value in its place, as other readers do. Keys
        // are interned, so equal keys of this read share their data pointer.
        PlistDict &d = parent.dict;
        bool repeated = false;
        if (d.size() <= 16) {
            const QChar *k = parent.key.constData();
            for (qsizetype i = 0; i < d.size() && !repeated; ++i)
                repeated = d.keyAt(i).constData() == k;
        } else {
            repeated = d.contains(parent.key);
        }
        if (repeated)
            d.insert(parent.key, value);
        else
            d.append(parent.key, std::move(value));
        parent.hasKey = false;
        return true;
    }
    default:
        return fail(QStringLiteral("internal error: value outside a container"));
    }
}

} // namespace registers
