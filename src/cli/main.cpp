// registers-cli: the register core for scripts, and a way to check every format from outside.

#include "document/registerdocument.h"
#include "exchange/documentexchange.h"
#include "model/atomicfile.h"
#include "model/log.h"
#include "model/plistxml.h"
#include "model/register.h"
#include "model/secretmemory.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

using namespace registers;

namespace {

struct Failure
{
    QString message;
};

[[noreturn]] void fail(const QString &message)
{
    throw Failure{message};
}

int usage()
{
    std::fputs(
        "usage:\n"
        "  registers-cli cards FILE [--password-stdin]\n"
        "  registers-cli info FILE\n"
        "  registers-cli convert IN OUT --storage plain|compressed|protected|protected-compatible [--password-stdin]\n"
        "  registers-cli import TSV|CSV OUT [--format tsv|csv]\n"
        "  registers-cli export FILE OUT|- --format html|text|csv [--filter TEXT] [--sort KEY[:desc]]... "
        "[--password-stdin]\n",
        stderr);
    return 2;
}

void writeOut(const QByteArray &bytes)
{
    // A full disk or a closed reader behind standard output is a failure, not a silent success.
    errno = 0;
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size())
        || std::fflush(stdout) != 0)
        fail(QStringLiteral("cannot write to standard output: %1")
                 .arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
}

// Ends the process once a command's work is written, without giving back the memory of its
// document piece by piece: for a large register that is seconds of work that the system does at
// once when the process ends. Not with a password, whose copies are cleared on the way out.
[[noreturn]] void endWithoutRelease()
{
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
}

// One line from standard input, without its line ending. The password never comes from the
// command line, where other users could read it. It is read byte by byte past the stream
// buffers, so that the only copies are this buffer, cleared here, and the answer, which the
// caller clears; what follows the line stays unread.
std::optional<QString> readPassword()
{
    constexpr size_t maximumLength = size_t(64) * 1024;
    std::unique_ptr<char[]> line(new char[maximumLength]);
    size_t length = 0;
    bool ended = false;
    bool tooLong = false;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        ended = true;
        if (c == '\n')
            break;
        if (length == maximumLength) {
            tooLong = true;
            break;
        }
        line[length++] = c;
    }
    if (length > 0 && line[length - 1] == '\r')
        --length;
    std::optional<QString> password;
    if (ended && !tooLong)
        password = QString::fromUtf8(line.get(), qsizetype(length));
    SecretMemory::wipe(line.get(), maximumLength);
    if (tooLong)
        fail(QStringLiteral("the password on standard input is longer than %1 bytes").arg(maximumLength));
    if (!password)
        fail(QStringLiteral("no password on standard input"));
    return password;
}

// The password of one command, cleared when the command ends: after the document, which is
// made later and shares its text. No core dump while it is held.
struct PasswordInput
{
    explicit PasswordInput(bool fromStandardInput)
    {
        if (fromStandardInput) {
            noCoreDumps.emplace();
            text = readPassword();
        }
    }
    ~PasswordInput() { SecretMemory::wipe(text); }
    PasswordInput(const PasswordInput &) = delete;
    PasswordInput &operator=(const PasswordInput &) = delete;

    std::optional<SecretMemory::NoCoreDumps> noCoreDumps;
    std::optional<QString> text;
};

// The developer log of the core goes into the tool's one error line instead of standard error.
class LogCollector
{
public:
    LogCollector()
    {
        m_previous = setLogSink([this](const QString &line) { m_lines.append(line); });
    }
    ~LogCollector() { setLogSink(std::move(m_previous)); }
    QString detail() const
    {
        return m_lines.isEmpty() ? QString()
                                 : QStringLiteral(" (") + m_lines.join(QStringLiteral("; ")) + QLatin1Char(')');
    }
    bool isEmpty() const { return m_lines.isEmpty(); }

private:
    QStringList m_lines;
    LogSink m_previous;
};

// Opens a register file through the document, as the application does. A protected card list
// is opened with the password; a damaged file fails with one line.
std::unique_ptr<RegisterDocument> openDocument(const QString &path, const std::optional<QString> &password,
                                               bool countOnly = false)
{
    auto document = std::make_unique<RegisterDocument>();
    LogCollector log;
    RegisterDocument::LoadOptions options;
    options.countCardsOnly = countOnly;
    QString error;
    if (!document->readFromFile(path, options, &error))
        fail(error);
    if (!document->readErrorString().isEmpty())
        fail(QStringLiteral("%1: not a register file: %2").arg(path, document->readErrorString()));
    switch (document->cardListState()) {
    case RegisterDocument::CardListState::Unreadable:
        fail(QStringLiteral("%1: %2%3").arg(path, document->readProblem(), log.detail()));
    case RegisterDocument::CardListState::Protected:
        if (countOnly)
            break;
        if (!password)
            fail(QStringLiteral("%1 is password protected: give the password with --password-stdin").arg(path));
        if (!document->openProtectedCards(*password))
            fail(QStringLiteral("%1: wrong password, or the card list is damaged").arg(path));
        // The password was right, but the card list was changed since it was sealed.
        if (document->cardListState() == RegisterDocument::CardListState::Unreadable)
            fail(QStringLiteral("%1: %2").arg(path, document->readProblem()));
        break;
    case RegisterDocument::CardListState::Read:
    case RegisterDocument::CardListState::Counted:
        break;
    }
    // A compressed card list whose inner list does not parse opens empty in the window; here it
    // is an error, so that scripts never mistake it for an empty register.
    if (!log.isEmpty())
        fail(QStringLiteral("%1: the card list is damaged%2").arg(path, log.detail()));
    return document;
}

