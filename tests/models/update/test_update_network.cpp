#include <QtTest>

#include <QDir>
#include <QTemporaryDir>

#include "models/os/http_client.h"
#include "models/update/update_downloader.h"
#include "models/update/update_manifest_client.h"
#include "support/await_task.h"
#include "support/https_test_server.h"

namespace {

using namespace std::chrono_literals;

const QByteArray installerPath = "/dl/Quorvane-Setup-1.2.3-x64.exe";
constexpr auto shortLimit = 400ms;

QByteArray installerBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += char(i * 7);
    return bytes;
}

enum class Failure { None, Http, Invalid, Verification, Timeout, Network };

template <typename F> Failure failureOf(F &&run, QString *text = nullptr)
{
    try {
        run();
        return Failure::None;
    } catch (const UpdateHttpException &error) {
        if (text)
            *text = QString::fromUtf8(error.what());
        return Failure::Http;
    } catch (const InvalidUpdateManifestException &error) {
        if (text)
            *text = error.reason();
        return Failure::Invalid;
    } catch (const UpdateVerificationException &error) {
        if (text)
            *text = error.reason();
        return Failure::Verification;
    } catch (const HttpTimeoutException &error) {
        if (text)
            *text = QString::fromUtf8(error.what());
        return Failure::Timeout;
    } catch (const HttpNetworkException &error) {
        if (text)
            *text = QString::fromUtf8(error.what());
        return Failure::Network;
    }
}

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

Q_DECLARE_METATYPE(HttpsScript)
Q_DECLARE_METATYPE(Failure)

class TestUpdateNetwork : public QObject {
    Q_OBJECT

    std::unique_ptr<HttpsTestServer> server;
    std::shared_ptr<HttpClient> client;

    UpdateManifest manifestFor(const QByteArray &bytes, std::optional<qint64> size) const
    {
        return UpdateManifest{AppVersion(1, 2, 3), server->url(QString::fromLatin1(installerPath)),
                              UpdateDownloader::sha256Hex(bytes), size};
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<HttpsTestServer>();
        QVERIFY(server->isListening());
        client = std::make_shared<HttpClient>(HttpsTestServer::trustedRoots());
    }
    void cleanup()
    {
        client.reset();
        server.reset();
    }

