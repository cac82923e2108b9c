/*
 * Runs oSIP's SIP state machines and turns their C callbacks into calls to handlers. Outgoing
 * requests, answers and parsed frames become oSIP events, and pump() then runs timers and state
 * machines until nothing is left to do. The static callbacks only append to m_pending;
 * processPending() drains that queue once the execute functions have returned, so handlers never
 * run inside oSIP. m_byId decides whether a transaction is still live, m_clients marks the client
 * ones, and m_dead holds released ones until they can be freed. After each pump a single-shot
 * timer is set for oSIP's next deadline.
 */
#include "sip/transactions.h"

#include <QLoggingCategory>

#include <climits>

Q_LOGGING_CATEGORY(lcSipTx, "corvane.sip.transaction", QtInfoMsg)

namespace sip {

// The application context is what lets the static callbacks find this object again through of().
// Callbacks are set for every type oSIP defines, so the choice of which ones matter is made in
// onMessage() and not here.
TransactionLayer::TransactionLayer(SendFunction send, QObject *parent)
    : QObject(parent)
    , m_send(std::move(send))
{
    ensureOsipParser();
    osip_init(&m_osip);
    osip_set_application_context(m_osip, this);
    osip_set_cb_send_message(m_osip, &TransactionLayer::osipSend);
    for (int t = 0; t < OSIP_MESSAGE_CALLBACK_COUNT; ++t)
        osip_set_message_callback(m_osip, t, &TransactionLayer::onMessage);
    for (int t = 0; t < OSIP_KILL_CALLBACK_COUNT; ++t)
        osip_set_kill_transaction_callback(m_osip, t, &TransactionLayer::onKill);
    for (int t = 0; t < OSIP_TRANSPORT_ERROR_CALLBACK_COUNT; ++t)
        osip_set_transport_error_callback(m_osip, t, &TransactionLayer::onTransportError);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TransactionLayer::pump);
}

TransactionLayer::~TransactionLayer()
{
    // No handler is told about transactions that end here. Live ones are in m_byId and released
    // ones in m_dead, never in both, so each is freed once. osip_release() comes last because the
    // transactions still point to m_osip.
    m_pending.clear();
    const auto all = m_byId.values();
    for (osip_transaction_t *tr : all) {
        osip_remove_transaction(m_osip, tr);
        osip_transaction_free(tr);
    }
    for (osip_transaction_t *tr : m_dead)
        osip_transaction_free(tr);
    m_byId.clear();
    m_clients.clear();
    m_dead.clear();
    osip_release(m_osip);
}

TransactionLayer *TransactionLayer::of(osip_transaction_t *tr)
{
    return tr && tr->config ? static_cast<TransactionLayer *>(osip_get_application_context(static_cast<osip_t *>(tr->config)))
                            : nullptr;
}

int TransactionLayer::osipSend(osip_transaction_t *tr, osip_message_t *msg, char *, int, int)
{
    TransactionLayer *self = of(tr);
    if (!self || !msg)
        return -1;
    // A negative result makes oSIP raise its transport error callback and then kill the
    // transaction. The client therefore gets TransportError first, and the Kill behind it in the
    // queue only releases the transaction.
    const QByteArray text = serialize(msg);
    if (text.isEmpty() || !self->m_send(text))
        return -1;
    return 0;
}

