/*
 * Owns one WebSocket at a time and reports its life as connected, disconnected and textReceived
 * signals. open() replaces the old socket, resets the failure state and starts a 15-second connect
 * timer; onConnected() accepts the link only with the "sip" sub-protocol. Losses and timeouts end
 * in onDisconnected(), which picks the cause from the pending failure and reason, clears the
 * socket and emits once. close() and the destructor detach the socket first, so they end the
 * connection without a signal.
 */
#include "sip/transport.h"

#include <QLoggingCategory>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

Q_LOGGING_CATEGORY(lcSipTransport, "corvane.sip.transport", QtInfoMsg)

namespace sip {

WssTransport::WssTransport(QObject *parent)
    : QObject(parent)
{
    m_connectTimer.setSingleShot(true);
    m_pongTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] { drop(Failure::Network, QStringLiteral("connection timed out")); });
    // The pong timer is not restarted while it runs, so it counts from the oldest unanswered ping.
    // With the default settings a ping goes out after 25 s, and without a pong the connection is
    // dropped at 35 s.
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        if (m_socket && m_connected) {
            m_socket->ping();
            if (!m_pongTimer.isActive())
                m_pongTimer.start();
        }
    });
    connect(&m_pongTimer, &QTimer::timeout, this, [this] { drop(Failure::Network, QStringLiteral("keep-alive timed out")); });
}

WssTransport::~WssTransport()
{
    if (m_socket) {
        // Detached before abort(), which could otherwise call onDisconnected() on an object being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
    }
}

void WssTransport::open(const UserAgentSettings &settings)
{
    if (m_socket) {
        // The old socket is detached so its late signals cannot be taken for the new one's. It is
        // deleted later because open() may be running inside one of its signals.
        QWebSocket *old = m_socket;
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    m_connected = false;
    m_sslFailed = false;
    // These fields describe one attempt. A reason left from the last one would hide the new error,
    // since the error handler keeps the first reason it finds.
    m_pendingFailure = Failure::None;
    m_pendingReason.clear();
    m_waitingForCause = false;

    const QString origin = settings.extraHeaders.value(QStringLiteral("Origin"));
    auto *ws = new QWebSocket(origin, QWebSocketProtocol::VersionLatest, this);
    m_socket = ws;

    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!settings.caCertificates.isEmpty())
        tls.addCaCertificates(settings.caCertificates);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    ws->setSslConfiguration(tls);

    QNetworkRequest request(settings.webSocketUrl);
    const QUrl &url = settings.webSocketUrl;
    // QUrl::port() is -1 when the URL names no port, so the result is then the bare host; with
    // port 8443 it is the host followed by ":8443".
    const QString authority = url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
    m_address = authority;
    for (auto it = settings.extraHeaders.cbegin(); it != settings.extraHeaders.cend(); ++it) {
        if (it.key().compare(QLatin1String("Origin"), Qt::CaseInsensitive) == 0)
            continue;
        if (it.key().compare(QLatin1String("Host"), Qt::CaseInsensitive) == 0) {
            if (it.value() != authority)
                qCInfo(lcSipTransport) << "Host header" << it.value() << "differs from the URL; sending" << authority;
            continue;
        }
        request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
    }
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("sip")});

    connect(ws, &QWebSocket::connected, this, &WssTransport::onConnected);
    connect(ws, &QWebSocket::disconnected, this, &WssTransport::onDisconnected);
    // Text and binary frames both leave as UTF-8 bytes through the same signal, so the receiver
    // need not know the frame type.
    connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString &t) { emit textReceived(t.toUtf8()); });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &b) { emit textReceived(b); });
    connect(ws, &QWebSocket::pong, this, [this] { m_pongTimer.stop(); });
    connect(ws, &QWebSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        // Never ignored: the handshake fails and the agent reports the certificate as the cause.
        m_sslFailed = true;
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        m_pendingReason = texts.join(QStringLiteral("; "));
        qCWarning(lcSipTransport) << "certificate rejected:" << m_pendingReason;
    });
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, ws](QAbstractSocket::SocketError error) {
        // The first reason wins: the certificate texts, or the reason drop() sets before aborting,
        // are not replaced by a more general socket error.
        if (!m_pendingReason.isEmpty())
            return;
        if (error == QAbstractSocket::ConnectionRefusedError)
            m_pendingReason = QStringLiteral("connection refused (%1)").arg(m_address);
        else
            m_pendingReason = ws->errorString();
    });

    // Lower bounds keep tiny settings from flooding the link: an interval of 200 ms becomes 1000
    // ms, a timeout of 200 ms becomes 500 ms.
    m_keepAlive.setInterval(qMax(1000, settings.keepAliveIntervalMs));
    m_pongTimer.setInterval(qMax(500, settings.keepAliveTimeoutMs));
    m_connectTimer.start(15000);
    qCDebug(lcSipTransport) << "connecting to" << url.toString();
    ws->open(request, options);
}

