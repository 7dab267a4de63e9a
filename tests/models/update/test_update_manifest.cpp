#include <QtTest>

#include <nlohmann/json.hpp>

#include "models/update/app_version.h"
#include "models/update/update_manifest.h"
#include "models/update/update_url_policy.h"

namespace {

const QString goodSha = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
const QString goodUrl = QStringLiteral("https://www.quorvane.example/download/Quorvane-Setup-1.2.3-x64.exe");

QByteArray manifest(const QString &version, const QString &url, const QString &sha = goodSha,
                    const QByteArray &extra = {})
{
    return QStringLiteral(R"({"version": "%1", "url": "%2", "sha256": "%3"%4})")
        .arg(version, url, sha, QString::fromUtf8(extra))
        .toUtf8();
}

} // namespace

class TestUpdateManifest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void versionParsing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: not a version
        QTest::newRow("plain") << "1.2.3"
                               << "1.2.3";
        QTest::newRow("build suffix dropped") << "1.2.3+45"
                                              << "1.2.3";
        QTest::newRow("surrounding blanks") << "  1.2.3\t"
                                            << "1.2.3";
        QTest::newRow("leading zeros") << "01.002.3"
                                       << "1.2.3";
        QTest::newRow("largest 64-bit group") << "9223372036854775807.0.0"
                                              << "9223372036854775807.0.0";
        QTest::newRow("group past 64 bits") << "9223372036854775808.0.0"
                                            << "";
        QTest::newRow("two groups") << "1.2"
                                    << "";
        QTest::newRow("four groups") << "1.2.3.4"
                                     << "";
        QTest::newRow("pre-release") << "1.2.3-beta"
                                     << "";
        QTest::newRow("leading letter") << "v1.2.3"
                                        << "";
        QTest::newRow("empty build") << "1.2.3+"
                                     << "";
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("١.2.3") << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void versionParsing()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<AppVersion> version = AppVersion::tryParse(text);
        if (expected.isEmpty()) {
            QVERIFY(!version);
            try {
                AppVersion::parse(text);
                QFAIL("parse accepted a text that is not a version");
            } catch (const VersionFormatException &error) {
                QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Not an X.Y.Z version"));
                QCOMPARE(error.source(), text);
            }
        } else {
            QVERIFY(version);
            QCOMPARE(version->toString(), expected);
        }
    }

    void versionOrder_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<int>("order");
        QTest::newRow("minor compares as a number") << "1.10.0"
                                                    << "1.9.9" << 1;
        QTest::newRow("equal") << "2.0.0"
                               << "2.0.0" << 0;
        QTest::newRow("patch") << "1.0.4"
                               << "1.0.5" << -1;
        QTest::newRow("major wins over minor") << "2.0.0"
                                               << "1.99.99" << 1;
        QTest::newRow("build number ignored") << "1.0.4+9"
                                              << "1.0.4+1" << 0;
    }
    void versionOrder()
    {
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(int, order);
        const AppVersion a = AppVersion::parse(left);
        const AppVersion b = AppVersion::parse(right);
        QCOMPARE(a.compareTo(b), order);
        QCOMPARE(a.isNewerThan(b), order > 0);
        QCOMPARE(a == b, order == 0);
        if (order == 0)
            QCOMPARE(qHash(a), qHash(b));
    }

    void trust_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("trusted");
        QTest::newRow("www host") << goodUrl << true;
        QTest::newRow("bare host") << "https://quorvane.example/x" << true;
        QTest::newRow("host in capitals") << "https://WWW.Quorvane.EXAMPLE/x" << true;
        QTest::newRow("explicit 443") << "https://www.quorvane.example:443/x" << true;
        QTest::newRow("port 8443") << "https://www.quorvane.example:8443/x" << false;
        QTest::newRow("plain http") << "http://www.quorvane.example/x" << false;
        QTest::newRow("user name") << "https://me@www.quorvane.example/x" << false;
        QTest::newRow("user and password") << "https://me:pw@www.quorvane.example/x" << false;
        QTest::newRow("third host") << "https://evil.example/x" << false;
        QTest::newRow("look-alike suffix") << "https://www.quorvane.example.evil.example/x" << false;
        QTest::newRow("ftp") << "ftp://www.quorvane.example/x" << false;
    }
    void trust()
    {
        QFETCH(QString, address);
        QFETCH(bool, trusted);
        QCOMPARE(UpdateUrlPolicy::production().isTrusted(QUrl(address)), trusted);
    }

    void sameOriginPolicyAdmitsOnlyThatOrigin()
    {
        const UpdateUrlPolicy policy =
            UpdateUrlPolicy::sameOriginAs(QUrl(QStringLiteral("http://127.0.0.1:8080/m.json")));
        QVERIFY(policy.isTrusted(QUrl(QStringLiteral("http://127.0.0.1:8080/Quorvane-Setup-1.0.0-x64.exe"))));
        QVERIFY(!policy.isTrusted(QUrl(QStringLiteral("http://127.0.0.1:8081/x"))));
        QVERIFY(!policy.isTrusted(QUrl(QStringLiteral("https://127.0.0.1:8080/x"))));
        QVERIFY(!policy.isTrusted(goodUrl));
    }

    void validation_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason"); // empty: accepted
        const QString sha = goodSha;
        QTest::newRow("valid") << manifest("1.2.3", goodUrl) << "";
        QTest::newRow("unknown keys ignored") << manifest("1.2.3", goodUrl, sha, R"(, "notes": [1, 2])") << "";
        QTest::newRow("leading zeros name the plain file") << manifest("01.2.3", goodUrl) << "";
        QTest::newRow("not JSON") << QByteArray("{") << "not JSON (";
        QTest::newRow("array") << QByteArray("[]") << "expected a JSON object";
        QTest::newRow("version missing") << QByteArray(R"({"url": "x"})") << "missing \"version\"";
        QTest::newRow("version as number") << QByteArray(R"({"version": 1})") << "missing \"version\"";
        QTest::newRow("version with build") << manifest("1.2.3+45", goodUrl) << "\"version\" must be X.Y.Z";
        QTest::newRow("version short") << manifest("1.2", goodUrl) << "\"version\" must be X.Y.Z";
        QTest::newRow("url missing") << QByteArray(R"({"version": "1.2.3"})") << "missing \"url\"";
        QTest::newRow("url relative") << manifest("1.2.3", "/download/Quorvane-Setup-1.2.3-x64.exe")
                                      << "\"url\" is not an absolute URL";
        QTest::newRow("url with fragment") << manifest("1.2.3", goodUrl + "#x") << "\"url\" is not an absolute URL";
        QTest::newRow("url on third host") << manifest("1.2.3", "https://evil.example/Quorvane-Setup-1.2.3-x64.exe")
                                           << "\"url\" is not on a trusted host";
        QTest::newRow("url over http") << manifest("1.2.3", "http://www.quorvane.example/Quorvane-Setup-1.2.3-x64.exe")
                                       << "\"url\" is not on a trusted host";
        QTest::newRow("query before file name")
            << manifest("1.2.3", goodUrl + "?a=1") << "\"url\" must not have a query or fragment";
        QTest::newRow("other version's file")
            << manifest("1.2.4", goodUrl) << "\"url\" must end with Quorvane-Setup-1.2.4-x64.exe";
        QTest::newRow("file name in other case")
            << manifest("1.2.3", "https://www.quorvane.example/quorvane-setup-1.2.3-x64.exe")
            << "\"url\" must end with Quorvane-Setup-1.2.3-x64.exe";
        QTest::newRow("trailing slash") << manifest("1.2.3", goodUrl + "/")
                                        << "\"url\" must end with Quorvane-Setup-1.2.3-x64.exe";
        QTest::newRow("dot-dot segment") << manifest("1.2.3",
                                                     "https://www.quorvane.example/a/../Quorvane-Setup-1.2.3-x64.exe")
                                         << "\"url\" must end with Quorvane-Setup-1.2.3-x64.exe";
        QTest::newRow("encoded slash stays in its segment")
            << manifest("1.2.3", "https://www.quorvane.example/evil%2FQuorvane-Setup-1.2.3-x64.exe")
            << "\"url\" must end with Quorvane-Setup-1.2.3-x64.exe";
        QTest::newRow("encoded letters decode")
            << manifest("1.2.3", "https://www.quorvane.example/Quorvane-Setup-1.2.3-x64.%65xe") << "";
        QTest::newRow("sha upper case") << manifest("1.2.3", goodUrl, sha.toUpper())
                                        << "\"sha256\" must be 64 lowercase hex characters";
        QTest::newRow("sha 63") << manifest("1.2.3", goodUrl, sha.left(63))
                                << "\"sha256\" must be 64 lowercase hex characters";
        QTest::newRow("sha 65") << manifest("1.2.3", goodUrl, sha + "0")
                                << "\"sha256\" must be 64 lowercase hex characters";
        QTest::newRow("size null") << manifest("1.2.3", goodUrl, sha, R"(, "sizeBytes": null)") << "";
        QTest::newRow("size 1") << manifest("1.2.3", goodUrl, sha, R"(, "sizeBytes": 1)") << "";
        for (const char *bad : {"0", "-1", "1.5", "100.0", "\"100\"", "1e3", "18446744073709551615"})
            QTest::newRow(qPrintable(QStringLiteral("size %1").arg(QLatin1String(bad))))
                << manifest("1.2.3", goodUrl, sha, QByteArray(", \"sizeBytes\": ") + bad)
                << "\"sizeBytes\" must be a positive whole number";
    }
    void validation()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        try {
            const UpdateManifest parsed = UpdateManifest::parse(text, UpdateUrlPolicy::production());
            QVERIFY2(reason.isEmpty(), "the manifest was accepted");
            QCOMPARE(parsed.version.toString(), QStringLiteral("1.2.3"));
            QCOMPARE(parsed.sha256, goodSha);
        } catch (const InvalidUpdateManifestException &error) {
            QVERIFY2(!reason.isEmpty(), qPrintable(error.reason()));
            QVERIFY2(error.reason().startsWith(reason), qPrintable(error.reason()));
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Invalid update manifest: ") + error.reason());
        }
    }

    void keepsTheParsedFields()
    {
        const UpdateManifest parsed = UpdateManifest::parse(
            manifest("1.2.3", goodUrl, goodSha, R"(, "sizeBytes": 4096)"), UpdateUrlPolicy::production());
        QCOMPARE(parsed.url, QUrl(goodUrl));
        QCOMPARE(parsed.sizeBytes, std::optional<qint64>(4096));
        QCOMPARE(UpdateManifest::installerFileNameFor(parsed.version), QStringLiteral("Quorvane-Setup-1.2.3-x64.exe"));
    }
};

QTEST_GUILESS_MAIN(TestUpdateManifest)
#include "test_update_manifest.moc"
