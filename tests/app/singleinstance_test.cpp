// One process for all documents: a later start hands its paths over a socket locked to the
// user, and only a message that is exactly a list of absolute paths is taken.
#include "singleinstance.h"

#include "appfixture.h"

#include "applicationcontroller.h"
#include "documentwindow.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace registers;

namespace {
// Sets environment variables (empty: removed) while it lives.
class EnvironmentScope
{
public:
    // Notes the old state of each variable before changing it. Name each variable once: the
    // destructor restores in the same order, so for a repeated name the value set in between would
    // be the last one put back.
    EnvironmentScope(std::initializer_list<std::pair<const char *, QByteArray>> values)
    {
        for (const auto &[name, value] : values) {
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    // Runs on each way out of a test, also when a failed QVERIFY returns early, so changed
    // variables do not leak into the next test.
    ~EnvironmentScope()
    {
        for (const Saved &s : std::as_const(m_saved)) {
            if (s.wasSet)
                qputenv(s.name, s.value);
            else
                qunsetenv(s.name);
        }
    }

private:
    struct Saved
    {
        // Only the pointer is kept, so the name must outlive the scope. String literals do.
        const char *name;
        QByteArray value;
        // qgetenv() gives an empty array both for a missing variable and for an empty one. This
        // flag tells them apart, so that a missing one is removed again and not set to nothing.
        bool wasSet;
    };
    QList<Saved> m_saved;
};

// The message with its length field replaced, or bytes appended after it.
QByteArray withLength(QByteArray message, quint32 length)
{
    // The length stands in bytes 4 to 7, after the tag of four bytes, with the highest byte first.
    // The message must therefore have at least 8 bytes. It was taken by value, so the caller's
    // bytes stay as they are.
    qToBigEndian(length, message.data() + 4);
    return message;
}

// A handOver() made from another thread, as a second start of the program would.
bool handOverFromAnotherThread(const QString &socketPath, const QStringList &paths)
{
    // handOver() blocks its thread until it has an answer, while the server in this thread needs a
    // running event loop to give one. Called directly, the two would wait for each other until the
    // time ran out.
    bool taken = false;
    QThread *thread = QThread::create([&] {
        // Created inside the thread, so that its socket belongs to the thread that uses it.
        SingleInstance client(socketPath);
        taken = client.handOver(paths, 5000);
    });
    thread->start();
    // wait(5) gives up after 5 milliseconds while the thread still runs. Each round then lets the
    // server handle what has arrived.
    while (!thread->wait(5))
        QCoreApplication::processEvents();
    // The loop ends only when the thread has finished, which must be so before a QThread is
    // deleted and before the captured variables go away.
    delete thread;
    return taken;
}

// Sends raw bytes to the server and answers the byte it replied with (0 for none).
char sendRaw(const QString &socketPath, const QByteArray &bytes)
{
    // Stays 0 when the connection fails or no answer comes in time. That is the byte with the
    // value zero, not the character '0' with which the server refuses, so the tests can tell
    // silence from a no.
    char answer = 0;
    QThread *thread = QThread::create([&] {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(3000))
            return;
        socket.write(bytes);
        socket.waitForBytesWritten(3000);
        if (socket.waitForReadyRead(3000))
            socket.getChar(&answer);
    });
    thread->start();
    while (!thread->wait(5))
        QCoreApplication::processEvents();
    delete thread;
    return answer;
}
} // namespace

// The tests that listen do so in temporary directories of their own, so they do not meet a running
// program of the user. The server lives in the test's thread and the clients in others, as the
// socket needs both sides at work.
class SingleInstanceTest : public QObject
{
    Q_OBJECT

public:
    static void initMain() { test::isolateSettings(); }

private slots:
    void decodeTakesOnlyListsOfAbsolutePaths_data()
    {
        // The broken messages below are mostly made from this valid one by a single change, so
        // that each row fails for one reason.
        const QByteArray good =
            SingleInstance::encode({QStringLiteral("/home/u/a.register"), QStringLiteral("/tmp/b")});
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("taken");
        QTest::newRow("two paths") << good << true;
        // An empty list is a valid message, different from one that cannot be read.
        QTest::newRow("no path (a new document)") << SingleInstance::encode({}) << true;
        // A newline is allowed in a file name, so the list cannot be one that is split at line
        // ends.
        QTest::newRow("names with spaces and newlines")
            << SingleInstance::encode({QStringLiteral("/a b/c\nd.register")}) << true;
        QTest::newRow("a relative path") << SingleInstance::encode({QStringLiteral("a.register")}) << false;
        QTest::newRow("an empty path") << SingleInstance::encode({QString()}) << false;
        QTest::newRow("a NUL in a path") << SingleInstance::encode(
            {QStringLiteral("/a") + QChar(u'\0') + QStringLiteral("b")})
                                         << false;
        QTest::newRow("a path too long") << SingleInstance::encode({QLatin1Char('/') + QString(5000, QLatin1Char('x'))})
                                         << false;
        QTest::newRow("another tag") << QByteArray("XXXX") + good.mid(4) << false;
        // The 8 bytes taken off are the tag and the length field; the rest is what the length has
        // to state. One more and one less must both be refused.
        QTest::newRow("length says more") << withLength(good, quint32(good.size() - 8 + 1)) << false;
        QTest::newRow("length says less") << withLength(good, quint32(good.size() - 8 - 1)) << false;
        // The length includes the two extra bytes and is therefore right. Only reading the list to
        // its end shows that something is left over.
        QTest::newRow("bytes after the list") << withLength(good + "zz", quint32(good.size() - 8 + 2)) << false;
        // The content is the count alone, 4 bytes that promise five paths with nothing behind
        // them. The sizes 8 and 4 are given because the texts contain zero bytes, at which a plain
        // literal would end.
        QTest::newRow("a count beyond the data")
            << withLength(QByteArray("RGS1\0\0\0\0", 8) + QByteArray("\0\0\0\x05", 4), 4) << false;
        QTest::newRow("a huge count") << withLength(QByteArray("RGS1\0\0\0\0", 8) + QByteArray("\xff\xff\xff\xff", 4),
                                                    4)
                                      << false;
        // Four bytes hold the tag but no length, so the size has to be checked before the length
        // is read.
        QTest::newRow("the header alone") << QByteArray("RGS1", 4) << false;
    }

