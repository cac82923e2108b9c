/*
 * Turns one WebSocket into a scripted SIP endpoint for tests. Each incoming text is logged raw
 * and, if it parses, queued in an inbox, from which the wait functions take the first match while
 * running the event loop. Replies are built from a received request, serialized and sent over the
 * same socket, whether it was accepted or opened here.
 */
#include "raw_peer.h"

#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTest>
#include <QWebSocketHandshakeOptions>

namespace siptest {

RawPeer::RawPeer(QWebSocket *accepted, QObject *parent)
    : QObject(parent)
    , m_ws(accepted)
{
    // A socket accepted by a server starts as the server's child, so without this it would be
    // destroyed along with the server.
    accepted->setParent(this);
    connect(accepted, &QWebSocket::textMessageReceived, this, &RawPeer::onText);
}

RawPeer::RawPeer(const QUrl &url, const QList<QSslCertificate> &ca, QObject *parent)
    : QObject(parent)
    , m_ws(new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this))
    , m_owned(true)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(ca);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // The TLS settings must be in place before open(), which starts the handshake with them.
    m_ws->setSslConfiguration(tls);
    connect(m_ws, &QWebSocket::textMessageReceived, this, &RawPeer::onText);
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("sip")});
    m_ws->open(QNetworkRequest(url), options);
}

RawPeer::~RawPeer()
{
    // The QPointer is null if the socket was destroyed elsewhere first.
    if (m_ws)
        m_ws->abort();
}

bool RawPeer::waitConnected(int timeoutMs)
{
    return QTest::qWaitFor([this] { return isConnected(); }, timeoutMs);
}

bool RawPeer::isConnected() const { return m_ws && m_ws->state() == QAbstractSocket::ConnectedState; }

void RawPeer::send(const QByteArray &text)
{
    if (m_ws)
        m_ws->sendTextMessage(QString::fromUtf8(text));
}

void RawPeer::close()
{
    if (m_ws)
        m_ws->close();
}

void RawPeer::onText(const QString &text)
{
    const QByteArray raw = text.toUtf8();
    // Logged before parsing, so text that does not parse still appears in rawLog() though no wait
    // can return it.
    m_log << raw;
    sip::Message m = sip::parseMessage(raw);
    if (m)
        m_inbox.push_back(Received{raw, std::move(m)});
    emit messageArrived();
}

sip::Message RawPeer::waitFor(const std::function<bool(const osip_message_t *)> &pred, int timeoutMs)
{
    sip::Message found;
    auto take = [&] {
        // Searches oldest first and leaves messages that do not match for later waits, so a test
        // may wait out of arrival order.
        for (auto it = m_inbox.begin(); it != m_inbox.end(); ++it) {
            if (pred(it->msg.get())) {
                found = std::move(it->msg);
                m_inbox.erase(it);
                return true;
            }
        }
        return false;
    };
    if (take())
        return found;
    (void)QTest::qWaitFor(take, timeoutMs);
    return found;
}

sip::Message RawPeer::waitRequest(const QByteArray &method, int timeoutMs)
{
    return waitFor([method](const osip_message_t *m) { return MSG_IS_REQUEST(m) && sip::method(m) == method; }, timeoutMs);
}

sip::Message RawPeer::waitResponse(const QByteArray &cseqMethod, int minCode, int timeoutMs)
{
    return waitFor([=](const osip_message_t *m) {
        // With minCode 200, a 180 is passed over and stays in the inbox.
        return MSG_IS_RESPONSE(m) && sip::method(m) == cseqMethod && m->status_code >= minCode;
    }, timeoutMs);
}

int RawPeer::countRequests(const QByteArray &method) const
{
    int n = 0;
    // The log keeps messages already taken by a wait, so they count too. Responses start with
    // "SIP/2.0" and do not match.
    for (const QByteArray &raw : m_log)
        if (raw.startsWith(method + ' '))
            ++n;
    return n;
}

void RawPeer::reply(const osip_message_t *req, int code, const QByteArray &toTag, const QList<QByteArray> &extra,
                    const QByteArray &sdp)
{
    sip::Message r = sip::makeResponse(req, code, toTag);
    // Record-Route is copied for codes 101 to 299, such as 180 or 200, from which the caller
    // learns its route; 100 and 486 go without.
    if (code > 100 && code < 300)
        osip_list_clone(&req->record_routes, &r->record_routes,
                        reinterpret_cast<int (*)(void *, void **)>(&osip_record_route_clone));
    for (const QByteArray &line : extra) {
        // Split at the first colon, so "Contact: <sip:a@b>" keeps its later one.
        const int colon = line.indexOf(':');
        osip_message_set_header(r.get(), line.left(colon).trimmed().constData(), line.mid(colon + 1).trimmed().constData());
    }
    if (!sdp.isEmpty())
        sip::setBody(r.get(), sdp, "application/sdp");
    send(sip::serialize(r.get()));
}

QByteArray buildRequest(const QByteArray &method, const QByteArray &ruri, const QList<QByteArray> &headers,
                        const QByteArray &body, const QByteArray &contentType)
{
    QByteArray out = method + ' ' + ruri + " SIP/2.0\r\n";
    for (const QByteArray &h : headers)
        out += h + "\r\n";
    if (!body.isEmpty())
        out += "Content-Type: " + contentType + "\r\n";
    // size() counts bytes, as Content-Length requires.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    return out;
}

} // namespace siptest
