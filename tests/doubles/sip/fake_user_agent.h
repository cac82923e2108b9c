#pragma once
// A stand-in for sip::UserAgent: records what it was asked and emits the events a test scripts.
//   sip::FakeUserAgent ua;  ua.addListener(&account);
//   co_await ua.start(settings);          ua.startedWith == {settings}
//   ua.emitRegistration(sip::RegistrationStateKind::REGISTERED);
//   sip::FakeCall *c = ua.addIncomingCall("1002", "Bob");  c->emitState(sip::CallStateKind::PROGRESS);

#include "sip/user_agent.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace sip {

class FakeUserAgent;

class FakeCall : public Call {
    Q_OBJECT
public:
    FakeCall(FakeUserAgent *ua, bool incoming, const QString &id);

    QString id() const override { return m_id; }
    QString direction() const override { return m_incoming ? QStringLiteral("INCOMING") : QStringLiteral("OUTGOING"); }
    CallStateKind state() const override { return m_state; }
    QString remoteIdentity() const override { return remoteUser; }
    QString remoteDisplayName() const override { return remoteName; }
    QString localIdentity() const override { return localUser; }
    bool remoteHasVideo() const override { return remoteVideo; }
    bool isEstablished() const override;
    bool isOnHold() const override { return onHold; }
    bool isRemoteHold() const override { return remoteHold; }
    QCoro::Task<void> answer(bool voiceOnly, std::shared_ptr<platform::MediaStream> stream) override;
    void hangup(RejectCode rejectWith = RejectCode::BusyHere) override;
    bool hold() override;
    bool unhold() override;
    bool sendDtmf(QChar tone) override;
    void mute(bool audio, bool video) override;
    void unmute(bool audio, bool video) override;
    bool refer(const QString &target) override;
    platform::MediaStream *localStream() const override { return local.get(); }
    platform::MediaStream *remoteStream() const override { return remote.get(); }
    QString mediaFailure() const override { return m_mediaFailure; }

    // The call's media fails the way a real session reports it (once).
    void failMedia(const QString &why)
    {
        if (!m_mediaFailure.isEmpty())
            return;
        m_mediaFailure = why;
        Q_EMIT mediaFailed(why);
    }

    // Emits a state event to the agent's listeners (and makes it the call's state where it is one).
    void emitState(CallStateKind kind, const QString &originator = QStringLiteral("remote"), const QString &cause = {},
                   bool audio = false, bool video = false, platform::MediaStream *stream = nullptr);

    // Scripted properties
    QString remoteUser, remoteName, localUser;
    bool remoteVideo = false;
    bool onHold = false, remoteHold = false;
    std::shared_ptr<platform::MediaStream> local;
    std::shared_ptr<platform::MediaStream> remote;
    // What the call was asked
    int answers = 0;
    bool answeredVoiceOnly = false;
    QList<RejectCode> hangups;
    int holds = 0, unholds = 0;
    QString dtmf;
    QStringList referTargets;
    QStringList muteLog; // "mute:audio", "unmute:video"...
    // Behaviour switches
    bool autoEvents = true;      // hangup/hold/... emit the usual events themselves
    bool failAnswer = false;     // answer() throws SipError
    bool referAccepted = true;
    bool refuseRefer = false;    // refer() answers false, as the real agent does while a transfer is under way

private:
    FakeUserAgent *m_ua;
    bool m_incoming;
    QString m_id;
    CallStateKind m_state = CallStateKind::NONE;
    QString m_mediaFailure;
};

class FakeUserAgent : public UserAgent {
    Q_OBJECT
public:
    explicit FakeUserAgent(QObject *parent = nullptr);

    QCoro::Task<void> start(UserAgentSettings settings) override;
    void stop() override;
    // Like the real agent: isStarted() is false at once; a registered agent reports UNREGISTERED only when
    // its registrar would have answered (unregisterAnswerMs later), or at the bound when it never answers.
    QCoro::Task<void> shutdown(std::chrono::milliseconds bound) override;
    bool isStarted() const override { return m_started && !m_shuttingDown; }
    void register_() override;
    void unregister() override;
    bool isRegistered() const override { return m_registered; }
    void addListener(Listener *listener) override;
    void removeListener(Listener *listener) override;
    QCoro::Task<Call *> call(QString target, bool voiceOnly, std::shared_ptr<platform::MediaStream> stream) override;
    QString contact() const override { return contactUri; }
    TransportState transportState() const override { return m_transport; }
    UserAgentSettings settings() const override { return m_settings; }
    QList<Call *> calls() const override;

    // Scripted events
    void emitRegistration(RegistrationStateKind kind, RegistrationFailure failure = RegistrationFailure::None, int code = 0);
    void emitTransport(TransportState state);
    void emitMessage(const IncomingMessage &message);
    void emitCallState(Call *call, const CallState &state);
    FakeCall *addIncomingCall(const QString &remoteUser, const QString &remoteName = {}, bool video = false,
                              const QString &callId = {});

    struct PlacedCall {
        QString target;
        bool voiceOnly;
        std::shared_ptr<platform::MediaStream> stream;
        QPointer<FakeCall> call;
    };

    // What the agent was asked
    QList<UserAgentSettings> startedWith;
    int stops = 0;     // stop() and shutdown() calls
    int shutdowns = 0; // shutdown() calls
    QList<std::chrono::milliseconds> shutdownBounds;
    int registerCount = 0;
    int unregisterCount = 0;
    QList<PlacedCall> placed;
    // Behaviour switches
    QString contactUri = QStringLiteral("sip:fake1234@fakehost.invalid;transport=ws");
    bool registerSucceeds = false; // register_() answers REGISTERED by itself (one turn later)
    bool failCalls = false;        // call() throws SipError
    bool emitCallInitiation = true; // call() reports CALL_INITIATION and CONNECTING like the real agent
    int unregisterAnswerMs = 0;     // shutdown(): when the registrar answers the de-REGISTER; < 0: never

private:
    friend class FakeCall;
    QList<Listener *> m_listeners;
    QList<QPointer<FakeCall>> m_calls;
    UserAgentSettings m_settings;
    bool m_started = false;
    bool m_registered = false;
    bool m_shuttingDown = false;
    TransportState m_transport = TransportState::NONE;
    int m_nextId = 1;
};

} // namespace sip
