/*
 * Accepts TLS connections, cuts their bytes into HTTP requests and answers each from a script held
 * by the server object. A request is decoded, recorded and matched with a reply at once, then the
 * reply waits for its gate and its delay before it is written. Connections share one script and
 * one record list, so a one-time reply goes to whichever connection asks first. All of it runs on
 * the event loop, so a test has to keep that loop running while it waits. Rules must be in place
 * before the request arrives, because opening a gate later does not choose the reply again.
 */
#include "https_double.h"

#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

namespace doubles {

Reply Reply::json(const Json &body, int status)
{
    Reply r;
    r.status = status;
    r.body = json::dump(body);
    return r;
}

Reply Reply::raw(QByteArray body, int status, QByteArray contentType)
{
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

// The empty content type makes send() leave out the Content-Type line; a status that may have a
// body still gets "Content-Length: 0".
Reply Reply::empty(int status) { return raw(QByteArray(), status, QByteArray()); }

Reply Reply::redirect(int status, const QUrl &location)
{
    Reply r = json({{"moved", true}}, status);
    // FullyEncoded percent-encodes spaces and non-ASCII characters, which keeps the Location line
    // plain ASCII.
    r.headers.append({"Location", location.toString(QUrl::FullyEncoded).toUtf8()});
    return r;
}

Reply Reply::dropConnection()
{
    Reply r;
    r.kind = Kind::Drop;
    return r;
}

Reply Reply::garbage(QByteArray bytes)
{
    Reply r;
    r.kind = Kind::Garbage;
    r.body = std::move(bytes);
    return r;
}

Reply Reply::never()
{
    Reply r;
    r.kind = Kind::Never;
    return r;
}

// Works on a copy, so one reply can serve as the base for several. Combined with after(), the
// delay starts when the gate opens.
Reply Reply::until(std::shared_ptr<Gate> g) const
{
    Reply r = *this;
    r.gate = std::move(g);
    return r;
}

Reply Reply::after(std::chrono::milliseconds wait) const
{
    Reply r = *this;
    r.delay = wait;
    return r;
}

// An absent header and one with an empty value give the same result; headerCount() tells them
// apart.
QByteArray Request::header(const QByteArray &name) const
{
    for (const auto &[k, v] : headers)
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return QByteArray();
}

int Request::headerCount(const QByteArray &name) const
{
    int n = 0;
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            ++n;
    return n;
}

// A header parameter's value: name="value" (quotes optional).
static std::optional<QByteArray> headerParameter(const QByteArray &header, const QByteArray &name)
{
    const QList<QByteArray> items = header.split(';');
    for (const QByteArray &raw : items) {
        const QByteArray item = raw.trimmed();
        const qsizetype eq = item.indexOf('=');
        // Skips items without a "=", such as the leading "form-data". The whole name is compared,
        // so looking for "name" does not stop at "filename".
        if (eq <= 0 || item.left(eq).trimmed().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QByteArray value = item.mid(eq + 1).trimmed();
        // The size check keeps a single quote character from counting as both the opening and the
        // closing one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

// Walks from delimiter to delimiter, with "at" standing on a delimiter at the top of each round.
// Parts are returned only when the closing delimiter is reached; a body that breaks off earlier
// gives an empty list, not the parts read so far.
QList<FormPart> Request::formParts() const
{
    const QByteArray type = header("Content-Type");
    if (!type.trimmed().toLower().startsWith("multipart/form-data"))
        return {};
    const std::optional<QByteArray> boundary = headerParameter(type, "boundary");
    if (!boundary || boundary->isEmpty())
        return {};
    const QByteArray delimiter = "--" + *boundary;
    QList<FormPart> parts;
    qsizetype at = body.indexOf(delimiter);
    while (at >= 0) {
        at += delimiter.size();
        if (body.mid(at, 2) == "--")
            return parts; // the closing delimiter
        if (body.mid(at, 2) != "\r\n")
            return {};
        at += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            return {};
        // The line break before a delimiter belongs to the delimiter, so it is part of the search
        // and stays out of the part's body. Boundary text in the middle of a line does not end the
        // part.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            return {};
        FormPart part;
        for (const QByteArray &line : body.mid(at, headEnd - at).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name.compare("Content-Disposition", Qt::CaseInsensitive) == 0) {
                part.name = headerParameter(value, "name").value_or(QByteArray());
                // hasFileName separates filename="" from no filename at all, since fileName is
                // empty in both cases.
                if (const auto file = headerParameter(value, "filename")) {
                    part.fileName = *file;
                    part.hasFileName = true;
                }
            } else if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) {
                part.contentType = value;
            } else if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                part.contentLength = value;
            }
        }
        // For boundary X and the body "--X\r\nA: b\r\n\r\nhi\r\n--X--", headEnd is 9 and next is
        // 15, so the part has 15 - 9 - 4 = 2 bytes: "hi". Then "at" becomes 17, the start of the
        // closing delimiter.
        part.body = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        at = next + 2;
    }
    // Reached only when the body holds no delimiter at all.
    return {};
}

static QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    // Codes not listed still get a well-formed status line: 501 goes out as "501 Status". HTTP
    // clients go by the number, not by the phrase.
    default: return "Status";
    }
}