void WssTransport::onConnected()
{
    m_connectTimer.stop();
    if (!m_socket)
        return;
    // Qt completes the handshake even when the server chose no sub-protocol.
    if (m_socket->subprotocol() != QLatin1String("sip")) {
        drop(Failure::Protocol, QStringLiteral("server did not accept the \"sip\" sub-protocol"));
        return;
    }
    m_connected = true;
    m_keepAlive.start();
    emit connected();
}

void WssTransport::onDisconnected()
{
    // A connection that could not be made reports its cause just after the close: wait one turn for it, or
    // the agent hears only "Unknown error".
    if (!m_connected && m_pendingFailure == Failure::None && m_pendingReason.isEmpty() && !m_waitingForCause) {
        m_waitingForCause = true;
        QTimer::singleShot(0, this, [this, ws = m_socket] {
            // By the next turn open() may have put another socket in place or close() may have
            // cleared it; then the late report is discarded.
            if (ws && m_socket == ws)
                onDisconnected();
        });
        return;
    }
    m_waitingForCause = false;
    Failure f = m_pendingFailure;
    // An explicit failure from drop() comes first, then a rejected certificate. Otherwise the
    // cause is Closed if the link was up and Network if it never was, so this must be read before
    // m_connected is cleared below.
    if (f == Failure::None)
        f = m_sslFailed ? Failure::Certificate : (m_connected ? Failure::Closed : Failure::Network);
    QString reason = m_pendingReason;
    if (reason.isEmpty() && m_socket)
        reason = m_socket->closeReason().isEmpty() ? m_socket->errorString() : m_socket->closeReason();
    m_connectTimer.stop();
    m_keepAlive.stop();
    m_pongTimer.stop();
    m_connected = false;
    if (m_socket) {
        // The socket is let go before the signal, so a listener may call open() from its slot and
        // the new socket is left alone. deleteLater() is needed because this often runs inside the
        // socket's own signal.
        m_socket->disconnect(this);
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    emit disconnected(f, reason);
}

void WssTransport::drop(Failure failure, const QString &reason)
{
    if (!m_socket)
        return;
    // Set before abort(), because onDisconnected() may run inside that call and must find the
    // cause in place.
    m_pendingFailure = failure;
    m_pendingReason = reason;
    QWebSocket *ws = m_socket;
    ws->abort();
    // abort() normally emits disconnected() synchronously; make sure the agent hears of it either way.
    if (m_socket == ws)
        onDisconnected();
}

void WssTransport::close()
{
    m_connectTimer.stop();
    m_keepAlive.stop();
    m_pongTimer.stop();
    m_connected = false;
    if (m_socket) {
        QWebSocket *ws = m_socket;
        // Cleared and detached before closing, so an intended close emits no disconnected().
        m_socket = nullptr;
        ws->disconnect(this);
        ws->close();
        ws->deleteLater();
    }
}

bool WssTransport::sendText(const QByteArray &text)
{
    // An open socket is not enough: m_connected is set only after the sub-protocol check. True
    // means the text was handed to the socket, not that the peer received it.
    if (!m_socket || !m_connected)
        return false;
    m_socket->sendTextMessage(QString::fromUtf8(text));
    return true;
}

} // namespace sip