void TransactionLayer::onMessage(int type, osip_transaction_t *tr, osip_message_t *msg)
{
    TransactionLayer *self = of(tr);
    if (!self)
        return;
    auto push = [&](Pending::Kind kind, ClientEvent ev) {
        // The message belongs to oSIP and may be gone by the time the queue is drained, so the
        // entry keeps its own clone.
        self->m_pending.push_back(Pending{kind, tr, ev, cloneMessage(msg)});
    };
    switch (type) {
    case OSIP_ICT_STATUS_1XX_RECEIVED:
    case OSIP_NICT_STATUS_1XX_RECEIVED:
        push(Pending::Response, ClientEvent::Provisional);
        break;
    case OSIP_ICT_STATUS_2XX_RECEIVED:
    case OSIP_ICT_STATUS_3XX_RECEIVED:
    case OSIP_ICT_STATUS_4XX_RECEIVED:
    case OSIP_ICT_STATUS_5XX_RECEIVED:
    case OSIP_ICT_STATUS_6XX_RECEIVED:
    case OSIP_NICT_STATUS_2XX_RECEIVED:
    case OSIP_NICT_STATUS_3XX_RECEIVED:
    case OSIP_NICT_STATUS_4XX_RECEIVED:
    case OSIP_NICT_STATUS_5XX_RECEIVED:
    case OSIP_NICT_STATUS_6XX_RECEIVED:
        push(Pending::Response, ClientEvent::Final);
        break;
    // Kept apart from Final because the client is already finished by then; processPending() lets
    // this event through all the same.
    case OSIP_ICT_STATUS_2XX_RECEIVED_AGAIN:
        push(Pending::Response, ClientEvent::Retransmitted2xx);
        break;
    case OSIP_ICT_STATUS_TIMEOUT:
    case OSIP_NICT_STATUS_TIMEOUT:
        self->m_pending.push_back(Pending{Pending::Response, tr, ClientEvent::Timeout, {}});
        break;
    case OSIP_IST_INVITE_RECEIVED:
    case OSIP_NIST_REGISTER_RECEIVED:
    case OSIP_NIST_BYE_RECEIVED:
    case OSIP_NIST_OPTIONS_RECEIVED:
    case OSIP_NIST_INFO_RECEIVED:
    case OSIP_NIST_CANCEL_RECEIVED:
    case OSIP_NIST_NOTIFY_RECEIVED:
    case OSIP_NIST_SUBSCRIBE_RECEIVED:
    case OSIP_NIST_UNKNOWN_REQUEST_RECEIVED:
        // The event value is a filler: processPending() does not read it for requests, nor for
        // kills.
        push(Pending::Request, ClientEvent::Final);
        break;
    default:
        break; // sent / retransmitted notices, ACKs absorbed by the server transaction
    }
}

void TransactionLayer::onKill(int, osip_transaction_t *tr)
{
    // The transaction is only queued here, as oSIP is still using it while this callback runs.
    if (TransactionLayer *self = of(tr))
        self->m_pending.push_back(Pending{Pending::Kill, tr, ClientEvent::Final, {}});
}

void TransactionLayer::onTransportError(int, osip_transaction_t *tr, int)
{
    if (TransactionLayer *self = of(tr))
        self->m_pending.push_back(Pending{Pending::TransportError, tr, ClientEvent::TransportError, {}});
}

// Must run before the new transaction handles its first event, since the state machine works from
// these lengths. A transaction has just the context of its own type, hence the null checks.
void TransactionLayer::tuneForReliableTransport(osip_transaction_t *tr)
{
    // oSIP only knows UDP/TCP/TLS/SCTP by name and takes "WSS" for an unreliable transport.
    if (tr->ict_context) {
        tr->ict_context->timer_a_length = -1;
        // A wait of zero lets a completed transaction be killed at the next timer pass, so it
        // leaves m_byId without lingering.
        tr->ict_context->timer_d_length = 0;
    }
    if (tr->nict_context) {
        tr->nict_context->timer_e_length = -1;
        tr->nict_context->timer_k_length = 0;
    }
    if (tr->ist_context) {
        tr->ist_context->timer_g_length = -1;
        tr->ist_context->timer_i_length = 0;
    }
    if (tr->nist_context)
        tr->nist_context->timer_j_length = 0;
}

int TransactionLayer::sendRequest(Message request, ResponseHandler handler)
{
    if (!request || !MSG_IS_REQUEST(request.get()) || MSG_IS_ACK(request.get()))
        return 0;
    osip_transaction_t *tr = nullptr;
    const osip_fsm_type_t type = MSG_IS_INVITE(request.get()) ? ICT : NICT;
    // The request is only borrowed here. Ownership passes to oSIP with the release() below, so on
    // failure it is still freed with the parameter.
    if (osip_transaction_init(&tr, type, m_osip, request.get()) != OSIP_SUCCESS || !tr)
        return 0;
    tuneForReliableTransport(tr);
    // Both maps must be filled before pump(): it can deliver a failed send at once, and
    // processPending() skips transactions that m_byId does not know. The handler may thus run
    // before sendRequest() returns.
    m_clients[tr] = ClientContext{std::move(handler), false};
    m_byId.insert(tr->transactionid, tr);
    // Copied because pump() may free tr before the return.
    const int id = tr->transactionid;
    osip_transaction_add_event(tr, osip_new_outgoing_sipmessage(request.release()));
    pump();
    return id;
}

