#include <QtTest>

#include "models/os/command_wrapper_async_fx.h"
#include "models/os/os_commands.h"
#include "models/os/program_resolver.h"
#include "support/test_support.h"

// How child output becomes lines, and which host program a Windows command starts.
class TestCommandOutput : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void combinesOutput_data()
    {
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("standard output first, then standard error") << "one\ntwo\n"
                                                                    << "oops\n"
                                                                    << QStringList{"one", "two", "oops"};
        QTest::newRow("blank lines and padding dropped") << "  one  \n\n   \n\ttwo\t\n"
                                                         << "" << QStringList{"one", "two"};
        QTest::newRow("CR LF pairs") << "one\r\ntwo\r\n"
                                     << "three\r\n"
                                     << QStringList{"one", "two", "three"};
        QTest::newRow("last line without a line feed joins no other") << "one"
                                                                      << "two" << QStringList{"one", "two"};
        QTest::newRow("nothing at all") << ""
                                        << "" << QStringList{};
    }
    void combinesOutput()
    {
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QStringList, lines);
        QCOMPARE(OsCommands::combineCommandOutput(out, err), lines);
    }

    void decodesUtf8WithoutByteOrderMark()
    {
        QCOMPARE(OsCommands::decodeOutput("\xEF\xBB\xBF"
                                          "caf\xC3\xA9"),
                 QString::fromUtf8("caf\xC3\xA9"));
        // Malformed bytes are replaced, never fatal.
        QCOMPARE(OsCommands::decodeOutput("a\xFF"
                                          "b"),
                 QString("a") + QChar(QChar::ReplacementCharacter) + "b");
    }

    void splitsLinesAcrossChunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        using Chunks = QList<QByteArray>;
        QTest::newRow("LF, CR LF and lone CR all end a line")
            << Chunks{"a\nb\r\nc\rd\n"} << QStringList{"a", "b", "c", "d"};
        QTest::newRow("CR LF split between chunks is one break") << Chunks{"a\r", "\nb\n"} << QStringList{"a", "b"};
        QTest::newRow("CR then CR is an empty line") << Chunks{"a\r", "\rb\n"} << QStringList{"a", "", "b"};
        QTest::newRow("line spread over chunks") << Chunks{"ab", "cd", "ef\n"} << QStringList{"abcdef"};
        QTest::newRow("two-byte character cut")
            << Chunks{"caf\xC3", "\xA9\n"} << QStringList{QString::fromUtf8("caf\xC3\xA9")};
        QTest::newRow("four-byte character cut twice")
            << Chunks{"x\xF0\x9F", "\x98", "\x80y\n"} << QStringList{QString::fromUtf8("x\xF0\x9F\x98\x80y")};
        QTest::newRow("byte-order mark only at the start") << Chunks{"\xEF\xBB", "\xBFhead\n"} << QStringList{"head"};
        QTest::newRow("last line without a line break") << Chunks{"a\nlast"} << QStringList{"a", "last"};
        QTest::newRow("no trailing empty line after the final break") << Chunks{"a\r\n"} << QStringList{"a"};
        QTest::newRow("sequence never completed is replaced, not lost")
            << Chunks{"ok\nab\xE2\x82"} << QStringList{"ok", QString::fromUtf8("ab\xE2\x82")};
    }
    void splitsLinesAcrossChunks()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        OutputLineSplitter splitter;
        QStringList got;
        for (const QByteArray &chunk : chunks)
            got += splitter.feed(chunk);
        if (const std::optional<QString> last = splitter.finish())
            got += *last;
        QCOMPARE(got, lines);
    }

    void joinsRecords_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<bool>("openAtEnd");
        const int balance = int(RecordJoiner::Mode::quoteBalance);
        const int until = int(RecordJoiner::Mode::untilQuote);
        QTest::newRow("quoted line break joins two lines") << balance << QStringList{"\"a\",\"one", "two\"", "\"b\""}
                                                           << QStringList{"\"a\",\"one\ntwo\"", "\"b\""} << false;
        QTest::newRow("doubled quotes keep the balance")
            << balance << QStringList{"\"say \"\"hi\"\"\"", "x"} << QStringList{"\"say \"\"hi\"\"\"", "x"} << false;
        QTest::newRow("stray quote leaves the record open")
            << balance << QStringList{"\"a", "b", "c"} << QStringList{} << true;
        QTest::newRow("lines gathered until one ends with a quote")
            << until << QStringList{"\"a", "b", "c\"", "\"d\""} << QStringList{"\"abc\"", "\"d\""} << false;
        QTest::newRow("unfinished gathering") << until << QStringList{"\"a\"", "b"} << QStringList{"\"a\""} << true;
        QTest::newRow("every line a record")
            << int(RecordJoiner::Mode::none) << QStringList{"\"a", "b"} << QStringList{"\"a", "b"} << false;
    }
    void joinsRecords()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, records);
        QFETCH(bool, openAtEnd);
        RecordJoiner joiner{RecordJoiner::Mode(mode)};
        QStringList got;
        for (const QString &line : lines) {
            if (std::optional<QString> record = joiner.add(line)) {
                // A line that is a record by itself is handed on, not copied.
                if (lines.contains(*record))
                    QCOMPARE(record->constData(), lines.at(lines.indexOf(*record)).constData());
                got << *record;
            }
        }
        QCOMPARE(got, records);
        QCOMPARE(joiner.isOpen(), openAtEnd);
        joiner.clear();
        QVERIFY(!joiner.isOpen());
    }

    // Where the pipe cuts the output must not change what it says: every cut point (and byte by
    // byte) decodes as the whole output does in one piece.
    void malformedUtf8DecodesAlikeAtEveryCut_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("lead byte, then a valid character") << QByteArray("a\xC3\xC3\xA9z");
        QTest::newRow("overlong three-byte start") << QByteArray("\xE0\x80\x41");
        QTest::newRow("encoded surrogate") << QByteArray("\xED\xA0\x80x");
        QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80y");
        QTest::newRow("overlong four-byte start and stray continuations") << QByteArray("\xF0\x80\x80\x80\x80z");
        QTest::newRow("invalid lead bytes") << QByteArray("\xC0\xAF\xFF\xFEq");
        QTest::newRow("truncated before a line break") << QByteArray("\xE2\x82\nnext\n");
        QTest::newRow("truncated at the end") << QByteArray("\xE2\x82\xAC\xF0\x9F\x98");
        QTest::newRow("byte-order mark, then malformed") << QByteArray("\xEF\xBB\xBF\xF0\x9F\xC3\xA9");
        QTest::newRow("valid four-byte character") << QByteArray("\xF0\x9F\x98\x80\n\xC3\xA9");
    }
    void malformedUtf8DecodesAlikeAtEveryCut()
    {
        QFETCH(QByteArray, bytes);
        const auto decodeInChunks = [](const QList<QByteArray> &chunks) {
            OutputLineSplitter splitter;
            QStringList got;
            for (const QByteArray &chunk : chunks)
                got += splitter.feed(chunk);
            if (const std::optional<QString> last = splitter.finish())
                got += *last;
            return got;
        };
        const QStringList whole = decodeInChunks({bytes});
        QStringList expected = OsCommands::decodeOutput(bytes).split(QLatin1Char('\n'));
        if (expected.last().isEmpty())
            expected.removeLast();
        QCOMPARE(whole, expected);
        for (qsizetype cut = 1; cut < bytes.size(); ++cut)
            QVERIFY2(decodeInChunks({bytes.left(cut), bytes.mid(cut)}) == whole, qPrintable(QString::number(cut)));
        QList<QByteArray> single;
        for (const char byte : bytes)
            single.append(QByteArray(1, byte));
        QCOMPARE(decodeInChunks(single), whole);
    }

    void resolvesWindowsProgramsToWinsim_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("persona"); // empty: cannot be started
        QTest::newRow("full PowerShell path") << "C:\\Windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"
                                              << "powershell";
        QTest::newRow("bare name") << "powershell"
                                   << "powershell";
        QTest::newRow("case and extension ignored") << "SchTasks.EXE"
                                                    << "schtasks";
        QTest::newRow("forward slashes") << "C:/Windows/System32/sc.exe"
                                         << "sc";
        QTest::newRow("cmd") << "cmd.exe"
                             << "cmd";
        QTest::newRow("explorer") << "explorer"
                                  << "explorer";
        QTest::newRow("taskmgr") << "Taskmgr.exe"
                                 << "taskmgr";
        QTest::newRow("mmc") << "mmc.exe"
                             << "mmc";
        QTest::newRow("unknown program") << "C:\\Tools\\notepad.exe"
                                         << "";
        QTest::newRow("name that only ends like a persona") << "xpowershell.exe"
                                                            << "";
        QTest::newRow("persona name as a folder") << "C:\\powershell\\other.exe"
                                                  << "";
    }
    void resolvesWindowsProgramsToWinsim()
    {
        QFETCH(QString, program);
        QFETCH(QString, persona);
        ScopedSimRoot root;
        qputenv("QUORVANE_WINSIM", "/opt/sim/winsim");
        const std::optional<os::ProgramStart> start = os::resolveProgram({program, "-NoProfile", "a b"});
        if (persona.isEmpty()) {
            QVERIFY(!start);
            return;
        }
        QVERIFY(start);
        QCOMPARE(start->program, QString("/opt/sim/winsim"));
        QCOMPARE(start->arguments, (QStringList{persona, "-NoProfile", "a b"}));
        QCOMPARE(start->environment.value("QUORVANE_SIM_ROOT"), root.path());
    }

    void testsStandInFurtherPrograms()
    {
        ScopedSimRoot root;
        os::setSimulatedProgram("Helper.exe", "/bin/sh", {"-c"});
        os::setSimulatedProgram("powershell", "/bin/echo");
        const auto helper = os::resolveProgram({"C:\\bin\\helper.exe", "exit 0"});
        QVERIFY(helper);
        QCOMPARE(helper->program, QString("/bin/sh"));
        QCOMPARE(helper->arguments, (QStringList{"-c", "exit 0"}));
        const auto replaced = os::resolveProgram({"powershell.exe", "x"});
        QVERIFY(replaced);
        QCOMPARE(replaced->program, QString("/bin/echo"));
        QCOMPARE(replaced->arguments, QStringList{"x"});

        os::resetSimulatedPrograms();
        QVERIFY(!os::resolveProgram({"helper"}));
        QCOMPARE(os::resolveProgram({"powershell"})->arguments.first(), QString("powershell"));
    }

    void initTestCase() { _winsim = qgetenv("QUORVANE_WINSIM"); }
    void cleanup()
    {
        os::resetSimulatedPrograms();
        qputenv("QUORVANE_WINSIM", _winsim);
    }

private:
    QByteArray _winsim;
};

QTEST_GUILESS_MAIN(TestCommandOutput)
#include "test_command_output.moc"
