#include <QtTest>

#include <QSet>

#include "models/feedback/feedback_debug_options.h"
#include "models/feedback/feedback_payload.h"

namespace {

using namespace std::chrono;

// 2025-03-05T09:07:01.123Z
const system_clock::time_point when = system_clock::time_point(milliseconds(1741165621123));
const std::array<std::uint8_t, 6> randomBytes{0x00, 0x0f, 0xa0, 0xff, 0x12, 0x3c};

FeedbackFacts facts()
{
    FeedbackFacts f;
    f.appVersion = QStringLiteral("1.0.4");
    f.buildNumber = QStringLiteral("5");
    f.windowsVersion = QStringLiteral("Windows 11 Pro 23H2");
    f.runtimeDescription = QStringLiteral("10.0 (stable) on \"windows_x64\"");
    f.locale = QStringLiteral("en-GB");
    f.systemDark = true;
    f.executablePath = QStringLiteral("C:\\Program Files\\Quorvane\\quorvane.exe");
    f.monitorStartup = true;
    f.monitorServices = true;
    f.launchAtWindowsStartup = false;
    f.elevation = true;
    f.uptimeSeconds = 42;
    f.viewWidth = 1000.5;
    f.viewHeight = 799.4;
    f.devicePixelRatio = 1.25;
    f.localOffsetSeconds = 3600;
    return f;
}

FeedbackInput input(bool diagnostics)
{
    FeedbackInput in;
    in.type = QStringLiteral("Bug");
    in.location = QStringLiteral("Services");
    in.message = QStringLiteral("  It \"broke\"\n ");
    in.email = QStringLiteral("  ");
    in.source = QStringLiteral("main");
    in.includeDiagnostics = diagnostics;
    return in;
}

const char mainGolden[] =
    "{\"schemaVersion\":1,\"id\":\"QRV-FEED-1741165621123-000fa0ff123c\",\"type\":\"Bug\",\"location\":\"Services\","
    "\"message\":\"It \\\"broke\\\"\",\"timestampUtc\":\"2025-03-05T09:07:01.123Z\",\"channel\":\"release\","
    "\"sink\":\"live\",\"source\":\"main\",\"env\":\"live\",\"diagnostics\":{\"timestampUtc\":\"2025-03-05T09:07:01."
    "123Z\","
    "\"timestampLocalOffset\":\"1:00:00.000000\",\"appVersion\":\"1.0.4\",\"buildNumber\":\"5\",\"channel\":"
    "\"release\","
    "\"sink\":\"live\",\"env\":\"live\",\"windowsVersion\":\"Windows 11 Pro "
    "23H2\",\"architecture\":\"x64\",\"locale\":\"en-GB\","
    "\"theme\":\"dark\",\"installKind\":\"installed\",\"monitorStartup\":true,\"monitorScheduledTasks\":false,"
    "\"monitorServices\":true,\"monitorEnvironment\":false,\"launchAtWindowsStartup\":false,\"elevation\":true,"
    "\"dialogSource\":\"main\",\"uptimeSeconds\":42,\"screenSize\":\"1001x799\",\"windowSize\":\"1001x799\","
    "\"devicePixelRatio\":1.25}}";

const char offGolden[] =
    "{\"timestampUtc\":\"2025-03-05T09:07:01.123Z\",\"appVersion\":\"1.0.4\",\"buildNumber\":\"5\"}";

} // namespace

