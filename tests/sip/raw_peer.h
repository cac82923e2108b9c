#pragma once
// A scripted SIP peer speaking raw text over one WebSocket, for the user agent's tests: either the server
// side of a connection the agent opened to an in-process WSS server, or a client of the Kamailio fixture
// (acting as a PBX would, e.g. to carry out a transfer). Messages are parsed with the agent's own oSIP
// helpers, so a test never compares raw text.

#include "sip/sip_message.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <vector>

namespace siptest {

struct Received {
    QByteArray raw;
    sip::Message msg;
};

class RawPeer : public QObject {
    Q_OBJECT
public:
    // Server side: takes over a socket accepted by a QWebSocketServer.
    explicit RawPeer(QWebSocket *accepted, QObject *parent = nullptr);
    // Client side: connects to url (sub-protocol "sip") trusting ca.
    RawPeer(const QUrl &url, const QList<QSslCertificate> &ca, QObject *parent = nullptr);
    ~RawPeer() override;

    bool waitConnected(int timeoutMs = 10000);
    bool isConnected() const;
    void send(const QByteArray &text);
    void close();

    // Next message (already received or arriving within timeoutMs) for which pred holds; removed from the
    // inbox and handed over: the caller owns it, so it stays valid however many messages are waited for
    // after it. Null when none came.
    [[nodiscard]] sip::Message waitFor(const std::function<bool(const osip_message_t *)> &pred, int timeoutMs = 10000);
    [[nodiscard]] sip::Message waitRequest(const QByteArray &method, int timeoutMs = 10000);
    [[nodiscard]] sip::Message waitResponse(const QByteArray &cseqMethod, int minCode = 100, int timeoutMs = 10000);
    // Everything received so far, raw (for "nothing of that kind arrived" checks).
    QList<QByteArray> rawLog() const { return m_log; }
    int countRequests(const QByteArray &method) const;

    // Answers a request with the given status; extra header lines ("Name: value") and an SDP body optional.
    void reply(const osip_message_t *req, int code, const QByteArray &toTag = {}, const QList<QByteArray> &extra = {},
               const QByteArray &sdp = {});

    QByteArray viaHost = "peer" + sip::randomToken(3) + ".invalid";

signals:
    void messageArrived();

private:
    void onText(const QString &text);
    QPointer<QWebSocket> m_ws;
    bool m_owned = false;
    std::vector<Received> m_inbox;
    QList<QByteArray> m_log;
};

// Builds a request text; headers are "Name: value" lines, Content-Length is added.
QByteArray buildRequest(const QByteArray &method, const QByteArray &ruri, const QList<QByteArray> &headers,
                        const QByteArray &body = {}, const QByteArray &contentType = "application/sdp");

} // namespace siptest
