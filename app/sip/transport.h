#pragma once
// One secure WebSocket carrying SIP (RFC 7118): sub-protocol "sip", certificate always verified (with the
// settings' extra CA certificates), WebSocket pings as keep-alive. Reconnection is the agent's business.

#include "sip/user_agent.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QWebSocket;

namespace sip {

class WssTransport : public QObject {
    Q_OBJECT
public:
    enum class Failure { None, Certificate, Protocol, Network, Closed };

    explicit WssTransport(QObject *parent = nullptr);
    ~WssTransport() override;

    // Starts a connection attempt; connected() or disconnected() follows. Any open socket is dropped first.
    // The handshake carries the settings' extra headers. "Origin" goes through Qt's own origin field and
    // "Host" is always the URL's host and port, which Qt writes itself: a second Host line would make the
    // request invalid HTTP, so a Host that differs from the URL's is left out.
    void open(const UserAgentSettings &settings);
    void close();
    bool isConnected() const { return m_connected; }
    bool sendText(const QByteArray &text);

signals:
    void connected();
    void disconnected(sip::WssTransport::Failure failure, const QString &reason);
    void textReceived(const QByteArray &text);

private:
    void onConnected();
    void onDisconnected();
    void drop(Failure failure, const QString &reason);

    QPointer<QWebSocket> m_socket;
    QTimer m_connectTimer;
    QTimer m_keepAlive;
    QTimer m_pongTimer;
    bool m_connected = false;
    bool m_sslFailed = false;
    Failure m_pendingFailure = Failure::None;
    QString m_pendingReason;
    QString m_address;             // "<host>:<port>" of the latest open, as failures name it
    bool m_waitingForCause = false; // a close before its error: reported one turn later
};

} // namespace sip
