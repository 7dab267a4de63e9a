#include <QtTest>

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include "models/os/background_process_manager.h"
#include "models/os/command_wrapper_async_fx.h"
#include "models/os/os_commands.h"
#include "support/test_support.h"

// The runners start winsim in place of the Windows programs, on the test's own machine.
class TestRunnerWinsim : public QObject {
    Q_OBJECT

    static nlohmann::ordered_json lastJournalLine(const QString &root)
    {
        QFile journal(root + "/state/journal.jsonl");
        if (!journal.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> lines = journal.readAll().trimmed().split('\n');
        return nlohmann::ordered_json::parse(lines.last().toStdString(), nullptr, false);
    }

private Q_SLOTS:
    void everyRunnerReachesThePersonaWithItsArguments_data()
    {
        QTest::addColumn<QString>("runner");
        QTest::newRow("synchronous") << "sync";
        QTest::newRow("asynchronous") << "async";
        QTest::newRow("streamed") << "streamed";
    }
    void everyRunnerReachesThePersonaWithItsArguments()
    {
        QFETCH(QString, runner);
        ScopedSimRoot root;
        const QStringList arguments{"/query", "/tn", "\\Folder With Blanks\\Task 'one'"};
        const QStringList command = QStringList{"C:\\Windows\\System32\\SCHTASKS.exe"} + arguments;

        QStringList answer;
        if (runner == "sync") {
            answer = OsCommands::executeCommand(command);
        } else if (runner == "async") {
            answer = QCoro::waitFor(OsCommands::_executeCommandAsync(command));
        } else {
            BackgroundProcessManager processes;
            CommandWrapperAsyncFX streamed(
                command, [&](const UIMessage &m) { answer << m.text; }, processes);
            QVERIFY(QCoro::waitFor(streamed.execute()));
            // No such task: winsim's exit code reaches the completion.
            QCOMPARE(answer.last(), QString("Failure.  Exit Code: 1"));
        }
        QVERIFY(!answer.isEmpty());
        QVERIFY2(!answer.first().startsWith("ERROR: Failed to start"), qPrintable(answer.join('\n')));

        const nlohmann::ordered_json line = lastJournalLine(root.path());
        QVERIFY2(line.is_object(), "winsim wrote no journal line on the test's machine");
        QCOMPARE(QString::fromStdString(line.value("persona", "")), QString("schtasks"));
        QStringList argv;
        for (const auto &item : line.value("argv", nlohmann::ordered_json::array()))
            argv << QString::fromStdString(item.get<std::string>());
        QCOMPARE(argv, arguments);
    }
};

QTEST_GUILESS_MAIN(TestRunnerWinsim)
#include "test_runner_winsim.moc"