// One accepted TLS connection: reads requests one after the other (HTTP/1.1 keep-alive, Content-Length
// bodies), asks the double for each reply and writes it, after its delay, before reading the next one.
class HttpsDouble::Connection : public QObject {
public:
    Connection(HttpsDouble *owner, QSslSocket *socket, int id)
        : QObject(owner), m_owner(owner), m_socket(socket), m_id(id)
    {
        // Takes the socket over from the server, so that close() can delete the server without
        // deleting the socket under this object.
        socket->setParent(this);
        connect(socket, &QSslSocket::readyRead, this, &Connection::onReadyRead);
        connect(socket, &QSslSocket::disconnected, this, &QObject::deleteLater);
        // Bytes may have arrived before readyRead was connected, and no further signal is due for
        // them.
        onReadyRead();
    }

    bool isOpen() const { return m_socket && m_socket->state() == QAbstractSocket::ConnectedState; }
    // abort() discards unsent data and closes at once. deleteLater() keeps this object alive until
    // control is back in the event loop, so drop() can be called from its own send().
    void drop()
    {
        if (m_socket)
            m_socket->abort();
        deleteLater();
    }

private:
    void onReadyRead()
    {
        // The upgrade check runs only while nothing has been read. With no upgrade handler set,
        // the constructor's call already clears m_first, so setUpgradeHandler() affects
        // connections accepted after it.
        if (m_buffer.isEmpty() && m_first && m_owner->m_upgrade) {
            switch (upgradeRequested()) {
            case Upgrade::Undecided:
                return; // the request's head is not all here yet
            case Upgrade::Yes:
                handOver();
                return;
            case Upgrade::No:
                break;
            }
        }
        m_first = false;
        m_buffer += m_socket->readAll();
        processBuffer();
    }

