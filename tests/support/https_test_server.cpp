#include "support/https_test_server.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace {

struct TestAuthority {
    QSslCertificate ca;
    QSslCertificate server;
    QSslKey serverKey;
};

void runOpenssl(const QString &folder, const QStringList &arguments)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + openssl.readAll().toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

TestAuthority makeAuthority()
{
    QTemporaryDir folder;
    const QString dir = folder.path();
    const QStringList ec = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    runOpenssl(dir,
               QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                               QStringLiteral("ca.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                               QStringLiteral("-subj"), QStringLiteral("/CN=Quorvane Test Authority"),
                               QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                               QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    runOpenssl(dir,
               QStringList{QStringLiteral("req")} + ec +
                   QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                               QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    QFile extensions(dir + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the certificate extensions");
    extensions.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature,keyAgreement\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    runOpenssl(dir, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.crt"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                     QStringLiteral("-out"), QStringLiteral("server.crt"), QStringLiteral("-days"), QStringLiteral("2"),
                     QStringLiteral("-extfile"), QStringLiteral("server.ext")});
    TestAuthority authority;
    authority.ca = QSslCertificate(readFile(dir + QStringLiteral("/ca.crt")), QSsl::Pem);
    authority.server = QSslCertificate(readFile(dir + QStringLiteral("/server.crt")), QSsl::Pem);
    authority.serverKey = QSslKey(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
    if (authority.ca.isNull() || authority.server.isNull() || authority.serverKey.isNull())
        throw std::runtime_error("the test certificates could not be read");
    return authority;
}

const TestAuthority &authority()
{
    static const TestAuthority made = makeAuthority();
    return made;
}

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

void writeChunks(QPointer<QSslSocket> socket, std::shared_ptr<QList<QByteArray>> chunks, int delayMs,
                 HttpsScript::End end)
{
    if (!socket)
        return;
    if (chunks->isEmpty()) {
        if (end == HttpsScript::End::Close)
            socket->disconnectFromHost();
        return;
    }
    socket->write(chunks->takeFirst());
    socket->flush();
    QTimer::singleShot(delayMs, socket, [socket, chunks, delayMs, end] { writeChunks(socket, chunks, delayMs, end); });
}

} // namespace

HttpsScript HttpsScript::body(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpsScript script;
    script.status = status;
    if (!contentType.isEmpty())
        script.headers.append({QByteArrayLiteral("Content-Type"), contentType});
    script.chunks = {body};
    return script;
}

HttpsTestServer::HttpsTestServer(QObject *parent) : QObject(parent)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(authority().server);
    tls.setPrivateKey(authority().serverKey);
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    _server.setSslConfiguration(tls);
    connect(&_server, &QSslServer::pendingConnectionAvailable, this, &HttpsTestServer::accept);
    _server.listen(QHostAddress::LocalHost, 0);
}

HttpsTestServer::~HttpsTestServer()
{
    _server.close();
    for (QSslSocket *socket : _pending.keys())
        socket->abort();
}

QUrl HttpsTestServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path));
}

void HttpsTestServer::route(const QByteArray &path, HttpsScript script)
{
    _routes.insert(path, std::move(script));
}

QList<QSslCertificate> HttpsTestServer::trustedRoots()
{
    return {authority().ca};
}

quint16 HttpsTestServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void HttpsTestServer::accept()
{
    while (_server.hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(_server.nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(this);
        _pending.insert(socket, {});
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { serve(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            _pending.remove(socket);
            socket->deleteLater();
        });
        serve(socket);
    }
}

void HttpsTestServer::serve(QSslSocket *socket)
{
    if (!_pending.contains(socket))
        return;
    QByteArray &buffer = _pending[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qint64 length = request.headers.value("content-length", "0").toLongLong();
    if (buffer.size() - (headerEnd + 4) < length)
        return;
    request.body = buffer.mid(headerEnd + 4, length);
    buffer.clear();
    _pending.remove(socket);
    disconnect(socket, &QSslSocket::readyRead, this, nullptr);
    _requests.append(request);
    answer(socket, request);
}

void HttpsTestServer::answer(QSslSocket *socket, const RecordedRequest &request)
{
    const HttpsScript script = _routes.value(request.path, HttpsScript::body(404, "not found", "text/plain"));
    if (script.silent)
        return;
    qint64 total = 0;
    for (const QByteArray &chunk : script.chunks)
        total += chunk.size();
    QByteArray head = "HTTP/1.1 " + QByteArray::number(script.status) + ' ' + reasonFor(script.status) + "\r\n";
    for (const auto &[name, value] : script.headers)
        head += name + ": " + value + "\r\n";
    if (!script.omitContentLength)
        head += "Content-Length: " + QByteArray::number(script.declaredLength.value_or(total)) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);

    writeChunks(socket, std::make_shared<QList<QByteArray>>(script.chunks), script.chunkDelayMs, script.end);
}
