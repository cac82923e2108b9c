/*
 * Agent joins a user agent and its fake media engine to a Recorder and a WireLog inside its
 * constructor, so both logs are in place before a test starts the agent. A test then starts it
 * with kamailioSettings(), which derives every credential from one user number, and polls the
 * Recorder until an expected state turns up. Recorder and WireLog only append, so a state that has
 * already passed can still be found, in its order.
 */
#pragma once
// Shared bits of the user agent's tests: an event recorder, settings for the Kamailio fixture's users,
// and a wire log taken from the agent's own tap.

#include "kamailio_fixture.h"
#include "fake_media.h"
#include "sip/sip_impl.h"
#include "sip/user_agent.h"

#include <QFile>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QStringList>
#include <QTest>

#include <memory>

namespace QTest {
// QTest frees the returned text with delete[], so it has to be a qstrdup copy and not a pointer
// into the temporary.
template<> inline char *toString(const sip::CallStateKind &k) { return qstrdup(qPrintable(sip::toText(k))); }
template<> inline char *toString(const sip::RegistrationStateKind &k) { return qstrdup(qPrintable(sip::toText(k))); }
template<> inline char *toString(const sip::TransportState &k) { return qstrdup(qPrintable(sip::toText(k))); }
// Shown as the enumerator's integer when a comparison fails.
template<> inline char *toString(const sip::RegistrationFailure &k) { return qstrdup(QByteArray::number(int(k)).constData()); }
} // namespace QTest

namespace siptest {

class Recorder : public sip::Listener {
public:
    struct CallEvent {
        // Turns null when the call is destroyed; callId is stored beside it so that the event can
        // still be matched afterwards.
        QPointer<sip::Call> call;
        QString callId;
        sip::CallState state;
    };
    void callStateChanged(sip::Call *call, const sip::CallState &s) override
    {
        events << CallEvent{call, call->id(), s};
        // A new call takes over at its CALL_INITIATION. Later events of an older call don't take
        // it back, unless the pointer is null because the call it held was destroyed.
        if (!lastCall || s.kind == sip::CallStateKind::CALL_INITIATION)
            lastCall = call;
    }
    void registrationStateChanged(const sip::RegistrationState &s) override { registrations << s; }
    void transportStateChanged(sip::TransportState s) override { transport << s; }
    void onNewMessage(const sip::IncomingMessage &m) override { messages << m; }

    // "PROGRESS", "STREAM:local"... of one call, in order.
    QStringList names(const QString &callId) const
    {
        QStringList out;
        for (const CallEvent &e : events) {
            if (e.callId != callId)
                continue;
            QString n = sip::toText(e.state.kind);
            // These kinds can come from either side, so the originator is part of the name: HOLD
            // from "local" gives "HOLD:local". An ENDED stays plain, and its originator is read
            // through last().
            if (e.state.kind == sip::CallStateKind::STREAM || e.state.kind == sip::CallStateKind::HOLD ||
                e.state.kind == sip::CallStateKind::UNHOLD)
                n += QLatin1Char(':') + e.state.originator;
            out << n;
        }
        return out;
    }
    bool has(const QString &callId, sip::CallStateKind k) const
    {
        for (const CallEvent &e : events)
            if (e.callId == callId && e.state.kind == k)
                return true;
        return false;
    }
    // The newest match, or null if there is none. It points into events, so use it before the
    // event loop can append more.
    const sip::CallState *last(const QString &callId, sip::CallStateKind k) const
    {
        const sip::CallState *found = nullptr;
        for (const CallEvent &e : events)
            if (e.callId == callId && e.state.kind == k)
                found = &e.state;
        return found;
    }
    int count(sip::RegistrationStateKind k) const
    {
        int n = 0;
        for (const auto &r : registrations)
            n += r.kind == k;
        return n;
    }
    // Looks at the newest event alone: a REGISTERED followed by UNREGISTERED gives false, while
    // count() still includes it.
    bool registered() const { return !registrations.isEmpty() && registrations.last().kind == sip::RegistrationStateKind::REGISTERED; }

    QList<CallEvent> events;
    QList<sip::RegistrationState> registrations;
    QList<sip::TransportState> transport;
    QList<sip::IncomingMessage> messages;
    QPointer<sip::Call> lastCall;
};

// Frames an agent sent and received, first lines and whole text.
struct WireLog {
    struct Frame {
        bool outgoing;
        QByteArray text;
    };
    QList<Frame> frames;
    void attach(sip::UserAgent *ua)
    {
        // wireTap belongs to the concrete class, not to the interface. The lambda holds this log's
        // address, so the log must stay where it is while the tap is set.
        auto *impl = dynamic_cast<sip::SipUserAgent *>(ua);
        QVERIFY(impl);
        impl->wireTap = [this](const QByteArray &t, bool out) { frames << Frame{out, t}; };
    }
    QList<QByteArray> sent(const QByteArray &startsWith) const
    {
        QList<QByteArray> out;
        for (const Frame &f : frames)
            if (f.outgoing && f.text.startsWith(startsWith))
                out << f.text;
        return out;
    }
};

// An unreadable file gives an empty list, with which the server's certificate is not accepted.
inline QList<QSslCertificate> readCertificates(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate::fromData(f.readAll(), QSsl::Pem);
}

using testenv::kamailioRunDir;
using testenv::kamailioWssPort;

inline sip::UserAgentSettings kamailioSettings(int user, int port = kamailioWssPort(), const QString &runDir = kamailioRunDir())
{
    sip::UserAgentSettings s;
    s.webSocketUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(port));
    s.extraHeaders = {{QStringLiteral("Origin"), QStringLiteral("https://127.0.0.1")},
                      {QStringLiteral("Host"), QStringLiteral("127.0.0.1:%1").arg(port)}};
    s.caCertificates = readCertificates(runDir + QStringLiteral("/tls/ca.pem"));
    s.uri = QStringLiteral("%1@test.local").arg(user);
    s.authorizationUser = QString::number(user);
    s.password = QStringLiteral("secret%1").arg(user);
    s.displayName = QStringLiteral("User %1").arg(user);
    s.iceServers = {QStringLiteral("stun:127.0.0.1:19302")};
    s.reconnectBaseMs = 200;
    s.reconnectMaxMs = 2000;
    return s;
}

struct Agent {
    // Declared before ua, which is built on its address and, by reverse destruction order, goes
    // first.
    sipdouble::FakeMediaEngine media;
    std::unique_ptr<sip::UserAgent> ua = sip::createUserAgent(&media);
    Recorder rec;
    WireLog wire;
    Agent() { ua->addListener(&rec); wire.attach(ua.get()); }
    // rec is destroyed before ua, so it has to be taken off the listener list here.
    ~Agent() { ua->removeListener(&rec); }
    sip::SipUserAgent *impl() const { return static_cast<sip::SipUserAgent *>(ua.get()); }
};

} // namespace siptest