    void decodeTakesOnlyListsOfAbsolutePaths()
    {
        QFETCH(QByteArray, message);
        QFETCH(bool, taken);
        const std::optional<QStringList> paths = SingleInstance::decode(message);
        QCOMPARE(paths.has_value(), taken);
        // Encoding the decoded list again must give the same bytes, so nothing in an accepted
        // message was passed over.
        if (taken)
            QCOMPARE(SingleInstance::encode(*paths), message);
    }

    void secondStartHandsItsFilesToTheFirst()
    {
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
        const QString socketPath = dir.filePath(QStringLiteral("registers-test.socket"));
        // Nobody listens yet: the first start keeps its files.
        QVERIFY(!handOverFromAnotherThread(socketPath, {QStringLiteral("/x")}));

        SingleInstance first(socketPath);
        QVERIFY(first.listen());
        struct stat info;
        QVERIFY(::stat(QFile::encodeName(socketPath).constData(), &info) == 0);
        QCOMPARE(info.st_uid, ::getuid());
        // 077 covers the rights of the group and of others: a mode of 0600 leaves 0, while 0644
        // would leave 044 and fail.
        QCOMPARE(int(info.st_mode & 077), 0);

        QSignalSpy received(&first, &SingleInstance::filesReceived);
        const QStringList paths{QStringLiteral("/tmp/one.register"), QStringLiteral("/tmp/two three.register")};
        QVERIFY(handOverFromAnotherThread(socketPath, paths));
        // The client can have its yes before the signal arrives here, so the count is polled.
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toStringList(), paths);

        // What is not a list of absolute paths is answered no and opens nothing.
        QCOMPARE(sendRaw(socketPath, SingleInstance::encode({QStringLiteral("relative")})), '0');
        // Refused at the tag: these bytes begin with "GET " and not with RGS1.
        QCOMPARE(sendRaw(socketPath, QByteArray("GET / HTTP/1.0\r\n\r\n")), '0');
        // The length is one above the limit and the bytes it promises never come. The no must
        // follow from the header alone; a server that waited for the rest would leave sendRaw()
        // with 0.
        QCOMPARE(sendRaw(socketPath,
                         withLength(SingleInstance::encode({}), quint32(SingleInstance::maximumMessageSize + 1))),
                 '0');
        // Gives a late signal time to arrive. The count must still be 1, from the valid list
        // above.
        QTest::qWait(20);
        QCOMPARE(received.count(), 1);
    }

    void aSocketLeftByAnEndedProgramIsTakenOver()
    {
        QTemporaryDir dir;
        const QString socketPath = dir.filePath(QStringLiteral("registers-test.socket"));
        // What a program that was killed leaves behind: a file at the path, nobody listening.
        QFile leftover(socketPath);
        // Opening for writing creates the file. An ordinary file is enough here, since what
        // matters is that the path is taken and nobody answers.
        QVERIFY(leftover.open(QIODevice::WriteOnly));
        leftover.close();

        SingleInstance next(socketPath);
        QVERIFY(next.listen());
        QSignalSpy received(&next, &SingleInstance::filesReceived);
        QVERIFY(handOverFromAnotherThread(socketPath, {QStringLiteral("/a.register")}));
        QTRY_COMPARE(received.count(), 1);

        // While it runs, a second server on the same path is refused.
        SingleInstance rival(socketPath);
        // The path is occupied in both cases; the difference is that now somebody answers. Taking
        // it over here would cut the running server off from later starts.
        QVERIFY(!rival.listen());
    }

