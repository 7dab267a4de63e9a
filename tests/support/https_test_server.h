#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslServer>
#include <QUrl>

#include <optional>

// What the loopback HTTPS server answers on one path.
struct HttpsScript {
    enum class End { Close, Stall };

    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    // Written one after another, `chunkDelayMs` apart.
    QList<QByteArray> chunks;
    int chunkDelayMs = 0;
    // The Content-Length sent: by default the body's size; `omitContentLength` sends none (the
    // body then ends when the connection closes).
    std::optional<qint64> declaredLength;
    bool omitContentLength = false;
    // Nothing at all is answered (the connection stays open and silent).
    bool silent = false;
    // After the last chunk: close the connection, or keep it open and silent.
    End end = End::Close;

    static HttpsScript body(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
};

struct RecordedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
};

// An HTTPS server on 127.0.0.1 with a certificate from a certificate authority made for this test
// run with the openssl command line; clients trust it through `trustedRoots()` only.
class HttpsTestServer : public QObject {
    Q_OBJECT
public:
    explicit HttpsTestServer(QObject *parent = nullptr);
    ~HttpsTestServer() override;

    bool isListening() const { return _server.isListening(); }
    quint16 port() const { return _server.serverPort(); }
    QUrl url(const QString &path) const;

    void route(const QByteArray &path, HttpsScript script);
    const QList<RecordedRequest> &requests() const { return _requests; }

    // The test authority's certificate (made once per process).
    static QList<QSslCertificate> trustedRoots();
    // A loopback port on which nothing listens.
    static quint16 closedPort();

private:
    void accept();
    void serve(QSslSocket *socket);
    void answer(QSslSocket *socket, const RecordedRequest &request);

    QSslServer _server;
    QHash<QByteArray, HttpsScript> _routes;
    QList<RecordedRequest> _requests;
    QHash<QSslSocket *, QByteArray> _pending;
};
