#pragma once
// A PBX node's WebSocket link for tests: a secure WebSocket server on port 8180 of a loopback address, with
// a certificate of the process's throw-away CA (doubles::TestPki), so the app's link verifies it like a
// real node's. It records every frame the app sends and pushes the node's messages on request.
//
//   doubles::NodeWsDouble node;                  // first free 127.0.0.N:8180, N from 2
//   QVERIFY(node.start());                       // or start("127.0.0.1") for a fixed address
//   ... an account whose sip_server is node.hostname() connects to node.url() ...
//   QVERIFY(node.waitForFrames("REGISTER"));
//   node.ping();                                 // {"type":"PING"}
//   QVERIFY(node.waitForFrames("PONG"));
//   node.sendMoreExtensions({{"items", Json::array({{{"number", "101"}}})}});
//   node.sendText(QString(17 * 1024 * 1024, u'x'));   // garbage and oversized frames: sendText, sendBinary
//
// The HTTPS NodeDouble binds 127.0.0.N:8180 for itself, so this double takes an address of its own; tests
// that need both give the account this double's host name.

#include "core/json_util.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QSslSocket;
class QWebSocket;
class QWebSocketServer;

namespace doubles {

class HttpsDouble;

class NodeWsDouble : public QObject {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 8180;
    static constexpr quint64 kQtOutgoingFrameSize = 512 * 1024;

    struct Frame {
        int connection = 0;  // 1, 2, ... in accept order
        QString text;        // as received
        Json json;           // parsed; null when the text is not JSON
        QString type;        // its "type"; empty when none
        qint64 atMs = 0;     // when it arrived, on clock()
    };

    explicit NodeWsDouble(QObject *parent = nullptr);
    ~NodeWsDouble() override;

    // Listens on host:8180 (empty host: the first free 127.0.0.N from N = 2) with a certificate for that
    // address; untrusted: a self-signed one the app does not trust.
    bool start(const QString &host = QString(), bool untrusted = false);
    // Serves the link on the port of a node's HTTPS double instead (one address for the API and the link, as
    // a node has it): that server hands its "/ws" handshakes over. hostname is the node's name.
    bool attach(HttpsDouble &node, const QString &hostname);
    // Closes the server and every connection: afterwards connections are refused.
    void stop();
    bool isListening() const;
    QString hostname() const { return m_hostname; }
    QUrl url() const;

    // Handshakes are answered with an HTTP error while set (the link cannot be established); each is still
    // counted in handshakeTimes().
    void setRejectHandshakes(bool reject) { m_reject = reject; }

    // The double's clock (ms since it was made); frame and handshake times are on it.
    qint64 clock() const { return m_clock.elapsed(); }
    // Every opening handshake seen (accepted or rejected), oldest first.
    QList<qint64> handshakeTimes() const { return m_handshakes; }
    int connectionsAccepted() const { return m_nextConnection - 1; }
    int openConnections() const;
    // Request paths of the accepted connections ("/ws").
    QStringList paths() const { return m_paths; }

    // The close code of each connection as it ended, in that order: the app's code when it closed (1009,
    // QWebSocketProtocol::CloseCodeTooMuchData, when it refused a frame as too large).
    QList<int> closeCodes() const { return m_closeCodes; }

    QList<Frame> frames() const { return m_frames; }
    QList<Frame> frames(const QString &type) const;
    int count(const QString &type = QString()) const;
    void clearFrames() { m_frames.clear(); }
    // Runs the event loop until at least n frames of this type (any when empty) arrived.
    bool waitForFrames(const QString &type = QString(), int n = 1, int timeoutMs = 20000) const;
    bool waitForConnections(int n = 1, int timeoutMs = 20000) const;

    // The largest frame the double writes (Qt's default 512 KiB): a longer message goes out in several frames.
    // Applies to open and later connections.
    void setOutgoingFrameSize(quint64 bytes);

    // Pushes to every open connection.
    void send(const Json &message);
    void sendText(const QString &text);
    void sendBinary(const QByteArray &data);
    void ping() { send(Json{{"type", "PING"}}); }
    // "MORE_EXTENSIONS 200" with data as the JSON text of the list (the node sends a string holding JSON).
    void sendMoreExtensions(const Json &list) { send(Json{{"type", "MORE_EXTENSIONS 200"}, {"data", list.dump()}}); }
    void sendContactStatus(const QString &aor, const QString &status)
    {
        send(Json{{"type", "CONTACT_STATUS"}, {"data", {{"Aor", json::s(aor)}, {"Contactstatus", json::s(status)}}}});
    }
    void sendChannel(const Json &row) { send(Json{{"type", "ON_AMI_CORESHOWCHANNEL"}, {"data", row}}); }
    void sendChannelsComplete() { send(Json{{"type", "ON_AMI_CORESHOWCHANNELSCOMPLETE"}}); }
    void sendJoin200(const Json &records) { send(Json{{"type", "JOIN 200"}, {"data", records}}); }
    void sendDisjoined(const QString &hostname) { send(Json{{"type", "DISJOINED"}, {"hostname", json::s(hostname)}}); }
    // Closes every open connection from the node's side with this code.
    void closeAll(int code = 1000);
    // Drops every open connection without a close frame.
    void abortAll();

Q_SIGNALS:
    void frameReceived(int index);
    void clientConnected(int connection);

private:
    void onNewConnection();
    void serve(QWebSocketServer *server);

    QWebSocketServer *m_server = nullptr;
    QPointer<HttpsDouble> m_attachedTo;
    QList<QPointer<QWebSocket>> m_clients;
    QList<Frame> m_frames;
    QList<qint64> m_handshakes;
    QList<int> m_closeCodes;
    QStringList m_paths;
    QString m_hostname;
    QElapsedTimer m_clock;
    int m_nextConnection = 1;
    bool m_reject = false;
    quint64 m_outgoingFrameSize = 0; // 0: Qt's default
};

} // namespace doubles