bool TransactionLayer::respond(int id, Message response)
{
    osip_transaction_t *tr = m_byId.value(id);
    // Client ids share m_byId with server ids, so they are refused here. True means the response
    // was queued; a failed send shows up later as a transport error.
    if (!tr || !response || m_clients.count(tr))
        return false;
    osip_transaction_add_event(tr, osip_new_outgoing_sipmessage(response.release()));
    pump();
    return true;
}

bool TransactionLayer::sendStateless(const osip_message_t *message)
{
    const QByteArray text = serialize(message);
    return !text.isEmpty() && m_send(text);
}

TransactionLayer::Input TransactionLayer::receive(const QByteArray &raw)
{
    ensureOsipParser();
    if (raw.trimmed().isEmpty())
        return Input::Dropped; // keep-alive CRLFs
    osip_event_t *evt = osip_parse(raw.constData(), size_t(raw.size()));
    if (!evt)
        return Input::Dropped;
    if (!evt->sip) {
        osip_event_free(evt);
        return Input::Dropped;
    }
    const QString problem = validate(evt->sip);
    if (!problem.isEmpty()) {
        Input result = Input::Dropped;
        osip_message_t *m = evt->sip;
        // A 400 needs a method and a Via to answer to, and an ACK is never answered. Anything else
        // that fails validation is dropped without a reply.
        const bool answerable = MSG_IS_REQUEST(m) && !MSG_IS_ACK(m) && osip_list_size(&m->vias) > 0 && m->sip_method;
        if (answerable) {
            Message resp = makeResponse(m, 400, randomToken(4), "Bad Request");
            if (resp) {
                setHeader(resp.get(), "Warning", "399 corvane \"" + problem.toUtf8() + '"');
                sendStateless(resp.get());
                result = Input::BadRequest;
            }
        }
        qCDebug(lcSipTx) << "dropping a broken message:" << problem;
        osip_event_free(evt);
        return result;
    }
    if (MSG_IS_REQUEST(evt->sip) && !MSG_IS_ACK(evt->sip)) {
        // On success oSIP owns evt, as with a retransmitted request that joins its existing
        // transaction. Otherwise evt is still ours and opens a new server transaction, or is freed
        // if none can be created.
        if (osip_find_transaction_and_add_event(m_osip, evt) != OSIP_SUCCESS) {
            osip_transaction_t *tr = osip_create_transaction(m_osip, evt);
            if (!tr) {
                osip_event_free(evt);
                return Input::Dropped;
            }
            tuneForReliableTransport(tr);
            // Without this entry processPending() would discard the new request before onRequest
            // saw it.
            m_byId.insert(tr->transactionid, tr);
            osip_transaction_add_event(tr, evt);
        }
    } else if (osip_find_transaction_and_add_event(m_osip, evt) != OSIP_SUCCESS) {
        // The message is taken out and the pointer cleared because osip_event_free() also frees
        // the message it holds. It then lives until onStray has returned.
        Message owned(evt->sip);
        evt->sip = nullptr;
        osip_event_free(evt);
        if (onStray)
            onStray(owned.get());
        pump();
        return Input::Handled;
    }
    pump();
    return Input::Handled;
}

void TransactionLayer::pump()
{
    // A handler that sends or answers comes back here while the outer loop is running. It only
    // asks for another round, so the execute functions are never nested.
    if (m_pumping) {
        m_again = true;
        return;
    }
    m_pumping = true;
    int rounds = 0;
    do {
        m_again = false;
        // Timers go first because they queue events that the execute calls below consume in the
        // same round. If a send fails in round one, its TransportError and Kill are handled in
        // that round; round two finds the queue empty and the loop ends. The limit of 1000 rounds
        // keeps handlers that always create new work from blocking the event loop.
        osip_timers_ict_execute(m_osip);
        osip_timers_ist_execute(m_osip);
        osip_timers_nict_execute(m_osip);
        osip_timers_nist_execute(m_osip);
        osip_ict_execute(m_osip);
        osip_ist_execute(m_osip);
        osip_nict_execute(m_osip);
        osip_nist_execute(m_osip);
        if (!m_pending.empty()) {
            processPending();
            m_again = true;
        }
    } while (m_again && ++rounds < 1000);
    m_pumping = false;
    // Freed only after the loop, because queued entries behind a Kill still read the transaction's
    // id through their pointer.
    for (osip_transaction_t *tr : m_dead)
        osip_transaction_free(tr);
    m_dead.clear();
    schedule();
}

