/*
 * Plays the far end of a phone call in-process: a SIP user agent on a media engine of its own,
 * driven by call state callbacks and three single-shot timers. An incoming call becomes m_call and
 * starts m_ringing; when that fires, Echo mode runs answer(), while CallBack mode declines and
 * lets m_callBack lead to placeCallBack(). Both routes meet in established(), which starts the
 * hang-up timer and, for Echo, wires the received sound and keypad tones back to the caller.
 * m_call marks the agent as busy until callStateChanged() sees that call end.
 */
#include "answering_agent.h"

#include "gst_media_engine.h"
#include "gst_media_session.h"

#include "core/async.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace demo {

namespace {

constexpr int kRate = 48000;

platform::GstMediaOptions agentMedia(const std::shared_ptr<platform::TestAudioFeed> &feed)
{
    platform::GstMediaOptions o;
    o.testSources = true;
    o.testToneHz = AnsweringAgent::kToneHz;
    o.testAudioFeed = feed; // the echo plays what was heard instead of the tone
    o.playToDevice = false; // nobody listens at this end
    o.echoCancel = false;
    o.loopbackIceOnly = true;
    return o;
}

bool isOver(sip::CallStateKind kind) { return kind == sip::CallStateKind::ENDED || kind == sip::CallStateKind::FAILED; }

// The two frequencies of a keypad key (low row, high column); {0, 0} for anything else.
std::pair<double, double> keyFrequencies(QChar key)
{
    // The keys stand row by row, four to a row, so index / 4 is the row and index % 4 the column:
    // '5' is at index 5, row 1 and column 1, which gives 770 and 1336 Hz.
    static const char keys[] = "123A456B789C*0#D";
    static const double rows[] = {697, 770, 852, 941};
    static const double columns[] = {1209, 1336, 1477, 1633};
    for (int i = 0; i < 16; ++i)
        if (QChar(QLatin1Char(keys[i])) == key.toUpper())
            return {rows[i / 4], columns[i % 4]};
    return {0, 0};
}

} // namespace

// The members are built in the order the class declares them: the feed goes into the engine's
// options and the engine's raw pointer into the user agent. Destruction runs the other way, so the
// user agent goes before the engine it points to. In CallBack mode the feed is null and the test
// tone plays.
AnsweringAgent::AnsweringAgent(Mode mode)
    : m_mode(mode), m_feed(mode == Mode::Echo ? std::make_shared<platform::TestAudioFeed>() : nullptr),
      m_engine(std::make_unique<platform::GstMediaEngine>(agentMedia(m_feed))), m_ua(sip::createUserAgent(m_engine.get()))
{
    m_ua->addListener(this);
    m_clock.start();
    m_ringing.setSingleShot(true);
    m_ringing.setInterval(mode == Mode::Echo ? kRing * kRingsBeforeAnswer : kRing);
    connect(&m_ringing, &QTimer::timeout, this, [this] {
        if (m_mode == Mode::Echo) {
            async::detached(answer(m_call), QStringLiteral("answering agent"));
        } else if (m_call) {
            // "I'll call you back": declined now, called back in a moment.
            m_callBackTo = m_call->remoteIdentity();
            // The number is taken before this hang-up, because the end of the call clears m_call
            // in callStateChanged().
            m_call->hangup(sip::RejectCode::Decline);
            m_callBack.start();
        }
    });
    m_hangup.setSingleShot(true);
    m_hangup.setInterval(kCallLength);
    connect(&m_hangup, &QTimer::timeout, this, [this] {
        if (m_call)
            m_call->hangup();
    });
    m_callBack.setSingleShot(true);
    m_callBack.setInterval(kCallBackDelay);
    connect(&m_callBack, &QTimer::timeout, this, [this] {
        if (!m_call && !m_callBackTo.isEmpty())
            async::detached(placeCallBack(m_callBackTo), QStringLiteral("call-back agent"));
    });
}

AnsweringAgent::~AnsweringAgent()
{
    // The listener is still in place while this runs, so a call end reported during the stop is
    // handled as usual.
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
    m_callBack.stop();
    if (m_call && !isOver(m_call->state()))
        m_call->hangup();
    m_ua->stop();
}

bool AnsweringAgent::isRegistered() const { return m_ua->isRegistered(); }

void AnsweringAgent::setParked(bool parked)
{
    m_parked = parked;
    const std::vector<platform::gstmedia::Session *> sessions = m_engine->sessions();
    if (m_call && !sessions.empty())
        sessions.back()->setSending(!parked);
}