class TestFeedbackPayload : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void mainWithDiagnostics()
    {
        const auto payload =
            FeedbackPayloadBuilder::build(input(true), facts(), when, FeedbackSinkKind::live, randomBytes);
        QCOMPARE(FeedbackPayloadBuilder::encode(payload), QString::fromUtf8(mainGolden));
    }

    void alertWithDiagnostics()
    {
        FeedbackInput in = input(true);
        in.source = QStringLiteral("alert");
        in.location = QString::fromUtf8("Alert — Scheduled Tasks");
        in.email = QStringLiteral(" me@example.org ");
        in.alertSource = SourceTypeEnum::SCHEDULED_TASK;
        in.alertType = EventType::ENTRY_CREATE;
        const auto payload = FeedbackPayloadBuilder::build(in, facts(), when, FeedbackSinkKind::live, randomBytes);
        QStringList keys;
        for (const auto &item : payload.items())
            keys << QString::fromStdString(item.key());
        QCOMPARE(keys, (QStringList{"schemaVersion", "id", "type", "location", "message", "timestampUtc", "channel",
                                    "sink", "source", "email", "env", "diagnostics"}));
        QCOMPARE(payload["email"], "me@example.org");
        const auto &diagnostics = payload["diagnostics"];
        QCOMPARE(diagnostics["dialogSource"], "alert");
        QCOMPARE(diagnostics["alertArea"], "Scheduled Tasks");
        QCOMPARE(diagnostics["alertType"], "new");
        QCOMPARE(std::prev(diagnostics.end()).key(), std::string("alertType"));
    }

    void diagnosticsOff()
    {
        FeedbackInput in = input(false);
        in.alertSource = SourceTypeEnum::service;
        in.alertType = EventType::ENTRY_DELETE;
        const auto payload = FeedbackPayloadBuilder::build(in, facts(), when, FeedbackSinkKind::live, randomBytes);
        QCOMPARE(QString::fromStdString(payload["diagnostics"].dump()), QString::fromUtf8(offGolden));
        QVERIFY(!payload.contains("email"));
    }

    void labels_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("event");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("type");
        QTest::newRow("service changed") << int(SourceTypeEnum::service) << int(EventType::ENTRY_MODIFY) << "Services"
                                         << "changed";
        QTest::newRow("environment deleted")
            << int(SourceTypeEnum::ENVIRONMENT_VARIABLE) << int(EventType::ENTRY_DELETE) << "Environment"
            << "deleted";
        QTest::newRow("startup renamed") << int(SourceTypeEnum::STARTUP_APPLICATION) << int(EventType::ENTRY_RENAME)
                                         << "Startup Apps"
                                         << "changed";
        QTest::newRow("installed app new")
            << int(SourceTypeEnum::INSTALLED_APP) << int(EventType::ENTRY_CREATE) << "General"
            << "new";
    }
    void labels()
    {
        QFETCH(int, source);
        QFETCH(int, event);
        QFETCH(QString, area);
        QFETCH(QString, type);
        QCOMPARE(FeedbackPayloadBuilder::alertAreaOf(SourceTypeEnum(source)), area);
        QCOMPARE(FeedbackPayloadBuilder::alertTypeOf(EventType(event)), type);
    }

    void sizeLimitCountsEscapedCharacters()
    {
        FeedbackInput in = input(true);
        in.message.clear();
        const qsizetype base =
            FeedbackPayloadBuilder::encode(
                FeedbackPayloadBuilder::build(in, facts(), when, FeedbackSinkKind::live, randomBytes))
                .size();
        const qsizetype room = FeedbackPayloadBuilder::maxCharacters - base;
        in.message = QString(room, QLatin1Char('a'));
        const auto exact = FeedbackPayloadBuilder::build(in, facts(), when, FeedbackSinkKind::live, randomBytes);
        QCOMPARE(FeedbackPayloadBuilder::encode(exact).size(), FeedbackPayloadBuilder::maxCharacters);
        in.message = QString(room + 1, QLatin1Char('a'));
        QVERIFY_THROWS_EXCEPTION(FeedbackPayloadException,
                                 FeedbackPayloadBuilder::build(in, facts(), when, FeedbackSinkKind::live, randomBytes));
        // A quote is two characters once escaped.
        in.message = QString(room / 2 + 1, QLatin1Char('"'));
        QVERIFY_THROWS_EXCEPTION(FeedbackPayloadException,
                                 FeedbackPayloadBuilder::build(in, facts(), when, FeedbackSinkKind::live, randomBytes));
        QCOMPARE(QString::fromUtf8(FeedbackPayloadException().what()),
                 QStringLiteral("The feedback message is too large."));
    }

    void referenceIdForm()
    {
        const QString id = FeedbackPayloadBuilder::referenceId(when, randomBytes);
        QCOMPARE(id, QStringLiteral("QRV-FEED-1741165621123-000fa0ff123c"));
        static const QRegularExpression shape(QStringLiteral("^QRV-FEED-[0-9]{13}-[0-9a-f]{12}$"));
        FeedbackInput in = input(true);
        QSet<std::string> ids;
        for (int i = 0; i < 20; ++i) {
            std::array<std::uint8_t, 6> random{};
            for (auto &byte : random)
                byte = std::uint8_t(QRandomGenerator::system()->bounded(256));
            const auto payload = FeedbackPayloadBuilder::build(in, facts(), when, FeedbackSinkKind::live, random);
            QVERIFY(shape.match(QString::fromStdString(payload["id"])).hasMatch());
            ids.insert(payload["id"].get<std::string>());
        }
        QCOMPARE(ids.size(), 20);
    }

    void offsets_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("+1:00") << 3600 << "1:00:00.000000";
        QTest::newRow("-5:00") << -18000 << "-5:00:00.000000";
        QTest::newRow("+5:30") << 19800 << "5:30:00.000000";
        QTest::newRow("UTC") << 0 << "0:00:00.000000";
        QTest::newRow("+12:45") << 45900 << "12:45:00.000000";
    }
    void offsets()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(FeedbackPayloadBuilder::offsetText(seconds), text);
    }

    void timestamps_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("milliseconds") << qint64(1741165621123000) << "2025-03-05T09:07:01.123Z";
        QTest::newRow("microseconds") << qint64(1741165621123456) << "2025-03-05T09:07:01.123456Z";
        QTest::newRow("whole second") << qint64(1741165621000000) << "2025-03-05T09:07:01.000Z";
    }
    void timestamps()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(FeedbackPayloadBuilder::timestampUtc(system_clock::time_point(microseconds(micros))), text);
    }

    void architectureAndInstallKind()
    {
        QCOMPARE(FeedbackPayloadBuilder::architectureOf(QStringLiteral("on windows_x64")), QStringLiteral("x64"));
        QCOMPARE(FeedbackPayloadBuilder::architectureOf(QStringLiteral("on windows_ARM64")), QStringLiteral("arm64"));
        QCOMPARE(FeedbackPayloadBuilder::architectureOf(QStringLiteral("linux")), QStringLiteral("unknown"));
        QCOMPARE(FeedbackPayloadBuilder::installKindOf(QStringLiteral("C:\\PROGRAM FILES (X86)\\Q\\q.exe")),
                 QStringLiteral("installed"));
        QCOMPARE(FeedbackPayloadBuilder::installKindOf(QStringLiteral("D:\\Program Files Tools\\q.exe")),
                 QStringLiteral("developer build"));
    }

    void releaseBuildIsLabelledLive() { QCOMPARE(feedbackSinkFromBuild(), FeedbackSinkKind::live); }
};

QTEST_GUILESS_MAIN(TestFeedbackPayload)
#include "test_feedback_payload.moc"
