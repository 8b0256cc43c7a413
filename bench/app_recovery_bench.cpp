// What a recovery copy costs on a large document, for each storage form: the detached copy
// taken on the main thread (the only part that holds up typing), and in the worker making the
// bytes from it and writing them; beside them the cost of making the bytes on the main thread.
//   app_recovery_bench [--cards N] [--runs R]
#include "model/recoverystore.h"

#include "document/registerdocument.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace registers;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Takes the samples by value, so the sort leaves the caller's order alone. The element at size / 2
// is the middle one of an odd count (5 runs: index 2) and the upper of the two middle ones of an
// even count (4 runs: also index 2). The vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::unique_ptr<RegisterDocument> makeDocument(int count)
{
    auto doc = std::make_unique<RegisterDocument>();
    doc->undoManager().disableUndoRegistration();
    const char *keys[] = {"First name", "Last name", "City", "E-mail"};
    for (const char *key : keys)
        doc->insertColumn(doc->makeColumn(QString::fromUtf8(key), QString::fromUtf8(key)), -1);
    doc->insertColumn(doc->makeColumn(QStringLiteral("Customer number"), QStringLiteral("Customer number"), 1), -1);
    for (int i = 0; i < count; ++i) {
        PlistDict d;
        // The moduli make the texts repeat at different periods: card 1000 gets First3, Last1000
        // and City91. E-mail and customer number differ on each card, so the compressed form meets
        // both repeated and unique text, and the same text on each run.
        d.append(QStringLiteral("First name"), PlistValue::text(QStringLiteral("First%1").arg(i % 997)));
        d.append(QStringLiteral("Last name"), PlistValue::text(QStringLiteral("Last%1").arg(i % 1009)));
        d.append(QStringLiteral("City"), PlistValue::text(QStringLiteral("City%1").arg(i % 101)));
        d.append(QStringLiteral("E-mail"), PlistValue::text(QStringLiteral("person%1@example.com").arg(i)));
        d.append(QStringLiteral("Customer number"), PlistValue::integer(100000 + i));
        doc->addCard(RegisterCard::createWithPropertyList(PlistValue::dict(std::move(d))));
    }
    doc->undoManager().enableUndoRegistration();
    doc->finishEvent();
    return doc;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int cards = 100000;
    int runs = 5;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--cards") && i + 1 < args.size())
            cards = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--runs") && i + 1 < args.size())
            runs = std::max(1, args.at(++i).toInt());
        else {
            std::fprintf(stderr, "usage: app_recovery_bench [--cards N] [--runs R]\n");
            return 2;
        }
    }
    QTemporaryDir dir;
    RecoveryStore store(dir.filePath(QStringLiteral("recovery")));
    QString error;
    if (!store.open(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<RegisterDocument> doc = makeDocument(cards);
    const QString slot = store.newSlot();
    // An empty password means none. The protected form also compresses, so its distance from the
    // compressed row is the cost of the protection.
    struct Form
    {
        const char *name;
        bool compress;
        std::optional<QString> password;
    };
    const Form forms[] = {{"plain", false, std::nullopt},
                          {"compressed", true, std::nullopt},
                          {"protected", true, QStringLiteral("a password")}};
    std::printf("%d cards, median of %d runs\n", cards, runs);
    for (const Form &form : forms) {
        // Set once per form, before the rounds, so that no timed section includes the change of
        // settings.
        doc->setShouldCompressWhenSaving(form.compress);
        doc->setPassword(form.password);
        std::vector<double> direct, snap, make, write;
        qsizetype size = 0;
        for (int r = 0; r < runs; ++r) {
            Clock::time_point start = Clock::now();
            // The result is only tested and then dropped, so this figure also covers releasing it.
            if (!doc->dataRepresentation(&error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            direct.push_back(millisecondsSince(start));
            start = Clock::now();
            // Everything in this loop runs one after another on the main thread. The columns
            // printed as worker time are the same calls without a second thread, so they include
            // no thread start or contention.
            const SaveSnapshot snapshot = doc->saveSnapshot();
            snap.push_back(millisecondsSince(start));
            start = Clock::now();
            const std::optional<QByteArray> bytes = snapshot.fileData(&error);
            make.push_back(millisecondsSince(start));
            if (!bytes) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            // Overwritten in each round; the size printed is that of the last one.
            size = bytes->size();
            start = Clock::now();
            // Each form and round writes to the same slot. The path is only an argument handed to
            // the store; no document is saved there.
            if (!store.write(slot, *bytes, QStringLiteral("/bench.register"), &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
            write.push_back(millisecondsSince(start));
        }
        std::printf("%-10s %9lld bytes  main thread: snapshot %5.0f ms  worker: bytes %6.0f ms, write %5.0f ms"
                    "  (bytes on the main thread: %6.0f ms)\n",
                    form.name, static_cast<long long>(size), median(snap), median(make), median(write), median(direct));
    }
    return 0;
}