void AnsweringAgent::setCallerMuted(bool muted) { *m_muted = muted; }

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
            // Cleared before callChanged goes out, so a slot that asks for call() finds the agent
            // idle. Parked and muted belong to the call and are reset with it.
            m_call.clear();
            m_parked = false;
            *m_muted = false;
            Q_EMIT callChanged();
        }
        return;
    }
    // An incoming call needs nothing here when it is accepted: answer() calls established()
    // itself, and a second call would count it twice.
    if (call == m_call) {
        // The call-back, answered by the one called.
        if (call->direction() == QLatin1String("OUTGOING") && state.kind == sip::CallStateKind::ACCEPTED)
            established(call);
        return;
    }
    if (call->direction() != QLatin1String("INCOMING"))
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
        // The call can end while the media is being opened. A destroyed call shows as a null
        // QPointer, an ended one as a mismatch, since callStateChanged() has cleared m_call.
        if (!call || call != m_call)
            co_return;
        co_await call->answer(true, tone);
    } catch (const std::exception &e) {
        qWarning().noquote() << "answering agent: could not answer:" << e.what();
        if (call)
            call->hangup();
        co_return;
    }
    if (call)
        established(call);
}

QCoro::Task<void> AnsweringAgent::placeCallBack(QString number)
{
    platform::MediaConstraints audio;
    audio.audio = true;
    audio.video = false;
    try {
        std::shared_ptr<platform::MediaStream> tone = co_await m_engine->getUserMedia(audio);
        if (m_call)
            co_return; // someone called meanwhile
        sip::Call *call = co_await m_ua->call(number, true, tone);
        if (!call)
            co_return;
        // A call that is already over must not become m_call: with its end already past, nothing
        // would clear it and later callers would get "busy".
        if (!isOver(call->state()))
            m_call = call;
        ++m_calledBack;
        m_callBackTo.clear();
    } catch (const std::exception &e) {
        qWarning().noquote() << "call-back agent: could not call" << number << "back:" << e.what();
    }
}

void AnsweringAgent::established(sip::Call *call)
{
    ++m_answered;
    m_hangup.start();
    Q_EMIT callChanged();
    const std::vector<platform::gstmedia::Session *> sessions = m_engine->sessions();
    if (m_mode != Mode::Echo || sessions.empty())
        return;
    platform::gstmedia::Session *session = sessions.back();
    // What arrives goes back out (unless the node mutes the caller); the feed keeps the delay bounded.
    std::shared_ptr<platform::TestAudioFeed> feed = m_feed;
    // The tap holds shared copies of the feed and the flag instead of this, so both live as long
    // as the tap does.
    std::shared_ptr<std::atomic<bool>> muted = m_muted;
    session->setPlayoutTap([feed, muted](const qint16 *samples, int count, int rate, quint64) {
        // push() is given no rate, so sound at any rate other than kRate is dropped instead of
        // being played at the wrong speed.
        if (rate == kRate && !*muted)
            feed->push(samples, count);
    });
    // The keypad's tones come back as tones one hears (the caller's own side sends them as events, so the
    // received sound is silent meanwhile) and, once that has played, as the same events. While an event
    // goes out the sound does not, so each key gets a slot of its own: the tone, then its event.
    QPointer<sip::Call> echoTo = call;
    session->onDtmfReceived = [this, echoTo](QChar tone) {
        m_tones.append(tone);
        if (*m_muted)
            return;
        // A key at 10000 ms with no slot pending plays at once, sends its event after 350 ms and
        // moves the next slot to 10850. A second key at 10100 waits 750 ms for its tone and 1100
        // ms for its event, and the next slot becomes 11700.
        const qint64 now = m_clock.elapsed();
        const qint64 start = std::max(now, m_nextToneSlot);
        const int eventAt = int(start - now) + kEchoedToneMs + 100;
        m_nextToneSlot = start + kEchoedToneMs + 100 + kEventSilenceMs;
        QTimer::singleShot(int(start - now), this, [this, tone] { playTone(tone); });
        QTimer::singleShot(eventAt, this, [echoTo, tone] {
            if (echoTo)
                echoTo->sendDtmf(tone);
        });
    };
}

void AnsweringAgent::playTone(QChar tone)
{
    const auto [low, high] = keyFrequencies(tone);
    if (low <= 0 || !m_feed)
        return;
    std::vector<qint16> samples(size_t(kRate / 1000 * kEchoedToneMs));
    for (size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / kRate;
        // Two sines of 6000 add up to 12000 at most, well inside qint16.
        samples[i] = qint16(6000 * (std::sin(2 * std::numbers::pi * low * t) + std::sin(2 * std::numbers::pi * high * t)));
    }
    m_feed->push(samples.data(), int(samples.size()));
}

} // namespace demo
