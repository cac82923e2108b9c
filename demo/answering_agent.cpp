#include "answering_agent.h"

#include "gst_media_engine.h"
#include "gst_media_session.h"

#include "core/async.h"

#include <QDebug>

namespace demo {

namespace {

platform::GstMediaOptions agentMedia()
{
    platform::GstMediaOptions o;
    o.testSources = true;
    o.testToneHz = AnsweringAgent::kToneHz;
    o.playToDevice = false; // nobody listens at this end
    o.echoCancel = false;
    o.loopbackIceOnly = true;
    return o;
}

bool isOver(sip::CallStateKind kind) { return kind == sip::CallStateKind::ENDED || kind == sip::CallStateKind::FAILED; }

} // namespace

AnsweringAgent::AnsweringAgent()
    : m_engine(std::make_unique<platform::GstMediaEngine>(agentMedia())), m_ua(sip::createUserAgent(m_engine.get()))
{
    m_ua->addListener(this);
    m_ringing.setSingleShot(true);
    m_ringing.setInterval(kRing * kRingsBeforeAnswer);
    connect(&m_ringing, &QTimer::timeout, this, [this] { async::detached(answer(m_call), QStringLiteral("answering agent")); });
    m_hangup.setSingleShot(true);
    m_hangup.setInterval(kCallLength);
    connect(&m_hangup, &QTimer::timeout, this, [this] {
        if (m_call)
            m_call->hangup();
    });
}

AnsweringAgent::~AnsweringAgent()
{
    stop();
    m_ua->removeListener(this);
}

QCoro::Task<bool> AnsweringAgent::start(sip::UserAgentSettings settings)
{
    co_await m_ua->start(settings);
    co_return m_ua->isRegistered();
}

void AnsweringAgent::stop()
{
    m_ringing.stop();
    m_hangup.stop();
    if (m_call && !isOver(m_call->state()))
        m_call->hangup();
    m_ua->stop();
}

bool AnsweringAgent::isRegistered() const { return m_ua->isRegistered(); }

void AnsweringAgent::registrationStateChanged(const sip::RegistrationState &state)
{
    Q_EMIT registrationChanged(state.kind == sip::RegistrationStateKind::REGISTERED);
}

void AnsweringAgent::callStateChanged(sip::Call *call, const sip::CallState &state)
{
    if (isOver(state.kind)) {
        if (call == m_call) {
            m_ringing.stop();
            m_hangup.stop();
            m_call.clear();
        }
        return;
    }
    if (call->direction() != QLatin1String("INCOMING") || call == m_call)
        return;
    if (m_call) {
        call->hangup(sip::RejectCode::BusyHere);
        return;
    }
    m_call = call;
    m_ringing.start();
}

QCoro::Task<void> AnsweringAgent::answer(QPointer<sip::Call> call)
{
    if (!call)
        co_return;
    platform::MediaConstraints audio;
    audio.audio = true;
    audio.video = false;
    try {
        std::shared_ptr<platform::MediaStream> tone = co_await m_engine->getUserMedia(audio);
        if (!call || call != m_call)
            co_return;
        co_await call->answer(true, tone);
    } catch (const std::exception &e) {
        qWarning().noquote() << "answering agent: could not answer:" << e.what();
        if (call)
            call->hangup();
        co_return;
    }
    if (!call)
        co_return;
    ++m_answered;
    m_hangup.start();
    // The keypad's tones come back as the same tones.
    const std::vector<platform::gstmedia::Session *> sessions = m_engine->sessions();
    if (!sessions.empty()) {
        QPointer<sip::Call> echoTo = call;
        sessions.back()->onDtmfReceived = [this, echoTo](QChar tone) {
            m_tones.append(tone);
            if (echoTo)
                echoTo->sendDtmf(tone);
        };
    }
}

} // namespace demo