    enum class Upgrade { Undecided, Yes, No };
    // Looks at the first request's head without reading it, so that its taker reads it as sent.
    Upgrade upgradeRequested() const
    {
        const QByteArray head = m_socket->peek(m_socket->bytesAvailable());
        const QByteArray start = "GET " + m_owner->m_upgradePath.toUtf8();
        // Compares only as many bytes as have arrived. For the path "/ws", a head of "GE" still
        // fits "GET /ws" and waits for more, while "PO" is turned down at once and goes to the
        // normal parser.
        if (!head.startsWith(start.left(head.size())))
            return Upgrade::No;
        const qsizetype end = head.indexOf("\r\n\r\n");
        // The limit ends the wait for a head that never finishes; beyond 16 KiB the bytes are read
        // as an ordinary request.
        if (end < 0)
            return head.size() > 16 * 1024 ? Upgrade::No : Upgrade::Undecided;
        const QList<QByteArray> lines = head.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        QByteArray path = first.value(1);
        if (const qsizetype q = path.indexOf('?'); q >= 0)
            path.truncate(q);
        // The prefix test above also lets "/ws2" through when the path is "/ws", so the exact path
        // is compared once the request line is complete.
        if (path != m_owner->m_upgradePath.toUtf8())
            return Upgrade::No;
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare("Upgrade", Qt::CaseInsensitive) == 0
                && line.mid(colon + 1).trimmed().compare("websocket", Qt::CaseInsensitive) == 0)
                return Upgrade::Yes;
        }
        return Upgrade::No;
    }

    // Passes the socket on with its bytes unread. The signals are cut and the parent removed
    // first, otherwise deleting this object would delete the socket too. From then on close() and
    // openConnections() no longer cover it, and the taker owns it. readyRead has already fired for
    // the buffered bytes, so the taker must look at them itself.
    void handOver()
    {
        QSslSocket *socket = m_socket;
        disconnect(socket, nullptr, this, nullptr);
        socket->setParent(nullptr);
        m_socket = nullptr;
        deleteLater();
        m_owner->m_upgrade(socket);
    }

    // Handles buffered requests until one has to wait for its reply or the next is incomplete. An
    // incomplete request stays in m_buffer and is parsed again from its start when more bytes
    // arrive.
    void processBuffer()
    {
        while (!m_busy) {
            const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            const QList<QByteArray> lines = m_buffer.left(headerEnd).split('\n');
            Request request;
            request.connection = m_id;
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            if (first.size() < 3) {
                // Not HTTP: answer like a strict server and hang up.
                writeAndClose("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                return;
            }
            request.method = first.at(0);
            const QByteArray target = first.at(1);
            const qsizetype q = target.indexOf('?');
            request.path = QString::fromUtf8(q < 0 ? target : target.left(q));
            if (q >= 0)
                request.query = QString::fromUtf8(target.mid(q + 1));
            qint64 length = 0;
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon <= 0)
                    continue;
                const QByteArray name = line.left(colon).trimmed();
                const QByteArray value = line.mid(colon + 1).trimmed();
                request.headers.append({name, value});
                if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                    length = value.toLongLong();
            }
            // The 4 is the blank line after the head: with headerEnd at 60 and a Content-Length of
            // 10, the request is complete at 74 bytes. Without that header the length is 0.
            if (m_buffer.size() < headerEnd + 4 + length)
                return;
            request.body = m_buffer.mid(headerEnd + 4, length);
            m_buffer.remove(0, headerEnd + 4 + length);
            m_closeAfter = request.header("Connection").compare("close", Qt::CaseInsensitive) == 0;

            // The order matters: decode() sets the key that the records and rules are matched by,
            // and the request is recorded before a respond() function or the handler runs, so they
            // find it in received(). The signal comes after the choice, so a slot that changes the
            // script affects later requests only.
            m_owner->decode(request);
            m_owner->m_received.append(request);
            const int index = int(m_owner->m_received.size()) - 1;
            const Reply reply = m_owner->replyFor(request);
            Q_EMIT m_owner->requestReceived(index);
            m_busy = true;
            // The lambda keeps its own copy of the reply. With this object as context, a
            // connection that is gone by the time the gate opens gets nothing sent.
            if (reply.gate && !reply.gate->isOpen())
                connect(reply.gate.get(), &Gate::opened, this, [this, reply] { sendAfterDelay(reply); },
                        Qt::SingleShotConnection);
            else
                sendAfterDelay(reply);
        }
    }

    void sendAfterDelay(const Reply &reply)
    {
        // Without a delay the reply is written within the same call, not in a later turn of the
        // event loop.
        if (reply.delay.count() > 0)
            QTimer::singleShot(reply.delay, this, [this, reply] { send(reply); });
        else
            send(reply);
    }

    void send(const Reply &reply)
    {
        if (!m_socket)
            return;
        switch (reply.kind) {
        case Reply::Kind::Drop:
            drop();
            return;
        case Reply::Kind::Garbage:
            writeAndClose(reply.body);
            return;
        case Reply::Kind::Never:
            // Stays busy: later requests on this connection wait behind this one, as on a hung server.
            return;
        case Reply::Kind::Http:
            break;
        }
        // HTTP/1.1 gives 1xx, 204 and 304 no body, whatever the script says.
        const bool bodyless = reply.status < 200 || reply.status == 204 || reply.status == 304;
        const QByteArray body = bodyless ? QByteArray() : reply.body;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
        if (!reply.contentType.isEmpty() && !bodyless)
            out += "Content-Type: " + reply.contentType + "\r\n";
        for (const auto &[name, value] : reply.headers)
            out += name + ": " + value + "\r\n";
        // On a connection that stays open the client finds the end of the body by this length, so
        // it is sent even when it is 0.
        if (!bodyless)
            out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        out += m_closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        out += body;
        m_socket->write(out);
        // disconnectFromHost() sends what is still queued before closing. m_busy stays true, so
        // requests left in the buffer are not answered.
        if (m_closeAfter) {
            m_socket->disconnectFromHost();
            return;
        }
        // The flag must be cleared first or processBuffer() would return at once. The call is
        // needed because requests already in m_buffer cause no new readyRead.
        m_busy = false;
        processBuffer();
    }

    // Sends the bytes as they are, though still inside the TLS session, so the client's handshake
    // succeeds and its HTTP parser is what meets them. Setting m_busy ends the loop in
    // processBuffer() for good.
    void writeAndClose(const QByteArray &bytes)
    {
        m_busy = true;
        m_socket->write(bytes);
        m_socket->flush();
        m_socket->disconnectFromHost();
    }

    HttpsDouble *m_owner;
    // Null after handOver() or once the socket is deleted, which is why isOpen(), drop() and
    // send() test it.
    QPointer<QSslSocket> m_socket;
    int m_id;
    QByteArray m_buffer;
    bool m_first = true; // nothing read yet: the first request may be a WebSocket handshake
    bool m_busy = false;
    bool m_closeAfter = false;
};

