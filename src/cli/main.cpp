// registers-cli: the register core for scripts, and a way to check every format from outside.

#include "model/atomicfile.h"
#include "model/log.h"
#include "model/plistxml.h"
#include "model/register.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

using namespace registers;

namespace {

// Register files larger than this are refused before they are read.
constexpr qint64 maximumFileSize = qint64(1) << 30;

const QString keyCardsRegister = QStringLiteral("cardsRegister");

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
    std::fputs("usage:\n"
               "  registers-cli cards FILE [--password-stdin]\n"
               "  registers-cli info FILE\n"
               "  registers-cli convert IN OUT --storage plain|compressed|protected [--password-stdin]\n",
               stderr);
    return 2;
}

void writeOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// One line from standard input, without its line ending. The password never comes from the
// command line, where other users could read it.
std::optional<QString> readPassword()
{
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        fail(QStringLiteral("no password on standard input"));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromUtf8(line.data(), qsizetype(line.size()));
}

// The developer log of the core goes into the tool's one error line instead of standard error.
class LogCollector
{
public:
    LogCollector()
    {
        m_previous = setLogSink([this](const QString &line) { m_lines.append(line); });
    }
    ~LogCollector() { setLogSink(std::move(m_previous)); }
    QString detail() const { return m_lines.isEmpty() ? QString() : QStringLiteral(" (") + m_lines.join(QStringLiteral("; ")) + QLatin1Char(')'); }
    bool isEmpty() const { return m_lines.isEmpty(); }

private:
    QStringList m_lines;
    LogSink m_previous;
};

PlistValue readDocument(const QString &path)
{
    QByteArray bytes;
    QString error;
    if (!AtomicFile::read(path, maximumFileSize, &bytes, &error))
        fail(error);
    PlistXml::ReadResult result = PlistXml::read(bytes);
    if (!result.ok())
        fail(QStringLiteral("%1: not a register file: %2").arg(path, result.errorString));
    if (!result.value.isDict())
        fail(QStringLiteral("%1: not a register file: the top level is not a dictionary").arg(path));
    return result.value;
}

QString storageName(const PlistValue &storage)
{
    if (Register::propertyListIsPasswordProtected(storage))
        return QStringLiteral("protected");
    const PlistValue compression = storage.toDict().value(QStringLiteral("cardsCompression"));
    if (compression.isString() && compression.toText() == QStringLiteral("bzip"))
        return QStringLiteral("compressed");
    return QStringLiteral("plain");
}

// Reads the register of a document; fails with one line when its cards cannot be read.
RegisterPtr readRegister(const QString &path, const PlistValue &document, const std::optional<QString> &password)
{
    const PlistValue storage = document.toDict().value(keyCardsRegister);
    const bool isProtected = Register::propertyListIsPasswordProtected(storage);
    if (isProtected && !password)
        fail(QStringLiteral("%1 is password protected: give the password with --password-stdin").arg(path));
    LogCollector log;
    RegisterPtr reg = Register::initWithPropertyList(storage, password);
    if (!reg) {
        if (isProtected)
            fail(QStringLiteral("%1: wrong password, or the card list is damaged").arg(path));
        fail(QStringLiteral("%1: the card list cannot be read%2").arg(path, log.detail()));
    }
    if (!log.isEmpty())
        fail(QStringLiteral("%1: the card list is damaged%2").arg(path, log.detail()));
    return reg;
}

struct Options
{
    QStringList positional;
    bool passwordStdin = false;
    QString storage;
};

Options parseOptions(const QStringList &args, bool allowStorage)
{
    Options o;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QStringLiteral("--password-stdin")) {
            o.passwordStdin = true;
        } else if (allowStorage && a == QStringLiteral("--storage") && i + 1 < args.size()) {
            o.storage = args.at(++i);
        } else if (allowStorage && a.startsWith(QStringLiteral("--storage="))) {
            o.storage = a.mid(10);
        } else if (a.startsWith(QStringLiteral("--"))) {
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
    const std::optional<QString> password = o.passwordStdin ? readPassword() : std::nullopt;
    const PlistValue document = readDocument(path);
    RegisterPtr reg = readRegister(path, document, password);
    QString error;
    const QByteArray out = PlistXml::write(PlistValue::array(reg->cardPropertyLists()), &error);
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
    const PlistValue document = readDocument(path);
    const PlistValue storage = document.toDict().value(keyCardsRegister);
    QJsonObject info;
    const QString form = storageName(storage);
    info.insert(QStringLiteral("storage"), form);
    if (form == QStringLiteral("protected")) {
        info.insert(QStringLiteral("cards"), QJsonValue::Null);
    } else {
        RegisterPtr reg = readRegister(path, document, std::nullopt);
        info.insert(QStringLiteral("cards"), qint64(reg->count()));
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
    if (form != QStringLiteral("plain") && form != QStringLiteral("compressed") && form != QStringLiteral("protected"))
        return usage();
    const std::optional<QString> password = o.passwordStdin ? readPassword() : std::nullopt;
    if (form == QStringLiteral("protected") && !password)
        fail(QStringLiteral("--storage protected needs the password through --password-stdin"));

    const PlistValue document = readDocument(in);
    RegisterPtr reg = readRegister(in, document, password);

    LogCollector log;
    const PlistValue storage = form == QStringLiteral("protected")
        ? reg->propertyListUsingPassword(password, true)
        : reg->propertyListUsingPassword(std::nullopt, form == QStringLiteral("compressed"));
    if (storage.isNone())
        fail(QStringLiteral("%1: the card list cannot be stored%2").arg(out, log.detail()));
    if (storageName(storage) != form)
        fail(QStringLiteral("%1: the card list cannot be stored as %2%3").arg(out, form, log.detail()));

    // Every other key of the file stays as it was.
    PlistDict top = document.toDict();
    top.insert(keyCardsRegister, storage);
    QString error;
    const QByteArray bytes = PlistXml::write(PlistValue::dict(std::move(top)), &error);
    if (!error.isEmpty())
        fail(QStringLiteral("%1: cannot write the register: %2").arg(out, error));
    if (!AtomicFile::write(out, bytes, &error))
        fail(error);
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
            return commandCards(parseOptions(args, false));
        if (command == QStringLiteral("info"))
            return commandInfo(parseOptions(args, false));
        if (command == QStringLiteral("convert"))
            return commandConvert(parseOptions(args, true));
        return usage();
    } catch (const std::invalid_argument &) {
        return usage();
    } catch (const Failure &f) {
        const QByteArray line = f.message.toUtf8();
        std::fprintf(stderr, "registers-cli: %s\n", line.constData());
        return 1;
    }
}
