/*
 * Simulates a SIP user agent and its calls without a network. Requests are recorded in public
 * fields, and the resulting events go out through the agent's emit functions, either by themselves
 * or when a test triggers them. A call's events pass through emitState(), which updates the call
 * and hands the event to the agent for its listeners. Handlers may remove listeners or delete
 * calls while an event is delivered, so delivery works on a copied list and guarded pointers.
 */
#include "fake_user_agent.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace sip {

FakeCall::FakeCall(FakeUserAgent *ua, bool incoming, const QString &id)
    : Call(ua)
    , m_ua(ua)
    , m_incoming(incoming)
    , m_id(id)
{
}

bool FakeCall::isEstablished() const
{
    return m_state == CallStateKind::ACCEPTED || m_state == CallStateKind::CONFIRMED;
}

void FakeCall::emitState(CallStateKind kind, const QString &originator, const QString &cause, bool audio, bool video,
                         platform::MediaStream *stream)
{
    // These kinds are events within a call and leave its state alone. A CONFIRMED call that
    // reports HOLD stays CONFIRMED, so isEstablished() still holds and unhold() can work.
    switch (kind) {
    case CallStateKind::STREAM:
    case CallStateKind::MUTED:
    case CallStateKind::UNMUTED:
    case CallStateKind::HOLD:
    case CallStateKind::UNHOLD:
    case CallStateKind::REFER:
        break;
    default:
        m_state = kind;
    }
    CallState s;
    s.kind = kind;
    s.originator = originator;
    s.cause = cause;
    s.audio = audio;
    s.video = video;
    s.stream = stream;
    m_ua->emitCallState(this, s);
}

QCoro::Task<void> FakeCall::answer(bool voiceOnly, std::shared_ptr<platform::MediaStream> stream)
{
    ++answers;
    answeredVoiceOnly = voiceOnly;
    if (failAnswer)
        throw SipError("scripted answer failure");
    // Reached only when the answer is not scripted to fail, so a failed answer leaves the local
    // stream as it was.
    local = stream;
    if (autoEvents)
        emitState(CallStateKind::ACCEPTED, QStringLiteral("local"));
    co_return;
}

void FakeCall::hangup(RejectCode rejectWith)
{
    hangups << rejectWith;
    // A finished call records the request but reports no second ending.
    if (!autoEvents || m_state == CallStateKind::ENDED || m_state == CallStateKind::FAILED)
        return;
    // Both checks are evaluated before emitState() changes the state. A CONFIRMED call therefore
    // gives ENDED with "Bye", and one still in PROGRESS gives FAILED with "Canceled".
    emitState(isEstablished() ? CallStateKind::ENDED : CallStateKind::FAILED, QStringLiteral("local"),
              isEstablished() ? QStringLiteral("Bye") : QStringLiteral("Canceled"));
}

bool FakeCall::hold()
{
    ++holds;
    if (!isEstablished() || onHold)
        return false;
    // Set before the event, so a listener that asks isOnHold() already sees the new value.
    onHold = true;
    if (autoEvents)
        emitState(CallStateKind::HOLD, QStringLiteral("local"));
    return true;
}

bool FakeCall::unhold()
{
    ++unholds;
    if (!isEstablished() || !onHold)
        return false;
    onHold = false;
    if (autoEvents)
        emitState(CallStateKind::UNHOLD, QStringLiteral("local"));
    return true;
}

bool FakeCall::sendDtmf(QChar tone)
{
    dtmf += tone;
    // The tone is recorded even when the result is false.
    return isEstablished();
}

void FakeCall::mute(bool audio, bool video)
{
    if (audio)
        muteLog << QStringLiteral("mute:audio");
    if (video)
        muteLog << QStringLiteral("mute:video");
    // One event carries both flags, while the log above gets a separate entry for audio and for
    // video.
    if (autoEvents)
        emitState(CallStateKind::MUTED, QStringLiteral("local"), {}, audio, video);
}

void FakeCall::unmute(bool audio, bool video)
{
    if (audio)
        muteLog << QStringLiteral("unmute:audio");
    if (video)
        muteLog << QStringLiteral("unmute:video");
    if (autoEvents)
        emitState(CallStateKind::UNMUTED, QStringLiteral("local"), {}, audio, video);
}

bool FakeCall::refer(const QString &target)
{
    referTargets << target;
    if (!isEstablished() || target.trimmed().isEmpty() || refuseRefer)
        return false;
    // With referAccepted off the request still returns true, but no REFER event follows.
    if (autoEvents && referAccepted)
        emitState(CallStateKind::REFER, QStringLiteral("local"));
    return true;
}

FakeUserAgent::FakeUserAgent(QObject *parent)
    : UserAgent(parent)
{
}

QCoro::Task<void> FakeUserAgent::start(UserAgentSettings settings)
{
    startedWith << settings;
    m_settings = settings;
    // A second start while running replaces the settings without another CONNECTED event.
    if (!m_started) {
        m_started = true;
        emitTransport(TransportState::CONNECTED);
    }
    co_return;
}

void FakeUserAgent::stop()
{
    ++stops;
    // Cleared before the events, so listeners that ask isStarted() get false.
    m_started = false;
    if (m_registered)
        emitRegistration(RegistrationStateKind::UNREGISTERED);
    emitTransport(TransportState::DISCONNECTED);
}