HttpsDouble::HttpsDouble(QObject *parent) : QObject(parent) {}

HttpsDouble::~HttpsDouble() { close(); }

// Can be called again to move to another port or certificate: the old server and its connections
// go first, while the script and the records stay.
bool HttpsDouble::listen(const QHostAddress &address, quint16 port, const QSslCertificate &certificate, const QSslKey &key)
{
    close();
    m_server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(certificate);
    config.setPrivateKey(key);
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    m_server->setSslConfiguration(config);
    m_server->setHandshakeTimeout(10000);
    // QSslServer queues a connection after its TLS handshake, so failed handshakes do not count in
    // connectionsAccepted(); the two handlers below count them.
    connect(m_server, &QTcpServer::pendingConnectionAvailable, this, &HttpsDouble::acceptPending);
    connect(m_server, &QSslServer::errorOccurred, this, [this](QSslSocket *, QAbstractSocket::SocketError) { ++m_failedHandshakes; });
    connect(m_server, &QSslServer::handshakeInterruptedOnError, this, [this](QSslSocket *, const QSslError &) { ++m_failedHandshakes; });
    // Deleting the server on failure brings isListening() back to false and port() to 0.
    if (!m_server->listen(address, port)) {
        delete m_server;
        m_server = nullptr;
        return false;
    }
    return true;
}

// The server goes first so that no connection is added while the open ones are dropped. Connection
// numbers go on counting after a new listen().
void HttpsDouble::close()
{
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    for (const auto &c : std::as_const(m_connections))
        if (c)
            c->drop();
    m_connections.clear();
}

bool HttpsDouble::isListening() const { return m_server && m_server->isListening(); }
QHostAddress HttpsDouble::address() const { return m_server ? m_server->serverAddress() : QHostAddress(); }
quint16 HttpsDouble::port() const { return m_server ? m_server->serverPort() : 0; }

void HttpsDouble::acceptPending()
{
    // One signal may stand for several queued connections. m_server is tested on each round
    // because a new Connection can process a request at once, and a slot on requestReceived may
    // call close().
    while (m_server && m_server->hasPendingConnections()) {
        auto *socket = qobject_cast<QSslSocket *>(m_server->nextPendingConnection());
        if (!socket)
            continue;
        // Connections delete themselves when their client leaves, which turns their entries null;
        // they are cleared out here.
        m_connections.removeAll(nullptr);
        m_connections.append(new Connection(this, socket, m_nextConnection++));
    }
}

