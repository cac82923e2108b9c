#pragma once
// oSIP2's transaction state machines driven from the Qt event loop. oSIP calls back from inside its
// execute functions; those callbacks only record what happened, and the handlers run after oSIP has
// returned, so a handler may freely start new transactions or answer requests.
// WSS is a reliable transport: retransmission timers (A, E, G) are off and the wait timers (D, I, J, K) zero.

#include "sip/sip_message.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <unordered_map>
#include <vector>

namespace sip {

class TransactionLayer : public QObject {
    Q_OBJECT
public:
    enum class ClientEvent { Provisional, Final, Retransmitted2xx, Timeout, TransportError };
    enum class Input { Handled, Dropped, BadRequest };

    // resp is null for Timeout and TransportError; it is valid only during the call.
    using ResponseHandler = std::function<void(ClientEvent, const osip_message_t *resp)>;
    using SendFunction = std::function<bool(const QByteArray &)>;

    explicit TransactionLayer(SendFunction send, QObject *parent = nullptr);
    ~TransactionLayer() override;

    // Starts a client transaction (INVITE or non-INVITE; never ACK). Returns its id, 0 when oSIP refused it.
    int sendRequest(Message request, ResponseHandler handler);
    // Answers the server transaction id. False when it is gone.
    bool respond(int serverTransaction, Message response);
    // Outside any transaction: ACK for a 2xx, stateless answers.
    bool sendStateless(const osip_message_t *message);
    // A received frame: parsed, checked (a broken request that can still be answered gets 400), dispatched.
    Input receive(const QByteArray &raw);
    // The connection is gone: every client transaction ends with TransportError, server ones are dropped.
    void abortAll();
    bool isAlive(int id) const { return m_byId.contains(id); }
    int activeCount() const { return int(m_byId.size()); }

    // A new request opened server transaction tx (req valid during the call).
    std::function<void(int tx, const osip_message_t *req)> onRequest;
    // A message no transaction wanted: ACK for a 2xx, a 2xx retransmission after the INVITE transaction ended.
    std::function<void(const osip_message_t *msg)> onStray;
    // A server transaction ended before it was answered with a final response (oSIP timer or transport).
    std::function<void(int tx)> onServerGone;


private:
    struct Pending {
        enum Kind { Response, Request, Kill, TransportError } kind;
        osip_transaction_t *tr;
        ClientEvent event;
        Message msg;
    };
    struct ClientContext {
        ResponseHandler handler;
        bool finished = false;
    };

    static TransactionLayer *of(osip_transaction_t *tr);
    static int osipSend(osip_transaction_t *tr, osip_message_t *msg, char *host, int port, int socket);
    static void onMessage(int type, osip_transaction_t *tr, osip_message_t *msg);
    static void onKill(int type, osip_transaction_t *tr);
    static void onTransportError(int type, osip_transaction_t *tr, int error);

    void tuneForReliableTransport(osip_transaction_t *tr);
    void pump();
    void processPending();
    void release(osip_transaction_t *tr);
    void schedule();

    osip_t *m_osip = nullptr;
    SendFunction m_send;
    QTimer m_timer;
    std::deque<Pending> m_pending;
    std::unordered_map<osip_transaction_t *, ClientContext> m_clients;
    QHash<int, osip_transaction_t *> m_byId;
    std::vector<osip_transaction_t *> m_dead;
    bool m_pumping = false;
    bool m_again = false;
};

} // namespace sip
