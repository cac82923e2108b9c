/*
 * Accepts the app's WebSocket connections, records what arrives on them and pushes messages back.
 * The server either listens with its own TLS (start) or upgrades sockets that an HTTPS double
 * hands over (attach); both paths meet in serve, which counts handshakes and leads to
 * onNewConnection. That numbers each client and wires its frames and close code into the lists
 * that the queries and waits read. Either way of starting first calls stop, but the recorded
 * frames, handshakes and connection numbers carry over.
 */
#include "node_ws_double.h"

#include "https_double.h"
#include "test_pki.h"

#include <QSslConfiguration>
#include <QTcpServer>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

namespace doubles {

NodeWsDouble::NodeWsDouble(QObject *parent) : QObject(parent) { m_clock.start(); }

NodeWsDouble::~NodeWsDouble() { stop(); }

bool NodeWsDouble::start(const QString &host, bool untrusted)
{
    stop();
    TestPki &pki = TestPki::instance();
    if (!pki.isValid())
        return false;
    QStringList candidates;
    // A given host is the only candidate, so a taken port there makes start return false instead
    // of moving to another address.
    if (!host.isEmpty())
        candidates << host;
    else
        for (int n = 2; n < 255; ++n)
            candidates << QStringLiteral("127.0.0.%1").arg(n);

    for (const QString &candidate : candidates) {
        {
            // Probe first, so a certificate is only made for an address that is free.
            QTcpServer probe;
            if (!probe.listen(QHostAddress(candidate), kPort))
                continue;
        }
        const testenv::TestCa::Leaf leaf =
            untrusted ? pki.untrusted(candidate) : pki.issue(candidate, {candidate, QStringLiteral("localhost")});
        if (leaf.certificate.isNull() || leaf.key.isNull())
            return false;
        auto *server = new QWebSocketServer(QStringLiteral("corvane node double"), QWebSocketServer::SecureMode, this);
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(leaf.certificate);
        tls.setPrivateKey(leaf.key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(tls);
        // The signals are connected before listening, so the first handshake is already counted
        // and can be rejected.
        serve(server);
        if (!server->listen(QHostAddress(candidate), kPort)) {
            delete server;
            continue;
        }
        m_server = server;
        m_hostname = candidate;
        return true;
    }
    return false;
}

void NodeWsDouble::serve(QWebSocketServer *server)
{
    // This signal comes while the handshake is still unanswered, and the verdict must be set
    // before the slot returns. Connections are allowed unless setAllowed(false) is called.
    connect(server, &QWebSocketServer::originAuthenticationRequired, this, [this](QWebSocketCorsAuthenticator *auth) {
        m_handshakes << clock();
        if (m_reject)
            auth->setAllowed(false);
    });
    connect(server, &QWebSocketServer::newConnection, this, &NodeWsDouble::onNewConnection);
}

bool NodeWsDouble::attach(HttpsDouble &node, const QString &hostname)
{
    stop();
    if (!node.isListening())
        return false;
    // The node's server has done TLS already: this one only upgrades the connections it is handed.
    auto *server = new QWebSocketServer(QStringLiteral("corvane node double"), QWebSocketServer::NonSecureMode, this);
    serve(server);
    m_server = server;
    m_hostname = hostname;
    m_attachedTo = &node;
    // The handler stays with the HTTPS double, so it holds a guarded pointer that turns null once
    // the upgrader is deleted. A socket arriving after that is dropped and deleted here.
    QPointer<QWebSocketServer> upgrader(server);
    node.setUpgradeHandler(QStringLiteral("/ws"), [upgrader](QSslSocket *socket) {
        if (!upgrader) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        // Bytes already buffered raise no new readyRead, so without the extra signal a handshake
        // that arrived whole would wait for more data. Queuing it lets handleConnection return
        // first, and with the socket as context the call is dropped if the socket dies.
        upgrader->handleConnection(socket);
        // What arrived before the upgrader listened is read on its next signal.
        if (socket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(socket, [socket] { Q_EMIT socket->readyRead(); }, Qt::QueuedConnection);
    });
    return true;
}

void NodeWsDouble::stop()
{
    // Clients are dropped first, then the "/ws" handler is removed, then the server closed.
    // m_attachedTo is null if the HTTPS double is already gone, and calling stop with nothing
    // running does no harm.
    abortAll();
    if (m_attachedTo)
        m_attachedTo->setUpgradeHandler(QString(), {});
    m_attachedTo.clear();
    if (m_server) {
        m_server->close();
        m_server->deleteLater();
        m_server = nullptr;
    }
}

bool NodeWsDouble::isListening() const
{
    // When attached, m_server itself never listens; the HTTPS double's port decides.
    if (m_attachedTo)
        return m_server && m_attachedTo->isListening();
    return m_server && m_server->isListening();
}

// The port is kPort even after attach, so the HTTPS double has to be listening on 8180 for this
// address to reach it.
QUrl NodeWsDouble::url() const { return QUrl(QStringLiteral("wss://%1:%2/ws").arg(m_hostname).arg(kPort)); }

void NodeWsDouble::onNewConnection()
{
    // m_server is checked again on each round because a slot on clientConnected may call stop,
    // which sets it to null.
    while (m_server && m_server->hasPendingConnections()) {
        QWebSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            return;
        // Pending sockets belong to the server; taking them over keeps them from being deleted
        // along with it.
        socket->setParent(this);
        if (m_outgoingFrameSize)
            socket->setOutgoingFrameSize(m_outgoingFrameSize);
        const int connection = m_nextConnection++;
        // Entries are not removed when a client goes. They turn null once the socket is deleted,
        // hence the null checks in every loop over m_clients.
        m_clients << socket;
        m_paths << socket->requestUrl().path();
        connect(socket, &QWebSocket::textMessageReceived, this, [this, connection](const QString &text) {
            Frame f;
            f.connection = connection;
            f.text = text;
            f.atMs = clock();
            try {
                f.json = json::parse(text.toUtf8());
            } catch (const std::exception &) {
                // Text that is not JSON is still recorded, with a null json and an empty type, so
                // count() includes it.
                f.json = Json();
            }
            if (f.json.is_object() && f.json.contains("type") && f.json.at("type").is_string())
                f.type = json::q(f.json.at("type").get<std::string>());
            // Appended before the signal, so the index it carries is already valid in m_frames.
            // After clearFrames the indexes start at 0 again.
            m_frames << f;
            Q_EMIT frameReceived(int(m_frames.size()) - 1);
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { m_closeCodes << int(socket->closeCode()); });
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        Q_EMIT clientConnected(connection);
    }
}

int NodeWsDouble::openConnections() const
{
    int n = 0;
    for (const QPointer<QWebSocket> &c : m_clients)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            ++n;
    return n;
}

QList<NodeWsDouble::Frame> NodeWsDouble::frames(const QString &type) const
{
    // An empty type here picks only the frames without a type, whereas count with an empty type
    // counts all frames.
    QList<Frame> out;
    for (const Frame &f : m_frames)
        if (f.type == type)
            out << f;
    return out;
}

int NodeWsDouble::count(const QString &type) const
{
    if (type.isEmpty())
        return int(m_frames.size());
    return int(frames(type).size());
}

bool NodeWsDouble::waitForFrames(const QString &type, int n, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return count(type) >= n; }, timeoutMs);
}

bool NodeWsDouble::waitForConnections(int n, int timeoutMs) const
{
    // Counts connections ever accepted, not those open now: to wait for a first reconnect, pass n
    // = 2.
    return QTest::qWaitFor([&] { return connectionsAccepted() >= n; }, timeoutMs);
}

void NodeWsDouble::setOutgoingFrameSize(quint64 bytes)
{
    m_outgoingFrameSize = bytes;
    // Zero must be turned into Qt's default for open sockets, as they may carry an earlier size;
    // later ones are simply left unset.
    for (const QPointer<QWebSocket> &c : m_clients)
        if (c)
            c->setOutgoingFrameSize(bytes ? bytes : kQtOutgoingFrameSize);
}

void NodeWsDouble::send(const Json &message) { sendText(QString::fromUtf8(json::dump(message))); }

void NodeWsDouble::sendText(const QString &text)
{
    for (const QPointer<QWebSocket> &c : m_clients)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            c->sendTextMessage(text);
}

void NodeWsDouble::sendBinary(const QByteArray &data)
{
    for (const QPointer<QWebSocket> &c : m_clients)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            c->sendBinaryMessage(data);
}

void NodeWsDouble::closeAll(int code)
{
    for (const QPointer<QWebSocket> &c : m_clients)
        if (c && c->state() == QAbstractSocket::ConnectedState)
            c->close(QWebSocketProtocol::CloseCode(code));
}

void NodeWsDouble::abortAll()
{
    // Works on a copy, since abort can emit disconnected during the loop and a slot reacting to it
    // may change m_clients. Sockets already closing are dropped too, which closeAll would skip.
    const auto clients = m_clients;
    for (const QPointer<QWebSocket> &c : clients)
        if (c)
            c->abort();
}

} // namespace doubles
