#include <QTest>

#include "host_rules.h"

// The Windows host's decisions that need no Windows: the second start's switch, the first
// frame, the native log line.
class TestHostRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hideRequested_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("hide");
        QTest::newRow("no arguments: shown") << QStringList{} << false;
        QTest::newRow("--show=false hides") << QStringList{"--show=false"} << true;
        QTest::newRow("case does not matter") << QStringList{"--SHOW=False"} << true;
        QTest::newRow("last one wins: shown") << QStringList{"--show=false", "--show=true"} << false;
        QTest::newRow("last one wins: hidden") << QStringList{"--show=true", "x", "--show=false"} << true;
        QTest::newRow("no trimming") << QStringList{" --show=false"} << false;
        QTest::newRow("trailing blank") << QStringList{"--show=false "} << false;
        QTest::newRow("whole argument only") << QStringList{"--show=falsey"} << false;
        QTest::newRow("other values are ignored") << QStringList{"--show=false", "--show=no"} << true;
        // Only ASCII letters fold: a dotless capital I is not an I.
        QTest::newRow("no Unicode folding") << QStringList{QString::fromUtf8("--show=fals\u0130")} << false;
    }
    void hideRequested()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, hide);
        std::vector<std::u16string> converted;
        for (const QString &argument : arguments)
            converted.push_back(argument.toStdU16String());
        QCOMPARE(host::hideRequested(converted), hide);
    }

    void initialFrame_data()
    {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("right");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::newRow("1920x1040 at 100 %") << 0 << 0 << 1920 << 1040 << 96 << 460 << 120;
        QTest::newRow("odd remainders round down") << 0 << 0 << 1921 << 1041 << 96 << 460 << 120;
        QTest::newRow("2880x1620 at 150 % is 1920x1080") << 0 << 0 << 2880 << 1620 << 144 << 460 << 140;
        QTest::newRow("taskbar on the left") << 60 << 0 << 1980 << 1080 << 96 << 520 << 140;
        QTest::newRow("taskbar on top at 150 %") << 0 << 60 << 2880 << 1680 << 144 << 460 << 180;
        QTest::newRow("smaller than the window: at the origin") << 0 << 0 << 800 << 600 << 96 << 0 << 0;
        QTest::newRow("exactly the window") << 0 << 0 << 1000 << 800 << 96 << 0 << 0;
        QTest::newRow("empty work area") << 0 << 0 << 0 << 0 << 96 << 0 << 0;
        QTest::newRow("unknown DPI counts as 96") << 0 << 0 << 1920 << 1040 << 0 << 460 << 120;
    }
    void initialFrame()
    {
        QFETCH(int, left);
        QFETCH(int, top);
        QFETCH(int, right);
        QFETCH(int, bottom);
        QFETCH(int, dpi);
        QFETCH(int, x);
        QFETCH(int, y);
        const host::Frame frame = host::initialFrame(host::WorkArea{left, top, right, bottom}, unsigned(dpi));
        QCOMPARE(frame.x, long(x));
        QCOMPARE(frame.y, long(y));
        QCOMPARE(frame.width, 1000u);
        QCOMPARE(frame.height, 800u);
    }

    void nativeLogLine_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("plain") << QByteArray("Windows runner started")
                               << QByteArray("2026-03-05T09:07:04.012 PID 4321 NATIVE: Windows runner started\r\n");
        QTest::newRow("UTF-8 kept as bytes")
            << QByteArray("C:\\Users\\J\xc3\xb6rg")
            << QByteArray("2026-03-05T09:07:04.012 PID 4321 NATIVE: C:\\Users\\J\xc3\xb6rg\r\n");
        QTest::newRow("percent signs are text")
            << QByteArray("100% %s %n") << QByteArray("2026-03-05T09:07:04.012 PID 4321 NATIVE: 100% %s %n\r\n");
        QTest::newRow("empty") << QByteArray() << QByteArray("2026-03-05T09:07:04.012 PID 4321 NATIVE: \r\n");
    }
    void nativeLogLine()
    {
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, line);
        const auto formatted = host::formatNativeLogLine({2026, 3, 5, 9, 7, 4, 12}, 4321,
                                                         std::string_view(message.constData(), message.size()));
        QVERIFY(formatted.has_value());
        QCOMPARE(QByteArray::fromStdString(*formatted), line);
    }

    void nativeLogLineLimit()
    {
        const host::LocalTime time{2026, 12, 31, 23, 59, 59, 999};
        const std::size_t prefix = host::formatNativeLogLine(time, 4321, "")->size();
        const std::size_t fits = host::nativeLineLimit - prefix;
        QCOMPARE(host::formatNativeLogLine(time, 4321, std::string(fits, 'x'))->size(), std::size_t(4095));
        QVERIFY(!host::formatNativeLogLine(time, 4321, std::string(fits + 1, 'x')).has_value());
        QVERIFY(!host::formatNativeLogLine(time, 4321, std::string(10000, 'x')).has_value());
    }

    void dumpFileName()
    {
        char name[96];
        const std::size_t length = host::dumpFileName(name, sizeof(name), {2026, 3, 5, 9, 7, 4, 12}, 4321);
        QCOMPARE(QByteArray(name, qsizetype(length)), QByteArray("Quorvane-20260305-090704-4321.dmp"));
        char tooSmall[10];
        QCOMPARE(host::dumpFileName(tooSmall, sizeof(tooSmall), {2026, 3, 5, 9, 7, 4, 12}, 4321), std::size_t(0));
    }
};

QTEST_GUILESS_MAIN(TestHostRules)
#include "test_host_rules.moc"