int HttpsDouble::openConnections() const
{
    int n = 0;
    for (const auto &c : m_connections)
        if (c && c->isOpen())
            ++n;
    return n;
}

// Adds a rule and removes none: a later rule for the same key and path hides the earlier one,
// which stays in the list until reset().
void HttpsDouble::on(const QString &key, const Reply &reply, const QString &path) { m_on.append({key, path, reply}); }
void HttpsDouble::once(const QString &key, const Reply &reply, const QString &path) { m_once.append({key, path, reply}); }
void HttpsDouble::respond(const QString &key, std::function<Reply(const Request &)> make, const QString &path)
{
    m_on.append({key, path, Reply(), std::move(make)});
}
void HttpsDouble::setHandler(std::function<std::optional<Reply>(const Request &)> handler) { m_handler = std::move(handler); }
void HttpsDouble::setFallback(const Reply &reply) { m_fallback = reply; }
void HttpsDouble::setUpgradeHandler(const QString &path, std::function<void(QSslSocket *)> take)
{
    m_upgradePath = path;
    m_upgrade = std::move(take);
}

// Leaves the server listening and keeps open connections, the upgrade handler and the connection
// and handshake counts.
void HttpsDouble::reset()
{
    m_once.clear();
    m_on.clear();
    m_handler = nullptr;
    m_fallback = Reply();
    m_received.clear();
}

// After once("A", r1), once("A", r2) and on("A", r3), four requests with key "A" get r1, r2, r3
// and r3. A once() rule with an empty key and path is used up by the next request of any kind that
// no older once() rule takes.
Reply HttpsDouble::replyFor(const Request &request)
{
    const auto matches = [&](const Rule &rule) {
        return (rule.key.isEmpty() || rule.key == request.key) && (rule.path.isEmpty() || rule.path == request.path);
    };
    for (qsizetype i = 0; i < m_once.size(); ++i) {
        if (matches(m_once.at(i)))
            return m_once.takeAt(i).reply;
    }
    // Runs backwards so that a test can override a rule set up earlier, for example by a shared
    // setup.
    for (qsizetype i = m_on.size() - 1; i >= 0; --i) {
        if (matches(m_on.at(i)))
            return m_on.at(i).make ? m_on.at(i).make(request) : m_on.at(i).reply;
    }
    if (m_handler) {
        // A handler that returns nothing passes the request on to the fallback, so it can cover a
        // single action.
        if (auto r = m_handler(request))
            return *r;
    }
    return m_fallback;
}

QList<Request> HttpsDouble::received(const QString &key) const
{
    QList<Request> out;
    for (const Request &r : m_received)
        if (key.isEmpty() || r.key == key)
            out.append(r);
    return out;
}

int HttpsDouble::count(const QString &key) const { return int(received(key).size()); }

bool HttpsDouble::waitForRequests(const QString &key, int n, int timeoutMs) const
{
    // qWaitFor() processes events while it waits, which the server needs to receive anything in
    // this thread. The count covers all records since the last clearReceived() or reset(), so
    // requests that came earlier satisfy it at once.
    return QTest::qWaitFor([&] { return count(key) >= n; }, timeoutMs);
}

// In this base form inner is the body itself. The key stays empty when the body is not a JSON
// object with a text "action", and such a request is matched only by rules with an empty key.
void HttpsDouble::decode(Request &request) const
{
    try {
        request.json = json::parse(request.body);
    } catch (const std::exception &) {
        // A body that does not parse leaves json null, so the request is still recorded and
        // answered.
        request.json = Json();
    }
    request.inner = request.json;
    if (request.inner.is_object() && request.inner.contains("action") && request.inner.at("action").is_string())
        request.key = json::q(request.inner.at("action").get<std::string>());
}

} // namespace doubles
