#include <QtTest>

#include "controllers/feedback/feedback_controller.h"
#include "models/feedback/http_feedback_sink.h"
#include "models/os/http_client.h"
#include "support/await_task.h"
#include "support/https_test_server.h"
#include "support/test_machine.h"

namespace {

using namespace std::chrono_literals;

// Texts built at run time, so that each one owns heap memory: a fact destroyed twice then frees
// the same block twice, which the sanitizer build reports.
QCoro::Task<FeedbackFacts> machineFacts()
{
    FeedbackFacts facts;
    facts.appVersion = QStringLiteral("4.2.") + QString::number(17);
    facts.buildNumber = QString::number(20261218);
    facts.windowsVersion = QStringLiteral("Windows 11 ").repeated(3);
    facts.runtimeDescription = QStringLiteral("x86_64-little_endian-lp64 x86_64 x64");
    facts.executablePath = QStringLiteral("C:\\Program Files\\Quorvane\\") + QStringLiteral("Quorvane.exe");
    facts.monitorServices = true;
    facts.elevation = true;
    co_return facts;
}

FeedbackInput someInput(const QString &message)
{
    FeedbackInput input;
    input.type = QStringLiteral("Problem");
    input.location = QStringLiteral("Services");
    input.message = message;
    input.source = QStringLiteral("main");
    return input;
}

FeedbackContext someContext()
{
    FeedbackContext context;
    context.width = 1280;
    context.height = 800;
    context.locale = QString::fromLatin1("en-GB");
    return context;
}

} // namespace

class TestFeedbackController : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The dialog builds the payload and sends it again after each failure; every round must
    // leave the controller as it found it.
    void buildAndSendTwiceThroughAFailingServer()
    {
        HttpsTestServer server;
        server.route("/api/v1/feedback", HttpsScript::body(503, ""));
        FeedbackController::Setup setup;
        setup.facts = machineFacts;
        setup.endpoint = server.url(QStringLiteral("/api/v1/feedback"));
        setup.makeClient = [] { return std::make_shared<HttpClient>(HttpsTestServer::trustedRoots()); };
        setup.timeLimit = 2s;
        setup.sink = FeedbackSinkKind::staging;
        FeedbackController controller(std::move(setup));

        for (int round = 1; round <= 2; ++round) {
            const QString message = QStringLiteral("The State column is stuck, round ") + QString::number(round);
            const nlohmann::ordered_json payload =
                awaitTask(controller.buildPayload(someInput(message), someContext()));
            QCOMPARE(QString::fromStdString(payload.at("message").get<std::string>()), message);
            const nlohmann::ordered_json &diagnostics = payload.at("diagnostics");
            QCOMPARE(QString::fromStdString(diagnostics.at("appVersion").get<std::string>()), QStringLiteral("4.2.17"));
            QCOMPARE(diagnostics.at("elevation").get<bool>(), true);
            try {
                awaitTask(controller.send(payload));
                QFAIL("a refused send must fail");
            } catch (const FeedbackSinkException &failure) {
                QCOMPARE(QString::fromUtf8(failure.what()),
                         QStringLiteral("The server could not accept the feedback (HTTP 503)."));
            }
            QCOMPARE(server.requests().size(), round);
        }
    }

    void sendTwiceWithNoServer()
    {
        FeedbackController::Setup setup;
        setup.facts = &FeedbackController::systemFacts;
        QUrl endpoint(QStringLiteral("https://127.0.0.1/api/v1/feedback"));
        endpoint.setPort(HttpsTestServer::closedPort());
        setup.endpoint = endpoint;
        setup.makeClient = [] { return std::make_shared<HttpClient>(HttpsTestServer::trustedRoots()); };
        setup.timeLimit = 2s;
        FeedbackController controller(std::move(setup));
        for (int round = 0; round < 2; ++round) {
            const nlohmann::ordered_json payload =
                awaitTask(controller.buildPayload(someInput(QStringLiteral("No network")), someContext()));
            try {
                awaitTask(controller.send(payload));
                QFAIL("a send to a closed port must fail");
            } catch (const FeedbackSinkException &failure) {
                QVERIFY2(QString::fromUtf8(failure.what()).contains(QStringLiteral("could not be reached")),
                         failure.what());
            }
        }
    }

    // The payload tells whether this process runs elevated: on the simulated machine, its
    // "elevated" control.
    void elevationRowFollowsTheProcess_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::newRow("elevated") << true;
        QTest::newRow("standard") << false;
    }
    void elevationRowFollowsTheProcess()
    {
        QFETCH(bool, elevated);
        TestMachine machine;
        QVERIFY2(machine.ready(), qPrintable(machine.initError()));
        QVERIFY(machine.run({"control", "elevated", elevated ? "on" : "off"}));
        FeedbackController::Setup setup;
        setup.facts = &FeedbackController::systemFacts;
        FeedbackController controller(std::move(setup));
        const nlohmann::ordered_json payload =
            awaitTask(controller.buildPayload(someInput(QStringLiteral("Hello")), someContext()));
        QCOMPARE(payload.at("diagnostics").at("elevation").get<bool>(), elevated);
    }

    // Without a facts provider the payload still carries the view's own facts.
    void payloadWithoutFactsProvider()
    {
        FeedbackController controller(FeedbackController::Setup{});
        const nlohmann::ordered_json payload =
            awaitTask(controller.buildPayload(someInput(QStringLiteral("Hello")), someContext()));
        const nlohmann::ordered_json &diagnostics = payload.at("diagnostics");
        QCOMPARE(diagnostics.at("elevation").get<bool>(), false);
    }
};

QTEST_GUILESS_MAIN(TestFeedbackController)
#include "test_feedback_controller.moc"