void TransactionLayer::processPending()
{
    while (!m_pending.empty()) {
        Pending p = std::move(m_pending.front());
        m_pending.pop_front();
        // The pointer is compared as well as the id, so an entry counts only while that very
        // transaction is registered.
        if (!m_byId.contains(p.tr ? p.tr->transactionid : -1) || m_byId.value(p.tr->transactionid) != p.tr)
            continue; // already released
        auto client = m_clients.find(p.tr);
        switch (p.kind) {
        case Pending::Response:
            if (client != m_clients.end() && !client->second.finished) {
                ClientContext &ctx = client->second;
                // Marks the single final outcome of a client. After a 180 it stays false; a 200
                // sets it, so a later Kill does not add a Timeout.
                if (p.event == ClientEvent::Final || p.event == ClientEvent::Timeout)
                    ctx.finished = true;
                ResponseHandler h = ctx.handler; // the handler may release this transaction
                if (h)
                    h(p.event, p.msg.get());
            } else if (client != m_clients.end() && p.event == ClientEvent::Retransmitted2xx) {
                // The one event a finished client still receives.
                ResponseHandler h = client->second.handler;
                if (h)
                    h(p.event, p.msg.get());
            }
            break;
        case Pending::Request:
            if (client == m_clients.end() && onRequest)
                onRequest(p.tr->transactionid, p.msg.get());
            break;
        case Pending::TransportError:
            if (client != m_clients.end() && !client->second.finished) {
                client->second.finished = true;
                ResponseHandler h = client->second.handler;
                if (h)
                    h(ClientEvent::TransportError, nullptr);
            }
            break;
        case Pending::Kill:
            // A client killed without any outcome is told Timeout, so its handler is not left
            // waiting. Release follows the callbacks, so isAlive() still holds during them.
            if (client != m_clients.end() && !client->second.finished) {
                client->second.finished = true;
                ResponseHandler h = client->second.handler;
                if (h)
                    h(ClientEvent::Timeout, nullptr);
            } else if (client == m_clients.end() && onServerGone) {
                onServerGone(p.tr->transactionid);
            }
            release(p.tr);
            break;
        }
    }
}

void TransactionLayer::release(osip_transaction_t *tr)
{
    if (!m_byId.contains(tr->transactionid))
        return;
    m_byId.remove(tr->transactionid);
    m_clients.erase(tr);
    // Takes the transaction out of oSIP's lists so the execute functions no longer visit it. The
    // memory stays until m_dead is emptied.
    osip_remove_transaction(m_osip, tr);
    m_dead.push_back(tr);
}

void TransactionLayer::abortAll()
{
    // Transactions cannot be freed under a running pump, so the abort is put off to a later turn
    // of the event loop.
    if (m_pumping) {
        QTimer::singleShot(0, this, &TransactionLayer::abortAll);
        return;
    }
    m_pending.clear();
    const auto all = m_byId.values();
    // Handlers and server ids are collected first and called once everything is released. A
    // request started from a handler then enters empty tables and is not aborted with the old
    // ones. Two unfinished clients and one server transaction give two TransportError calls, then
    // one onServerGone.
    std::vector<ResponseHandler> handlers;
    std::vector<int> servers;
    for (osip_transaction_t *tr : all) {
        auto c = m_clients.find(tr);
        if (c != m_clients.end()) {
            if (!c->second.finished && c->second.handler)
                handlers.push_back(c->second.handler);
        } else {
            servers.push_back(tr->transactionid);
        }
        release(tr);
    }
    for (osip_transaction_t *tr : m_dead)
        osip_transaction_free(tr);
    m_dead.clear();
    for (auto &h : handlers)
        h(ClientEvent::TransportError, nullptr);
    if (onServerGone)
        for (int id : servers)
            onServerGone(id);
    schedule();
}

void TransactionLayer::schedule()
{
    if (m_byId.isEmpty()) {
        m_timer.stop();
        return;
    }
    struct timeval tv = {0, 0};
    osip_timers_gettimeout(m_osip, &tv);
    // The division rounds down, so 1 ms is added to avoid waking before the deadline: 20400 µs
    // gives 20, then 21 ms. Zero stays zero and fires on the next turn. The cap of 60000 keeps the
    // value within int; a longer wait is simply computed again at the next pump.
    qint64 ms = qint64(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
    ms = qBound<qint64>(qint64(0), ms, qint64(60000));
    m_timer.start(int(ms) + (ms > 0 ? 1 : 0));
}

} // namespace sip
