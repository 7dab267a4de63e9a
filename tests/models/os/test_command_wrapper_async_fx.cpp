#include <QtTest>

#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "models/os/background_process_manager.h"
#include "models/os/command_wrapper_async_fx.h"
#include "models/os/program_resolver.h"
#include "support/test_support.h"

namespace {

QString show(const UIMessage &m)
{
    switch (m.type) {
    case MessageType::LOG:
        return "LOG " + m.text;
    case MessageType::ERROR:
        return "ERROR " + m.text;
    case MessageType::TASK_COMPLETE:
        return "DONE " + m.text;
    }
    return {};
}

enum class Join { None, Marker, Quotes };

} // namespace

Q_DECLARE_METATYPE(Join)

// The streamed runner against real child processes ("testsh" stands for /bin/sh -c).
class TestCommandWrapperAsyncFX : public QObject {
    Q_OBJECT

    static QStringList sh(const QString &script) { return {"testsh", script}; }

    QStringList stream(const QStringList &command, int skip = 0, Join join = Join::None)
    {
        QStringList got;
        CommandWrapperAsyncFX runner(
            command, [&got](const UIMessage &m) { got << show(m); }, _processes);
        runner.setSkipCount(skip);
        if (join == Join::Marker)
            runner.setConcatenateUntilString();
        else if (join == Join::Quotes)
            runner.setJoinRecordsByQuoteBalance();
        const bool done = QCoro::waitFor(runner.execute());
        if (!done)
            got << "execute answered false";
        return got;
    }

private Q_SLOTS:
    void init()
    {
        _root = std::make_unique<ScopedSimRoot>();
        os::setSimulatedProgram("testsh", "/bin/sh", {"-c"});
    }
    void cleanup()
    {
        QCOMPARE(_processes.activeCount(), 0);
        os::resetSimulatedPrograms();
        _root.reset();
    }