QCoro::Task<void> FakeUserAgent::shutdown(std::chrono::milliseconds bound)
{
    ++stops;
    ++shutdowns;
    shutdownBounds << bound;
    // A repeated call, or one on an agent that was not started, is counted and returns without
    // events.
    if (!m_started || m_shuttingDown)
        co_return;
    m_shuttingDown = true;
    if (m_registered)
        ++unregisterCount;
    // Hanging up notifies listeners, and the wait below returns to the event loop; the agent may
    // be destroyed in either.
    QPointer<FakeUserAgent> self(this);
    // A copy, because a listener may place or add calls while the loop runs.
    const QList<QPointer<FakeCall>> calls = m_calls;
    for (const QPointer<FakeCall> &c : calls)
        if (c && c->state() != CallStateKind::ENDED && c->state() != CallStateKind::FAILED)
            c->hangup();
    if (self && m_registered) {
        // With a bound of 200 ms, an answer time of 50 waits 50 ms, while -1 or 300 waits the full
        // 200.
        const bool answers = unregisterAnswerMs >= 0 && unregisterAnswerMs < bound.count();
        // Precise: a coarse timer may fire 5 % early, before the bound the caller is promised.
        QTimer wait;
        wait.setTimerType(Qt::PreciseTimer);
        wait.setSingleShot(true);
        wait.start(std::chrono::milliseconds(answers ? unregisterAnswerMs : bound.count()));
        co_await qCoro(&wait).waitForTimeout();
        if (!self)
            co_return;
    }
    m_shuttingDown = false;
    m_started = false;
    // Checked again because a stop() during the wait may already have reported UNREGISTERED.
    if (m_registered)
        emitRegistration(RegistrationStateKind::UNREGISTERED);
    emitTransport(TransportState::DISCONNECTED);
}

void FakeUserAgent::register_()
{
    ++registerCount;
    if (registerSucceeds) {
        QPointer<FakeUserAgent> self(this);
        // The zero timer delivers the event after register_() has returned, not from inside it.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->emitRegistration(RegistrationStateKind::REGISTERED);
        });
    }
}

void FakeUserAgent::unregister()
{
    ++unregisterCount;
    if (registerSucceeds && m_registered) {
        QPointer<FakeUserAgent> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->emitRegistration(RegistrationStateKind::UNREGISTERED);
        });
    }
}

void FakeUserAgent::addListener(Listener *listener)
{
    // Dropping duplicates keeps a listener added twice from getting each event twice.
    if (listener && !m_listeners.contains(listener))
        m_listeners << listener;
}

void FakeUserAgent::removeListener(Listener *listener) { m_listeners.removeAll(listener); }

QCoro::Task<Call *> FakeUserAgent::call(QString target, bool voiceOnly, std::shared_ptr<platform::MediaStream> stream)
{
    if (failCalls)
        throw SipError("scripted call failure");
    // Incoming and outgoing calls share the counter: after fake-out-1, a generated incoming id is
    // fake-in-2.
    auto *c = new FakeCall(this, false, QStringLiteral("fake-out-%1").arg(m_nextId++));
    c->remoteUser = target;
    c->local = stream;
    // Listed before the first event, so a listener that asks calls() finds it.
    m_calls << c;
    placed << PlacedCall{target, voiceOnly, stream, c};
    if (emitCallInitiation) {
        // A listener may delete the call on CALL_INITIATION, and CONNECTING is then skipped.
        QPointer<FakeCall> guard(c);
        c->emitState(CallStateKind::CALL_INITIATION, QStringLiteral("local"));
        if (guard)
            c->emitState(CallStateKind::CONNECTING, QStringLiteral("local"));
    }
    co_return c;
}

QList<Call *> FakeUserAgent::calls() const
{
    QList<Call *> out;
    // Finished calls stay in m_calls and are filtered out here; deleted ones read as null.
    for (const QPointer<FakeCall> &c : m_calls)
        if (c && c->state() != CallStateKind::ENDED && c->state() != CallStateKind::FAILED)
            out << c.data();
    return out;
}

void FakeUserAgent::emitRegistration(RegistrationStateKind kind, RegistrationFailure failure, int code)
{
    // Updated before delivery, so isRegistered() agrees with the event inside a handler.
    m_registered = kind == RegistrationStateKind::REGISTERED;
    RegistrationState s;
    s.kind = kind;
    s.failure = failure;
    s.statusCode = code;
    s.expires = m_registered ? m_settings.registerExpires : 0;
    const auto listeners = m_listeners;
    // The contains() check skips a listener that an earlier handler removed and may have
    // destroyed. One added during delivery first hears the next event.
    for (Listener *l : listeners)
        if (m_listeners.contains(l))
            l->registrationStateChanged(s);
}

void FakeUserAgent::emitTransport(TransportState state)
{
    m_transport = state;
    const auto listeners = m_listeners;
    for (Listener *l : listeners)
        if (m_listeners.contains(l))
            l->transportStateChanged(state);
}

void FakeUserAgent::emitMessage(const IncomingMessage &message)
{
    const auto listeners = m_listeners;
    for (Listener *l : listeners)
        if (m_listeners.contains(l))
            l->onNewMessage(message);
}

void FakeUserAgent::emitCallState(Call *call, const CallState &state)
{
    QPointer<Call> guard(call);
    const auto listeners = m_listeners;
    for (Listener *l : listeners) {
        // Stops delivery once a handler has deleted the call, since the remaining listeners would
        // get a dangling pointer.
        if (!guard)
            return;
        if (m_listeners.contains(l))
            l->callStateChanged(call, state);
    }
}

// Adds the call silently in state NONE; the test announces it with emitState(). A given callId is
// used as is and does not advance the counter.
FakeCall *FakeUserAgent::addIncomingCall(const QString &remoteUser, const QString &remoteName, bool video, const QString &callId)
{
    auto *c = new FakeCall(this, true, callId.isEmpty() ? QStringLiteral("fake-in-%1").arg(m_nextId++) : callId);
    c->remoteUser = remoteUser;
    c->remoteName = remoteName;
    c->remoteVideo = video;
    m_calls << c;
    return c;
}

} // namespace sip