QString storageName(RegisterDocument::StorageForm form)
{
    switch (form) {
    case RegisterDocument::StorageForm::Plain:
        return QStringLiteral("plain");
    case RegisterDocument::StorageForm::Compressed:
        return QStringLiteral("compressed");
    case RegisterDocument::StorageForm::Protected:
        return QStringLiteral("protected");
    }
    return QString();
}

void writeDocument(RegisterDocument &document, const QString &out)
{
    LogCollector log;
    QString error;
    if (!document.writeToFile(out, &error, SaveOperation::SaveTo)) {
        // Most messages name the file already; the others get its name in front.
        const QString message = error.isEmpty() ? QStringLiteral("cannot be written") : error;
        fail(message.contains(out) ? message + log.detail()
                                   : QStringLiteral("%1: %2%3").arg(out, message, log.detail()));
    }
}

QJsonValue jsonValue(const PlistValue &value)
{
    switch (value.type()) {
    case PlistType::String:
        return value.toText();
    case PlistType::Integer:
        // A JSON number would go through a double and lose the digits above the signed range.
        return value.isLargeUnsigned() ? QJsonValue(value.integerText()) : QJsonValue(value.toInteger());
    case PlistType::Real:
        return value.toReal();
    case PlistType::Boolean:
        return value.toBool();
    default:
        return QJsonValue(RegisterCard::stringForValue(value));
    }
}

struct Options
{
    QStringList positional;
    bool passwordStdin = false;
    QString storage;
    QString format;
    std::optional<QString> filter;
    QList<SortingRule> sorts;
};

Options parseOptions(const QStringList &args)
{
    Options o;
    auto valueOf = [&](qsizetype &i, const QString &name) -> std::optional<QString> {
        const QString &a = args.at(i);
        if (a == name) {
            if (i + 1 >= args.size())
                throw std::invalid_argument("missing value");
            return args.at(++i);
        }
        if (a.startsWith(name + QLatin1Char('=')))
            return a.mid(name.size() + 1);
        return std::nullopt;
    };
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QStringLiteral("--password-stdin")) {
            o.passwordStdin = true;
        } else if (auto v = valueOf(i, QStringLiteral("--storage"))) {
            o.storage = *v;
        } else if (auto v = valueOf(i, QStringLiteral("--format"))) {
            o.format = *v;
        } else if (auto v = valueOf(i, QStringLiteral("--filter"))) {
            o.filter = *v;
        } else if (auto v = valueOf(i, QStringLiteral("--sort"))) {
            SortingRule rule{*v, true};
            if (v->endsWith(QStringLiteral(":desc"))) {
                rule = {v->chopped(5), false};
            } else if (v->endsWith(QStringLiteral(":asc"))) {
                rule = {v->chopped(4), true};
            }
            o.sorts.append(rule);
        } else if (a.startsWith(QStringLiteral("--")) && a.size() > 2) {
            throw std::invalid_argument("unknown option");
        } else {
            o.positional.append(a);
        }
    }
    return o;
}

int commandCards(const Options &o)
{
    if (o.positional.size() != 1)
        return usage();
    const QString &path = o.positional.at(0);
    const PasswordInput input(o.passwordStdin);
    const std::optional<QString> &password = input.text;
    auto document = openDocument(path, password);
    QString error;
    const QByteArray out = PlistXml::write(PlistValue::array(document->cardsRegister()->cardPropertyLists()), &error);
    if (!error.isEmpty())
        fail(QStringLiteral("%1: cannot write the cards: %2").arg(path, error));
    writeOut(out);
    return 0;
}