    void deliversLinesThenCompletion_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("skip");
        QTest::addColumn<Join>("join");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("header skipped, two data lines") << "printf 'Header\\nrow1\\nrow2\\n'" << 1 << Join::None
                                                        << QStringList{"LOG row1", "LOG row2", "DONE Success."};
        QTest::newRow("exit code 3") << "echo only; exit 3" << 0 << Join::None
                                     << QStringList{"LOG only", "DONE Failure.  Exit Code: 3"};
        QTest::newRow("last line without a line feed, CR LF endings")
            << "printf 'a\\r\\nb\\r\\nlast'" << 0 << Join::None
            << QStringList{"LOG a", "LOG b", "LOG last", "DONE Success."};
        QTest::newRow("standard error is neither shown nor blocking")
            << "head -c 2000000 /dev/zero | tr '\\0' x >&2; echo after" << 0 << Join::None
            << QStringList{"LOG after", "DONE Success."};
        QTest::newRow("characters and line breaks cut between writes")
            << "printf 'caf\\303'; sleep 0.05; printf '\\251\\r'; sleep 0.05; printf '\\nend\\n'" << 0 << Join::None
            << QStringList{QString::fromUtf8("LOG caf\xC3\xA9"), "LOG end", "DONE Success."};
        QTest::newRow("marker: lines joined with nothing until one ends with a quote")
            << "printf '#TYPE x\\n\"Name\",\"Desc\"\\n\"a\",\"two\\nlines\"\\n\"b\",\"c\"\\n'" << 2 << Join::Marker
            << QStringList{"LOG \"a\",\"twolines\"", "LOG \"b\",\"c\"", "DONE Success."};
        const QString unfinished = "ERROR: The output ended inside an unfinished record; the listing is incomplete.";
        QTest::newRow("marker: pending text at the end fails the run")
            << "printf '\"a\"\\nunfinished\\n'" << 0 << Join::Marker
            << QStringList{"LOG \"a\"", "DONE Failure. " + unfinished};
        QTest::newRow("quotes: a quoted value with line breaks stays one record")
            << "printf '\"Name\",\"Desc\"\\n\"a\",\"first\\n\\nthird\"\\n\"b\",\"\"\"q\"\"\"\\n'" << 1 << Join::Quotes
            << QStringList{"LOG \"a\",\"first\n\nthird\"", "LOG \"b\",\"\"\"q\"\"\"", "DONE Success."};
        QTest::newRow("quotes: a line ending in a quote inside an open value does not end the record")
            << "printf '\"a\",\"say \"\"hi\"\"\\nthen\"\\n'" << 0 << Join::Quotes
            << QStringList{"LOG \"a\",\"say \"\"hi\"\"\nthen\"", "DONE Success."};
        QTest::newRow("quotes: an unfinished record at the end fails the run")
            << "printf '\"a\"\\n\"open\\n'" << 0 << Join::Quotes
            << QStringList{"LOG \"a\"", "ERROR " + unfinished, "DONE Failure. " + unfinished};
        QTest::newRow("quotes: one stray quote swallows the rest, and the run fails")
            << "printf '\"a\"\\nstray\"\\n\"b\"\\n\"c\"\\n'" << 0 << Join::Quotes
            << QStringList{"LOG \"a\"", "ERROR " + unfinished, "DONE Failure. " + unfinished};
        QTest::newRow("quotes: a line with three quotes closes an open record")
            << "printf '\"a,\\nb\"\"\"\\n\"c\"\\n'" << 0 << Join::Quotes
            << QStringList{"LOG \"a,\nb\"\"\"", "LOG \"c\"", "DONE Success."};
    }
    void deliversLinesThenCompletion()
    {
        QFETCH(QString, script);
        QFETCH(int, skip);
        QFETCH(Join, join);
        QFETCH(QStringList, messages);
        QCOMPARE(stream(sh(script), skip, join), messages);
    }

    // A failed start goes through the skip count and the join like any message; only the
    // completion is sent straight to the receiver.
    void failedStart_data()
    {
        QTest::addColumn<int>("skip");
        QTest::addColumn<Join>("join");
        QTest::addColumn<bool>("errorDelivered");
        QTest::newRow("no skip: error then completion") << 0 << Join::None << true;
        QTest::newRow("startup collector (skip 1): completion only") << 1 << Join::None << false;
        QTest::newRow("services collector (skip 2, marker): completion only") << 2 << Join::Marker << false;
        QTest::newRow("marker: error text ends without a quote") << 0 << Join::Marker << false;
        QTest::newRow("quote balance: error delivered on its own") << 0 << Join::Quotes << true;
    }
    void failedStart()
    {
        QFETCH(int, skip);
        QFETCH(Join, join);
        QFETCH(bool, errorDelivered);
        const QStringList got = stream({"C:\\Windows\\missing.exe", "-File", "x.ps1"}, skip, join);
        QCOMPARE(got.size(), errorDelivered ? 2 : 1);
        QVERIFY2(got.last().startsWith("DONE Failure. ERROR: "), qPrintable(got.last()));
        if (errorDelivered)
            QCOMPARE("DONE Failure. " + got.first().mid(QString("ERROR ").size()), got.last());
    }

    void failureAfterDataLinesDeliversErrorThenCompletion()
    {
        // The process is killed from outside after its header and one data line.
        const QStringList got = stream(sh("printf 'Header\\nrow1\\n'; kill -9 $$"), 1);
        QCOMPARE(got.size(), 3);
        QCOMPARE(got.at(0), QString("LOG row1"));
        QVERIFY2(got.at(1).startsWith("ERROR ERROR: "), qPrintable(got.at(1)));
        QVERIFY2(got.at(2).startsWith("DONE Failure. ERROR: "), qPrintable(got.at(2)));
    }

    void receiverThatThrowsEndsTheRunAsFailure()
    {
        QStringList got;
        CommandWrapperAsyncFX runner(
            sh("echo one; echo two; exec sleep 60"),
            [&got](const UIMessage &m) {
                got << show(m);
                if (m.type == MessageType::LOG && m.text == "one")
                    throw std::runtime_error("bad row");
            },
            _processes);
        QVERIFY(QCoro::waitFor(runner.execute()));
        QCOMPARE(got, (QStringList{"LOG one", "ERROR ERROR: bad row", "DONE Failure. ERROR: bad row"}));
    }

    void aRunThatHangsIsKilledAtItsTimeOutAndEndsAsAFailure()
    {
        QStringList got;
        CommandWrapperAsyncFX runner(
            sh("echo one; exec sleep 60"), [&got](const UIMessage &m) { got << show(m); }, _processes);
        runner.setTimeout(std::chrono::milliseconds(300));
        QVERIFY(QCoro::waitFor(runner.execute()));
        QVERIFY2(got.size() >= 2, qPrintable(got.join('|')));
        const QString error = got.at(got.size() - 2);
        QVERIFY2(error.startsWith("ERROR ") && error.contains("did not end within 0.3 seconds"), qPrintable(error));
        QVERIFY2(got.last().startsWith("DONE Failure. "), qPrintable(got.last()));
        QCOMPARE(_processes.activeCount(), 0);
    }

    void destroyingTheRunnerMidRunSilencesIt()
    {
        QStringList got;
        auto runner = std::make_unique<CommandWrapperAsyncFX>(
            sh("echo first; exec sleep 60"), [&got](const UIMessage &m) { got << show(m); }, _processes);
        QCoro::Task<bool> task = runner->execute();
        QTRY_COMPARE(got, QStringList{"LOG first"});
        runner.reset();
        QCOMPARE(QCoro::waitFor(std::move(task)), true);
        QCOMPARE(got, QStringList{"LOG first"});
    }

private:
    std::unique_ptr<ScopedSimRoot> _root;
    BackgroundProcessManager _processes;
};

QTEST_GUILESS_MAIN(TestCommandWrapperAsyncFX)
#include "test_command_wrapper_async_fx.moc"
