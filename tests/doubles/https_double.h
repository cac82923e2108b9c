#pragma once
// A small HTTPS/1.1 server on a loopback address for tests: every request is recorded, every reply is
// scripted (status, body, delay, or a dropped connection / bytes that are not HTTP at all). The central
// service and PBX node doubles build on it; they only differ in how a body is read (see decode()).
//
// Replies are chosen in this order: the oldest matching once() reply, then the newest matching on() reply,
// then the handler, then the fallback (200 with "{}"). A match names a request by its key (the central
// service's "action", the node's "type") and optionally by its path. Replies of status 1xx, 204 and 304 go
// out without a body, as HTTP/1.1 has it.

#include "core/json_util.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSslServer;
class QSslSocket;

namespace doubles {

// Holds replies back until the test opens it: the test, not the clock, chooses which answer comes first.
class Gate : public QObject {
    Q_OBJECT
public:
    void open()
    {
        if (m_open)
            return;
        m_open = true;
        Q_EMIT opened();
    }
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void opened();

private:
    bool m_open = false;
};

struct Reply {
    enum class Kind {
        Http,    // an HTTP response
        Drop,    // close the connection without answering
        Garbage, // write `body` as it is (no status line) and close
        Never,   // keep the connection open and never answer (a service that hangs)
    };

    Kind kind = Kind::Http;
    int status = 200;
    QByteArray body = "{}";
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers; // more header lines, as they are
    std::chrono::milliseconds delay{0};
    std::shared_ptr<Gate> gate; // when set, the reply waits until the gate is open (then its delay)

    static Reply json(const Json &body, int status = 200);
    static Reply raw(QByteArray body, int status = 200, QByteArray contentType = "text/plain");
    static Reply empty(int status = 200);
    // A redirect (301, 302, 303, 307, 308) to location, with a small JSON body.
    static Reply redirect(int status, const QUrl &location);
    static Reply dropConnection();
    static Reply garbage(QByteArray bytes = "\x16\x03 this is not HTTP\r\n\r\n");
    // No answer at all; the connection stays open until the double closes.
    static Reply never();
    // The same reply, sent that long after the request arrived.
    Reply after(std::chrono::milliseconds wait) const;
    // The same reply, sent once gate is open (at once when it already is).
    Reply until(std::shared_ptr<Gate> gate) const;
};

// One part of a multipart/form-data body.
struct FormPart {
    QByteArray name;         // the Content-Disposition's name
    QByteArray fileName;     // its filename, when it has one
    bool hasFileName = false;
    QByteArray contentType;  // empty when the part names none
    QByteArray contentLength; // the part's own Content-Length header, when it has one
    QByteArray body;
};

struct Request {
    QByteArray method;
    QString path;                                   // without the query
    QString query;                                  // what follows "?", as sent (still encoded); empty when none
    QList<QPair<QByteArray, QByteArray>> headers;   // as received, names as sent
    QByteArray body;                                // raw bytes
    Json json;          // the body as JSON; null when it is not JSON
    Json inner;         // what the request says: the JSON body, or for the node its decrypted "data"
    QString key;        // the "action" (central) or "type" (node) of inner; empty when none
    bool encrypted = false;      // node: the body was {"data": <AES text>} and decrypted
    bool decryptFailed = false;  // node: the body had "data" that did not decrypt with the node's keys
    int connection = 0;          // which connection carried it (1, 2, ... in accept order)

    // The first value of a header (case-insensitive name); empty when absent.
    QByteArray header(const QByteArray &name) const;
    int headerCount(const QByteArray &name) const;
    // The parts of a multipart/form-data body, in order; empty for any other body (or one that does not
    // parse: a missing boundary, a part without its end).
    QList<FormPart> formParts() const;
};

class HttpsDouble : public QObject {
    Q_OBJECT
public:
    explicit HttpsDouble(QObject *parent = nullptr);
    ~HttpsDouble() override;

    // Listens with this certificate (port 0: any free port). False when the address/port is taken.
    bool listen(const QHostAddress &address, quint16 port, const QSslCertificate &certificate, const QSslKey &key);
    // Stops listening and drops every open connection: afterwards connections are refused.
    void close();
    bool isListening() const;
    QHostAddress address() const;
    quint16 port() const;

    // Scripting. key empty: any key; path empty: any path.
    void on(const QString &key, const Reply &reply, const QString &path = QString());
    void once(const QString &key, const Reply &reply, const QString &path = QString());
    // As on(), with the reply made from the request when it arrives (a service that keeps state).
    void respond(const QString &key, std::function<Reply(const Request &)> make, const QString &path = QString());
    void setHandler(std::function<std::optional<Reply>(const Request &)> handler);
    void setFallback(const Reply &reply);
    // A WebSocket opening handshake ("GET <path>" with "Upgrade: websocket") is not answered here but handed
    // over unread, with its socket, to take (a node serves its link on the port of its API). Empty take: none.
    void setUpgradeHandler(const QString &path, std::function<void(QSslSocket *)> take);
    // Forgets the script and the records.
    void reset();

    // Records, oldest first.
    QList<Request> received() const { return m_received; }
    QList<Request> received(const QString &key) const;
    int count(const QString &key = QString()) const;
    void clearReceived() { m_received.clear(); }
    // Waits (running the event loop) until at least n requests with this key (any when empty) arrived.
    bool waitForRequests(const QString &key, int n = 1, int timeoutMs = 20000) const;

    int connectionsAccepted() const { return m_nextConnection - 1; }
    int openConnections() const;
    // TLS handshakes that failed (a client that does not trust the certificate ends up here).
    int failedHandshakes() const { return m_failedHandshakes; }

Q_SIGNALS:
    void requestReceived(int index);

protected:
    // Fills json, inner, key (and the node's flags) from the raw body.
    virtual void decode(Request &request) const;

private:
    class Connection;
    friend class Connection;

    struct Rule {
        QString key;
        QString path;
        Reply reply;
        std::function<Reply(const Request &)> make; // when set, the reply is made by it
    };

    void acceptPending();
    Reply replyFor(const Request &request);

    QSslServer *m_server = nullptr;
    QList<QPointer<Connection>> m_connections;
    QList<Rule> m_once;
    QList<Rule> m_on;
    std::function<std::optional<Reply>(const Request &)> m_handler;
    QString m_upgradePath;
    std::function<void(QSslSocket *)> m_upgrade;
    Reply m_fallback;
    QList<Request> m_received;
    int m_nextConnection = 1;
    int m_failedHandshakes = 0;
};

} // namespace doubles