    void fetch_data()
    {
        QTest::addColumn<HttpsScript>("script");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("text"); // the start of the failure's text

        // Filled in by fetch() once the server's port is known.
        QTest::newRow("200 valid") << HttpsScript::body(200, "VALID") << Failure::None << "";
        HttpsScript moved = HttpsScript::body(301, "");
        moved.headers.append({QByteArrayLiteral("Location"), QByteArrayLiteral("/elsewhere.json")});
        QTest::newRow("301 is not followed") << moved << Failure::Http << "HTTP 301 from https://127.0.0.1:";
        QTest::newRow("404") << HttpsScript::body(404, "VALID") << Failure::Http << "HTTP 404 from";
        QTest::newRow("not JSON") << HttpsScript::body(200, "<html>") << Failure::Invalid << "not JSON (";
        HttpsScript silent;
        silent.silent = true;
        QTest::newRow("no answer past the limit") << silent << Failure::Timeout << "No answer in time";
        HttpsScript trickle = HttpsScript::body(200, "{\"version\":");
        trickle.declaredLength = 400;
        trickle.end = HttpsScript::End::Stall;
        QTest::newRow("body stalls past the limit") << trickle << Failure::Timeout << "No answer in time";
        HttpsScript slow;
        slow.chunks = {"{", " ", " ", " ", " ", " ", " ", " ", "}"};
        slow.chunkDelayMs = 80;
        QTest::newRow("steady trickle still ends at the total limit") << slow << Failure::Timeout << "No answer";
        QTest::newRow("Latin-1 body by default")
            << HttpsScript::body(200, "VALID-LATIN1", "application/json") << Failure::None << "";
        // The manifest padded with blanks after it to this many bytes.
        QTest::newRow("64 KiB exactly is read") << HttpsScript::body(200, "VALID-PADDED-65536") << Failure::None << "";
        QTest::newRow("one byte over 64 KiB")
            << HttpsScript::body(200, "VALID-PADDED-65537") << Failure::Invalid << "larger than 64 KiB";
        // A huge answer fails at the cap, long before the rest could arrive or the limit pass.
        HttpsScript huge = HttpsScript::body(200, "VALID-PADDED-300000");
        huge.declaredLength = 200 * 1024 * 1024;
        huge.end = HttpsScript::End::Stall;
        QTest::newRow("200 MB announced") << huge << Failure::Invalid << "larger than 64 KiB";
    }
    void fetch()
    {
        QFETCH(HttpsScript, script);
        QFETCH(Failure, failure);
        QFETCH(QString, text);
        const QString installer = server->url(QString::fromLatin1(installerPath)).toString();
        const QByteArray valid = QStringLiteral(R"({"version": "1.2.3", "url": "%1", "sha256": "%2"})")
                                     .arg(installer, QString(64, QLatin1Char('a')))
                                     .toUtf8();
        for (QByteArray &chunk : script.chunks) {
            if (chunk == "VALID")
                chunk = valid;
            if (chunk == "VALID-LATIN1")
                chunk = valid.left(valid.size() - 1) + ", \"notes\": \"caf\xe9\"}";
            if (chunk.startsWith("VALID-PADDED-")) {
                const qsizetype size = chunk.mid(13).toLongLong();
                chunk = valid + QByteArray(size - valid.size(), ' ');
            }
        }
        server->route("/download/latest.json", script);
        const QUrl address = server->url(QStringLiteral("/download/latest.json"));
        UpdateManifestClient manifests(client, address, UpdateUrlPolicy::sameOriginAs(address), shortLimit);
        QString message;
        std::optional<UpdateManifest> fetched;
        QCOMPARE(failureOf([&] { fetched = awaitTask(manifests.fetch()); }, &message), failure);
        QVERIFY2(text.isEmpty() ? message.isEmpty() : message.startsWith(text), qPrintable(message));
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest &request = server->requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.headers.value("cache-control"), QByteArray("no-cache"));
        if (failure == Failure::None)
            QCOMPARE(fetched->url.toString(), installer);
    }

    void untrustedManifestAddressSendsNothing()
    {
        const QUrl address = server->url(QStringLiteral("/download/latest.json"));
        UpdateManifestClient manifests(client, address, UpdateUrlPolicy::production(), shortLimit);
        QString message;
        QCOMPARE(failureOf([&] { awaitTask(manifests.fetch()); }, &message), Failure::Invalid);
        QCOMPARE(message, QStringLiteral("manifest URL ") + address.toString() + QStringLiteral(" is not trusted"));
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
    }

    void certificateFromAnUnknownAuthorityFails()
    {
        server->route("/download/latest.json", HttpsScript::body(200, "{}"));
        auto stranger = std::make_shared<HttpClient>();
        const QUrl address = server->url(QStringLiteral("/download/latest.json"));
        UpdateManifestClient manifests(stranger, address, UpdateUrlPolicy::sameOriginAs(address), 5000ms);
        QCOMPARE(failureOf([&] { awaitTask(manifests.fetch()); }), Failure::Network);
        QVERIFY(server->requests().isEmpty());
    }

    void hostNameIsChecked()
    {
        // The certificate names 127.0.0.1 and localhost, not this address's host.
        server->route("/download/latest.json", HttpsScript::body(200, "{}"));
        const QUrl address(QStringLiteral("https://127.0.0.2:%1/download/latest.json").arg(server->port()));
        UpdateManifestClient manifests(client, address, UpdateUrlPolicy::sameOriginAs(address), 5000ms);
        QCOMPARE(failureOf([&] { awaitTask(manifests.fetch()); }), Failure::Network);
    }

    void closedClientFailsAtOnce()
    {
        const QUrl address = server->url(QStringLiteral("/download/latest.json"));
        UpdateManifestClient manifests(client, address, UpdateUrlPolicy::sameOriginAs(address), 5000ms);
        client->close();
        QCOMPARE(failureOf([&] { awaitTask(manifests.fetch()); }), Failure::Network);
        QVERIFY(server->requests().isEmpty());
    }

    void download_data()
    {
        QTest::addColumn<int>("served");    // bytes sent; negative: as many as the installer has
        QTest::addColumn<int>("published"); // sizeBytes; 0: none
        QTest::addColumn<bool>("announce"); // send Content-Length
        QTest::addColumn<bool>("lastDigitOff");
        QTest::addColumn<Failure>("failure");
        QTest::addColumn<QString>("reason");
        const int n = installerBytes().size();
        QTest::newRow("exact size") << n << n << true << false << Failure::None << "";
        QTest::newRow("no size published") << n << 0 << true << false << Failure::None << "";
        QTest::newRow("one byte over, announced") << n << n - 1 << true << false << Failure::Verification
                                                  << QStringLiteral("download is larger than %1 bytes").arg(n - 1);
        QTest::newRow("one byte over, unannounced") << n << n - 1 << false << false << Failure::Verification
                                                    << QStringLiteral("download is larger than %1 bytes").arg(n - 1);
        QTest::newRow("one byte short") << n - 1 << n << true << false << Failure::Verification
                                        << QStringLiteral("expected %1 bytes, received %2").arg(n).arg(n - 1);
        QTest::newRow("hash off by its last digit")
            << n << n << true << true << Failure::Verification << "SHA-256 does not match the published value";
    }
    void download()
    {
        QFETCH(int, served);
        QFETCH(int, published);
        QFETCH(bool, announce);
        QFETCH(bool, lastDigitOff);
        QFETCH(Failure, failure);
        QFETCH(QString, reason);
        const QByteArray bytes = installerBytes();
        const QByteArray sent = bytes.left(served);
        HttpsScript script;
        script.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
        for (qsizetype at = 0; at < sent.size(); at += 1000)
            script.chunks.append(sent.mid(at, 1000));
        script.omitContentLength = !announce;
        server->route(installerPath, script);

        QTemporaryDir folder;
        QFile old(folder.filePath(QStringLiteral("Quorvane-Setup-1.0.3-x64.exe")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        const QStringList before = filesIn(folder.path());

        UpdateManifest manifest = manifestFor(bytes, published ? std::optional<qint64>(published) : std::nullopt);
        if (lastDigitOff)
            manifest.sha256.back() = manifest.sha256.back() == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0');
        UpdateDownloader downloader(client, folder.path(), 5000ms);
        QList<std::optional<double>> progress;
        QString file;
        QString message;
        QCOMPARE(failureOf(
                     [&] {
                         file =
                             awaitTask(downloader.download(manifest, [&](std::optional<double> f) { progress << f; }));
                     },
                     &message),
                 failure);
        QCOMPARE(message, reason);
        if (failure != Failure::None) {
            QCOMPARE(filesIn(folder.path()), before);
            return;
        }
        QCOMPARE(file, folder.filePath(QStringLiteral("Quorvane-Setup-1.2.3-x64.exe")));
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), bytes);
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("Quorvane-Setup-1.2.3-x64.exe")});
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last(), std::optional<double>(1.0));
    }

    void announcedLengthAbovePublishedSizeFailsBeforeTheBody()
    {
        const QByteArray bytes = installerBytes();
        HttpsScript script;
        script.chunks = {bytes.left(10), bytes.mid(10)};
        script.chunkDelayMs = 200;
        script.declaredLength = bytes.size() + 1;
        server->route(installerPath, script);
        QTemporaryDir folder;
        UpdateDownloader downloader(client, folder.path(), 5000ms);
        int reports = 0;
        QCOMPARE(failureOf([&] {
                     awaitTask(downloader.download(manifestFor(bytes, bytes.size()), [&](auto) { ++reports; }));
                 }),
                 Failure::Verification);
        QCOMPARE(reports, 0);
    }

    void progressWithoutAnyTotalCarriesNoFraction()
    {
        const QByteArray bytes = installerBytes();
        HttpsScript script;
        for (qsizetype at = 0; at < bytes.size(); at += 1000)
            script.chunks.append(bytes.mid(at, 1000));
        script.chunkDelayMs = 20;
        script.omitContentLength = true;
        server->route(installerPath, script);
        QTemporaryDir folder;
        UpdateDownloader downloader(client, folder.path(), 5000ms);
        QList<std::optional<double>> progress;
        awaitTask(
            downloader.download(manifestFor(bytes, std::nullopt), [&](std::optional<double> f) { progress << f; }));
        QVERIFY(progress.size() >= 2);
        for (const std::optional<double> &report : progress)
            QVERIFY(!report.has_value());
    }

    void stallInTheBodyTimesOutAndLeavesNoFile()
    {
        const QByteArray bytes = installerBytes();
        HttpsScript script;
        script.chunks = {bytes.left(100)};
        script.declaredLength = bytes.size();
        script.end = HttpsScript::End::Stall;
        server->route(installerPath, script);
        QTemporaryDir folder;
        UpdateDownloader downloader(client, folder.path(), shortLimit);
        QCOMPARE(failureOf([&] { awaitTask(downloader.download(manifestFor(bytes, bytes.size()))); }),
                 Failure::Timeout);
        QVERIFY(filesIn(folder.path()).isEmpty());
    }

    void slowButSteadyBodyHasNoOverallLimit()
    {
        // Every gap is below the limit although the whole download takes several times as long.
        const QByteArray bytes = installerBytes();
        HttpsScript script;
        for (qsizetype at = 0; at < bytes.size(); at += 500)
            script.chunks.append(bytes.mid(at, 500));
        script.chunkDelayMs = 100;
        server->route(installerPath, script);
        QTemporaryDir folder;
        UpdateDownloader downloader(client, folder.path(), shortLimit);
        QCOMPARE(failureOf([&] { awaitTask(downloader.download(manifestFor(bytes, bytes.size()))); }), Failure::None);
    }

    void downloadStatusOtherThan200Fails()
    {
        server->route(installerPath, HttpsScript::body(302, ""));
        QTemporaryDir folder;
        UpdateDownloader downloader(client, folder.path(), 5000ms);
        QString message;
        QCOMPARE(failureOf([&] { awaitTask(downloader.download(manifestFor("x", std::nullopt))); }, &message),
                 Failure::Http);
        QVERIFY(message.startsWith(QStringLiteral("HTTP 302 from ")));
        QCOMPARE(server->requests().size(), 1);
    }

    void oldInstallersAreCleanedUp()
    {
        const QByteArray bytes = installerBytes();
        server->route(installerPath, HttpsScript::body(200, bytes, "application/octet-stream"));
        QTemporaryDir folder;
        for (const char *name :
             {"Quorvane-Setup-1.0.3-x64.exe", "QUORVANE-SETUP-OLD.EXE", "notes.txt", "Quorvane-Setup-1.2.3-x64.exe"}) {
            QFile file(folder.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("Quorvane-Setup-folder.exe")));
        UpdateDownloader downloader(client, folder.filePath(QStringLiteral(".")), 5000ms);
        awaitTask(downloader.download(manifestFor(bytes, bytes.size())));
        QCOMPARE(filesIn(folder.path()),
                 (QStringList{QStringLiteral("Quorvane-Setup-1.2.3-x64.exe"), QStringLiteral("notes.txt")}));
        QVERIFY(QFileInfo(folder.filePath(QStringLiteral("Quorvane-Setup-folder.exe"))).isDir());
    }

    // The old installers go only once the new one is written: a write that fails (here the
    // installer's name is taken by a folder) keeps them and says so.
    void aFailedWriteKeepsTheOldInstallers()
    {
        const QByteArray bytes = installerBytes();
        server->route(installerPath, HttpsScript::body(200, bytes, "application/octet-stream"));
        QTemporaryDir folder;
        QFile old(folder.filePath(QStringLiteral("Quorvane-Setup-1.0.3-x64.exe")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old");
        old.close();
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("Quorvane-Setup-1.2.3-x64.exe/inside")));
        UpdateDownloader downloader(client, folder.path(), 5000ms);
        try {
            awaitTask(downloader.download(manifestFor(bytes, bytes.size())));
            QFAIL("the write cannot succeed");
        } catch (const UpdateWriteException &error) {
            QVERIFY2(error.reason().startsWith(QStringLiteral("cannot write ")), qPrintable(error.reason()));
        }
        QCOMPARE(filesIn(folder.path()), QStringList{QStringLiteral("Quorvane-Setup-1.0.3-x64.exe")});
    }

    void missingTargetFolderIsCreated()
    {
        const QByteArray bytes = installerBytes();
        server->route(installerPath, HttpsScript::body(200, bytes, "application/octet-stream"));
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("Quorvane/updates"));
        UpdateDownloader downloader(client, target, 5000ms);
        const QString file = awaitTask(downloader.download(manifestFor(bytes, std::nullopt)));
        QVERIFY(QFileInfo(file).isFile());
    }

    void digestComparison_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal") << "abc"
                               << "abc" << true;
        QTest::newRow("first differs") << "xbc"
                                       << "abc" << false;
        QTest::newRow("last differs") << "abx"
                                      << "abc" << false;
        QTest::newRow("prefix") << "ab"
                                << "abc" << false;
        QTest::newRow("empty") << ""
                               << "" << true;
    }
    void digestComparison()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(UpdateDownloader::sameDigest(a, b), same);
    }
};

QTEST_GUILESS_MAIN(TestUpdateNetwork)
#include "test_update_network.moc"
