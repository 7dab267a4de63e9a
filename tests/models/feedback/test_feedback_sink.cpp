#include <QtTest>

#include "models/feedback/http_feedback_sink.h"
#include "models/os/http_client.h"
#include "support/await_task.h"
#include "support/https_test_server.h"

namespace {

using namespace std::chrono_literals;

const QString offline =
    QStringLiteral("This device appears to be offline, or the server could not be reached. Nothing has been sent.");
const QString unreachable = QStringLiteral("The server could not be reached. Nothing has been sent.");
const QString lateAnswer = QStringLiteral("The server did not respond in time. Nothing has been sent.");
const QString invalid = QStringLiteral("The server returned an invalid confirmation.");
const QString notSent = QStringLiteral("The feedback could not be sent. Nothing has been sent.");

enum class Endpoint { Fixture, ClosedPort, UntrustedClient };

} // namespace

Q_DECLARE_METATYPE(HttpsScript)
Q_DECLARE_METATYPE(Endpoint)

class TestFeedbackSink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void send_data()
    {
        QTest::addColumn<HttpsScript>("script");
        QTest::addColumn<Endpoint>("endpoint");
        QTest::addColumn<QString>("id");    // expected on success
        QTest::addColumn<QString>("error"); // expected on failure
        QTest::newRow("201 with an id") << HttpsScript::body(201, "{\"id\": \"abc\"}") << Endpoint::Fixture << "abc"
                                        << "";
        QTest::newRow("200 with an empty id")
            << HttpsScript::body(200, "{\"id\": \"\"}") << Endpoint::Fixture << "" << invalid;
        QTest::newRow("200 without an id")
            << HttpsScript::body(200, "{\"ok\": true}") << Endpoint::Fixture << "" << invalid;
        QTest::newRow("id not a string") << HttpsScript::body(200, "{\"id\": 7}") << Endpoint::Fixture << "" << invalid;
        QTest::newRow("array") << HttpsScript::body(200, "[\"abc\"]") << Endpoint::Fixture << "" << invalid;
        QTest::newRow("429") << HttpsScript::body(429, "{}") << Endpoint::Fixture << ""
                             << "Please wait and try again.";
        QTest::newRow("503") << HttpsScript::body(503, "") << Endpoint::Fixture << ""
                             << "The server could not accept the feedback (HTTP 503).";
        HttpsScript moved = HttpsScript::body(301, "");
        moved.headers.append({QByteArrayLiteral("Location"), QByteArrayLiteral("/elsewhere")});
        QTest::newRow("redirect is a failure") << moved << Endpoint::Fixture << ""
                                               << "The server could not accept the feedback (HTTP 301).";
        QTest::newRow("not JSON") << HttpsScript::body(200, "<html>") << Endpoint::Fixture << "" << notSent;
        QTest::newRow("answer over 64 KiB") << HttpsScript::body(200, "{\"id\": \"" + QByteArray(70000, 'a') + "\"}")
                                            << Endpoint::Fixture << "" << notSent;
        HttpsScript silent;
        silent.silent = true;
        QTest::newRow("no answer in time") << silent << Endpoint::Fixture << "" << lateAnswer;
        QTest::newRow("closed loopback port") << HttpsScript() << Endpoint::ClosedPort << "" << offline;
        QTest::newRow("TLS failure") << HttpsScript::body(201, "{\"id\": \"abc\"}") << Endpoint::UntrustedClient << ""
                                     << unreachable;
    }
    void send()
    {
        QFETCH(HttpsScript, script);
        QFETCH(Endpoint, endpoint);
        QFETCH(QString, id);
        QFETCH(QString, error);
        HttpsTestServer server;
        server.route("/api/v1/feedback", script);
        QUrl address = server.url(QStringLiteral("/api/v1/feedback"));
        if (endpoint == Endpoint::ClosedPort)
            address.setPort(HttpsTestServer::closedPort());
        auto client = endpoint == Endpoint::UntrustedClient
                          ? std::make_shared<HttpClient>()
                          : std::make_shared<HttpClient>(HttpsTestServer::trustedRoots());
        HttpFeedbackSink sink(address, client, 500ms);
        nlohmann::ordered_json payload;
        payload["schemaVersion"] = 1;
        payload["message"] = "caf\u00e9";
        try {
            const QString answer = awaitTask(sink.send(payload));
            QVERIFY2(error.isEmpty(), qPrintable(answer));
            QCOMPARE(answer, id);
        } catch (const FeedbackSinkException &failure) {
            QCOMPARE(QString::fromUtf8(failure.what()), error);
        }
        if (endpoint == Endpoint::Fixture) {
            QCOMPARE(server.requests().size(), 1);
            const RecordedRequest &request = server.requests().first();
            QCOMPARE(request.method, QByteArray("POST"));
            QCOMPARE(request.path, QByteArray("/api/v1/feedback"));
            QCOMPARE(request.headers.value("content-type"), QByteArray("application/json; charset=utf-8"));
            QCOMPARE(request.body, QByteArray::fromStdString(payload.dump()));
        }
    }

    void releaseEndpoint()
    {
        QCOMPARE(HttpFeedbackSink::releaseEndpoint().toString(),
                 QStringLiteral("https://feedback.quorvane.example/api/v1/feedback"));
    }
};

QTEST_GUILESS_MAIN(TestFeedbackSink)
#include "test_feedback_sink.moc"