int commandInfo(const Options &o)
{
    if (o.positional.size() != 1 || o.passwordStdin)
        return usage();
    const QString &path = o.positional.at(0);
    // Only the number of cards is needed: they are counted, not kept.
    auto document = openDocument(path, std::nullopt, true);
    QJsonObject info;
    info.insert(QStringLiteral("storage"), storageName(document->storageForm()));
    if (document->storageForm() == RegisterDocument::StorageForm::Protected)
        info.insert(QStringLiteral("protection"),
                    document->protection() == Register::Protection::Strong ? QStringLiteral("strong")
                                                                           : QStringLiteral("compatible"));
    if (document->cardListState() == RegisterDocument::CardListState::Protected)
        info.insert(QStringLiteral("cards"), QJsonValue::Null);
    else if (document->cardListState() == RegisterDocument::CardListState::Counted)
        info.insert(QStringLiteral("cards"), qint64(document->countedCards()));
    else
        info.insert(QStringLiteral("cards"), qint64(document->cardsRegister()->count()));
    QJsonArray columns;
    for (const PlistValue &record : document->columnRecords()) {
        QJsonObject column;
        const PlistDict &dict = record.toDict();
        for (qsizetype i = 0; i < dict.size(); ++i)
            column.insert(dict.keyAt(i), jsonValue(dict.valueAt(i)));
        columns.append(column);
    }
    info.insert(QStringLiteral("columns"), columns);
    const std::optional<QString> &syncKey = document->syncKey();
    info.insert(QStringLiteral("syncKey"), syncKey ? QJsonValue(*syncKey) : QJsonValue(QJsonValue::Null));
    if (const auto rule = document->mainSortingRule()) {
        info.insert(QStringLiteral("mainSortingKey"),
                    QJsonObject{{QStringLiteral("key"), rule->key}, {QStringLiteral("ascending"), rule->ascending}});
    } else {
        info.insert(QStringLiteral("mainSortingKey"), QJsonValue::Null);
    }
    writeOut(QJsonDocument(info).toJson(QJsonDocument::Indented));
    return 0;
}

int commandConvert(const Options &o)
{
    if (o.positional.size() != 2)
        return usage();
    const QString &in = o.positional.at(0);
    const QString &out = o.positional.at(1);
    const QString &form = o.storage;
    const bool strong = form == QStringLiteral("protected");
    const bool compatible = form == QStringLiteral("protected-compatible");
    if (form != QStringLiteral("plain") && form != QStringLiteral("compressed") && !strong && !compatible)
        return usage();
    const PasswordInput input(o.passwordStdin);
    const std::optional<QString> &password = input.text;
    if ((strong || compatible) && !password)
        fail(QStringLiteral("--storage %1 needs the password through --password-stdin").arg(form));

    auto document = openDocument(in, password);
    // The same choices the save panel applies.
    if (strong || compatible) {
        document->setPassword(password);
        document->setShouldCompressWhenSaving(true);
        document->setProtection(strong ? Register::Protection::Strong : Register::Protection::Compatible);
    } else {
        document->setPassword(std::nullopt);
        document->setShouldCompressWhenSaving(form == QStringLiteral("compressed"));
    }
    writeDocument(*document, out);
    return 0;
}

int commandImport(const Options &o)
{
    if (o.positional.size() != 2 || o.passwordStdin)
        return usage();
    const bool csv = o.format == QStringLiteral("csv");
    if (!csv && !o.format.isEmpty() && o.format != QStringLiteral("tsv"))
        return usage();
    QString error;
    auto document = csv ? DocumentExchange::importCsvFile(o.positional.at(0), &error)
                        : DocumentExchange::importTabSeparatedFile(o.positional.at(0), &error);
    if (!document)
        fail(error.isEmpty() ? QStringLiteral("%1 cannot be read").arg(o.positional.at(0)) : error);
    writeDocument(*document, o.positional.at(1));
    endWithoutRelease();
}

int commandExport(const Options &o)
{
    if (o.positional.size() != 2)
        return usage();
    TableExport::Format format;
    if (o.format == QStringLiteral("html"))
        format = TableExport::Format::Html;
    else if (o.format == QStringLiteral("text"))
        format = TableExport::Format::Text;
    else if (o.format == QStringLiteral("csv"))
        format = TableExport::Format::Csv;
    else
        return usage();
    const PasswordInput input(o.passwordStdin);
    const std::optional<QString> &password = input.text;
    auto document = openDocument(o.positional.at(0), password);
    if (o.positional.at(1) == QStringLiteral("-")) {
        writeOut(DocumentExchange::exportDocument(*document, format, o.filter, o.sorts));
    } else {
        QString error;
        if (!DocumentExchange::exportDocumentToFile(*document, format, o.positional.at(1), o.filter, o.sorts, &error))
            fail(error);
    }
    if (!password)
        endWithoutRelease();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    try {
        if (command == QStringLiteral("cards"))
            return commandCards(parseOptions(args));
        if (command == QStringLiteral("info"))
            return commandInfo(parseOptions(args));
        if (command == QStringLiteral("convert"))
            return commandConvert(parseOptions(args));
        if (command == QStringLiteral("import"))
            return commandImport(parseOptions(args));
        if (command == QStringLiteral("export"))
            return commandExport(parseOptions(args));
        return usage();
    } catch (const std::invalid_argument &) {
        return usage();
    } catch (const Failure &f) {
        const QByteArray line = f.message.toUtf8();
        std::fprintf(stderr, "registers-cli: %s\n", line.constData());
        return 1;
    }
}