    void manyMissingPathsGiveOneAlert()
    {
        test::clearSettings();
        ApplicationController controller;
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0700) == 0);
        const QString socketPath = dir.filePath(QStringLiteral("registers-test.socket"));
        SingleInstance first(socketPath);
        QVERIFY(first.listen());
        // Connected before anything is sent, as a signal without a receiver is lost.
        connect(&first, &SingleInstance::filesReceived, &controller, &ApplicationController::openHandedOverFiles);

        // As many paths as one message may carry, one of them a register that opens.
        QStringList paths;
        // Stops one short of the limit to leave room for the register inserted below. With a limit
        // of 4096 that makes 4095 missing paths, the number the alert has to name.
        for (qsizetype i = 0; i + 1 < SingleInstance::maximumPaths; ++i)
            paths.append(dir.filePath(QStringLiteral("missing %1.register").arg(i)));
        // Placed among the missing ones, so opening has to go on after a failure, and the first
        // and the last path are both missing, as the checks of the details expect.
        paths.insert(7, QStringLiteral(REGISTERS_EXAMPLES "/contacts.register"));

        // Every alert is counted and answered, as the user would have to.
        int alerts = 0;
        QString text;
        QStringList details;
        QTimer answerer;
        // A modal alert holds up the code that shows it until it is answered. The timer still
        // fires in the meantime, finds the box, notes its texts and closes it. Several alerts
        // would each be counted.
        connect(&answerer, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++alerts;
                text = box->text();
                details = box->detailedText().split(QLatin1Char('\n'));
                box->done(QMessageBox::Ok);
            }
        });
        // Started before the paths are sent, because the alert can already appear while
        // handOverFromAnotherThread() processes events.
        answerer.start(1);
        QVERIFY(handOverFromAnotherThread(socketPath, paths));
        QTRY_COMPARE(controller.windows().size(), 1);
        // A second alert might come after the window has opened. Only after this pause does the
        // count of exactly 1 mean anything.
        QTest::qWait(300);
        QCOMPARE(alerts, 1);
        QCOMPARE(text, QStringLiteral("4095 documents could not be opened."));
        QCOMPARE(details.size(), 4095);
        QVERIFY2(details.first().contains(paths.first()), qPrintable(details.first()));
        QVERIFY2(details.last().contains(paths.last()), qPrintable(details.last()));
        // Marks the documents as unchanged before the controller goes away at the end of the test.
        for (DocumentWindow *window : controller.windows())
            window->document().undoManager().setClean();
    }

    // In the first row the folder in the temporary folder belongs to someone else, yet a path is
    // still found, in the cache folder. The folder open to others is usable too, but has to be
    // closed to them first.
    void aFolderThatIsNotTheUsersOwnIsNeverUsed_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another user made the folder in the temporary folder first") << "taken temporary" << true << "";
        QTest::newRow("another user made the folder in the cache folder")
            << "taken cache" << false << "belongs to another user";
        QTest::newRow("the folder in the cache folder is a link") << "link" << false << "a link";
        QTest::newRow("the user's own folder, open to others") << "open" << true << "";
    }

    void aFolderThatIsNotTheUsersOwnIsNeverUsed()
    {
        QFETCH(QString, situation);
        QFETCH(bool, usable);
        QFETCH(QString, reason);
        const bool needsAnotherUser = situation.startsWith(QStringLiteral("taken"));
        // Giving a folder to another user takes root's rights, so these two rows are skipped for
        // ordinary users instead of failing.
        if (needsAnotherUser && ::getuid() != 0)
            QSKIP("making a folder for another user needs root");
        QTemporaryDir dir;
        const QString temp = dir.filePath(QStringLiteral("tmp"));
        const QString cache = dir.filePath(QStringLiteral("cache"));
        const QString folder = cache + QStringLiteral("/registers");
        QVERIFY(QDir().mkpath(temp) && QDir().mkpath(cache));
        // Without a runtime directory the search has to turn to the folders this test prepares.
        // The object needs a name: an unnamed one would restore the variables at the end of the
        // same statement.
        const EnvironmentScope environment({{"XDG_RUNTIME_DIR", QByteArray()},
                                            {"TMPDIR", QFile::encodeName(temp)},
                                            {"XDG_CACHE_HOME", QFile::encodeName(cache)}});
        const QByteArray nobodyFolder = QFile::encodeName(situation == QStringLiteral("taken temporary")
                                                              ? temp + QStringLiteral("/registers-%1").arg(::getuid())
                                                              : folder);
        if (needsAnotherUser) {
            QVERIFY(::mkdir(nobodyFolder.constData(), 0755) == 0);
            QVERIFY(::chown(nobodyFolder.constData(), 65534, 65534) == 0);
        } else if (situation == QStringLiteral("link")) {
            // The target is the user's own and has the mode 0700, so the link itself is the only
            // thing left to object to.
            const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
            QVERIFY(::mkdir(QFile::encodeName(elsewhere).constData(), 0700) == 0);
            QVERIFY(QFile::link(elsewhere, folder));
        } else {
            // Made with 0755, so the group and others can read it. The checks below expect those
            // rights to be gone afterwards.
            QVERIFY(::mkdir(QFile::encodeName(folder).constData(), 0755) == 0);
        }

        QString whyNot;
        const QString path = SingleInstance::defaultSocketPath(&whyNot);
        if (!usable) {
            QVERIFY2(path.isEmpty(), qPrintable(path));
            QVERIFY2(whyNot.contains(reason), qPrintable(whyNot));
            // The instance says why it cannot listen.
            SingleInstance instance;
            QString listenWhyNot;
            // An instance made without a path uses the default one, so it has to fail for the same
            // reason and give the same text.
            QVERIFY(!instance.listen(&listenWhyNot));
            QCOMPARE(listenWhyNot, whyNot);
            return;
        }
        QCOMPARE(QFileInfo(path).path(), folder);
        struct stat info;
        // lstat() looks at the entry itself. stat() would follow a link and report the folder
        // behind it.
        QVERIFY(::lstat(QFile::encodeName(folder).constData(), &info) == 0);
        QVERIFY(S_ISDIR(info.st_mode));
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(int(info.st_mode & 077), 0);
        // And it works there.
        SingleInstance first(path);
        QVERIFY(first.listen());
        QSignalSpy received(&first, &SingleInstance::filesReceived);
        QVERIFY(handOverFromAnotherThread(path, {QStringLiteral("/a.register")}));
        QTRY_COMPARE(received.count(), 1);
    }

    // Started where no single instance can be had, the program says so once and goes on.
    void theProgramSaysOnceWhenItRunsAlone()
    {
        QTemporaryDir dir;
        const QString cache = dir.filePath(QStringLiteral("cache"));
        QVERIFY(QDir().mkpath(cache));
        // A file where the folder should be: no folder can be made there.
        QFile blocker(cache + QStringLiteral("/registers"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcess program;
        // Only the started program gets this environment, so the test's own needs no restoring.
        // Without a runtime directory it comes to the cache folder, where the file blocks the way.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
        // Keeps the started program away from the settings of the user who runs the test.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(REGISTERS_APP_BINARY), {});
        QVERIFY(program.waitForStarted(10000));
        QByteArray err;
        // Reading takes the new output away from the process, so it is collected in err and
        // counted as a whole. A message that was already seen stays in the count.
        const auto lines = [&] {
            err += program.readAllStandardError();
            return err.count("single instance is off");
        };
        QTRY_VERIFY_WITH_TIMEOUT(lines() >= 1, 20000);
        // It keeps running, with its window, and says nothing more about it.
        QTest::qWait(500);
        QCOMPARE(program.state(), QProcess::Running);
        // Calls lines() again after the pause, so a message repeated in that time would bring the
        // count to 2.
        QCOMPARE(lines(), 1);
        QVERIFY2(err.contains("is not a folder of its own"), err.constData());
        program.kill();
        // The process has to be gone before the QProcess object is destroyed and the temporary
        // directory removed.
        program.waitForFinished(10000);
    }

    // Uses the real environment of the test run. It only asks for the path and listens on nothing,
    // so a running program is not disturbed.
    void defaultSocketIsTheUsersOwn()
    {
        const QString path = SingleInstance::defaultSocketPath();
        QVERIFY(!path.isEmpty());
        // The user's number in the file name keeps the sockets of different users apart.
        QVERIFY(QFileInfo(path).fileName().contains(QString::number(::getuid())));
        struct stat info;
        // Looks at the folder, since nobody has made the socket here. The folder itself must exist
        // once the path has been handed out.
        QVERIFY(::stat(QFile::encodeName(QFileInfo(path).path()).constData(), &info) == 0);
        QCOMPARE(info.st_uid, ::getuid());
        QCOMPARE(int(info.st_mode & 077), 0);
    }
};

QTEST_MAIN(SingleInstanceTest)
#include "singleinstance_test.moc"
