#include <QtTest>

#include <csignal>
#include <sys/types.h>

#include <qcoro/qcorotask.h>

#include "models/os/os_commands.h"
#include "models/os/program_resolver.h"
#include "support/test_support.h"

using namespace std::chrono_literals;

// The synchronous and asynchronous runners, against real child processes: "testsh" is a
// program name the tests stand in with the host's /bin/sh -c.
class TestRunners : public QObject {
    Q_OBJECT

    static QStringList sh(const QString &script) { return {"C:\\Tools\\testsh.exe", script}; }

    static QStringList runAsync(const QStringList &command, AsyncCommandOptions options = {})
    {
        return QCoro::waitFor(OsCommands::_executeCommandAsync(command, options));
    }

private Q_SLOTS:
    void init()
    {
        _root = std::make_unique<ScopedSimRoot>();
        os::setSimulatedProgram("testsh", "/bin/sh", {"-c"});
    }
    void cleanup()
    {
        os::resetSimulatedPrograms();
        _root.reset();
    }

    void bothRunnersAnswerTheCombinedOutput_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("codePage"); // the console's: a program other than PowerShell writes in it
        QTest::newRow("trimmed, blank lines dropped, standard error last")
            << "printf '  first  \\n\\n'; printf 'to err\\n' >&2; printf '\\t\\nsecond\\r\\n'"
            << QStringList{"first", "second", "to err"} << 850;
        QTest::newRow("exit code is not looked at") << "echo partial; exit 3" << QStringList{"partial"} << 850;
        QTest::newRow("UTF-8 with a byte-order mark")
            << "printf '\\357\\273\\277caf\\303\\251\\n'" << QStringList{QString::fromUtf8("caf\xC3\xA9")} << 65001;
        QTest::newRow("the OEM code page")
            << "printf 'caf\\202\\n'" << QStringList{QString::fromUtf8("caf\xC3\xA9")} << 850;
        QTest::newRow("standard input is closed at once") << "cat; echo done" << QStringList{"done"} << 850;
    }
    void bothRunnersAnswerTheCombinedOutput()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, lines);
        QFETCH(int, codePage);
        QDir().mkpath(_root->path() + "/state");
        QFile controls(_root->path() + "/state/controls.json");
        QVERIFY(controls.open(QIODevice::WriteOnly));
        controls.write("{\"oemCodePage\": " + QByteArray::number(codePage) + "}");
        controls.close();
        QCOMPARE(OsCommands::executeCommand(sh(script)), lines);
        QCOMPARE(runAsync(sh(script)), lines);
    }

    void argumentsAreNotReQuoted()
    {
        const QStringList command{"testsh", "printf '%s|' \"$@\"", "sh", "a b", "c\"d", ""};
        QCOMPARE(OsCommands::executeCommand(command), QStringList{"a b|c\"d||"});
    }

    void failuresComeBackAsOneErrorLine_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QByteArray>("winsim");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("empty command") << QStringList{} << QByteArray() << "empty";
        QTest::newRow("program Windows would not find")
            << QStringList{"C:\\Tools\\missing.exe", "/x"} << QByteArray() << "C:\\Tools\\missing.exe";
        QTest::newRow("persona whose stand-in cannot start")
            << QStringList{"powershell", "-Command", "x"} << QByteArray("/nonexistent/winsim") << "powershell";
    }
    void failuresComeBackAsOneErrorLine()
    {
        QFETCH(QStringList, command);
        QFETCH(QByteArray, winsim);
        QFETCH(QString, mentions);
        const QByteArray previous = qgetenv("QUORVANE_WINSIM");
        if (!winsim.isEmpty())
            qputenv("QUORVANE_WINSIM", winsim);
        const QStringList sync = OsCommands::executeCommand(command);
        const QStringList async = runAsync(command);
        qputenv("QUORVANE_WINSIM", previous);

        for (const QStringList &lines : {sync, async}) {
            QCOMPARE(lines.size(), 1);
            QVERIFY2(lines.first().startsWith("ERROR: "), qPrintable(lines.first()));
            QVERIFY2(lines.first().contains(mentions), qPrintable(lines.first()));
        }
    }

    void timeOutKillsTheProcess_data()
    {
        QTest::addColumn<std::optional<QString>>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("given message") << std::optional<QString>(
                                              "Windows did not complete the service action within 30 seconds.")
                                       << "ERROR: Windows did not complete the service action within 30 seconds.";
        QTest::newRow("default message") << std::optional<QString>() << "ERROR: The operation timed out.";
        QTest::newRow("message already marked") << std::optional<QString>("ERROR: slow") << "ERROR: slow";
    }
    void timeOutKillsTheProcess()
    {
        QFETCH(std::optional<QString>, message);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString pidFile = dir.filePath("pid");
        // exec keeps the shell's pid for the sleeping program.
        const QString script = QString("echo early; echo $$ > '%1'; exec sleep 60").arg(pidFile);

        QCOMPARE(runAsync(sh(script), {.timeout = 300ms, .timeoutMessage = message}), QStringList{expected});

        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const pid_t pid = file.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, 0), -1);
    }

    void aTimedOutRunIsAFailureWithItsReason()
    {
        const CommandResult result = QCoro::waitFor(
            OsCommands::executeForResultAsync(sh("exec sleep 60"), {.timeout = 200ms, .timeoutMessage = {}}));
        QVERIFY(result.started);
        QVERIFY(result.timedOut);
        QCOMPARE(result.exitCode, -1);
        QCOMPARE(result.lines, QStringList{"ERROR: The operation timed out."});
    }

    // The child waits for a file that only this event loop writes: a runner that blocked the
    // loop would see it end only at its time-out.
    void theEventLoopRunsWhileAChildRuns()
    {
        QTemporaryDir dir;
        const QString flag = dir.filePath("go");
        const QString script = QString("while [ ! -f '%1' ]; do sleep 0.02; done; echo released").arg(flag);
        QTimer::singleShot(0, [flag] {
            QFile file(flag);
            file.open(QIODevice::WriteOnly);
        });
        const CommandResult result =
            QCoro::waitFor(OsCommands::executeForResultAsync(sh(script), {.timeout = 30s, .timeoutMessage = {}}));
        QVERIFY(!result.timedOut);
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.lines, QStringList{"released"});
    }

    void processEndingInTimeGivesItsOutput()
    {
        QCOMPARE(runAsync(sh("echo quick"), {.timeout = 60s, .timeoutMessage = {}}), QStringList{"quick"});
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
};

QTEST_GUILESS_MAIN(TestRunners)
#include "test_runners.moc"
