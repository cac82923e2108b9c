#pragma once
// A SIP user agent that answers, registered as one extension of the demo's SIP server. One call at a time;
// a second caller gets "busy". UI thread only.
//
// Echo (the answering extension): lets a call ring twice, answers, and sends back what it hears: the
// caller's sound, and each keypad tone both as a tone one hears and as the same telephone event. Hangs up
// after a minute. While the node has parked the call it sends nothing; while the node mutes the caller it
// hears nothing, so it echoes nothing.
//
// CallBack: lets a call ring once, declines it and, a few seconds later, calls the caller back; that call
// plays a test tone and ends after a minute like the other.

#include "sip/user_agent.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>

namespace platform {
class GstMediaEngine;
class TestAudioFeed;
}

namespace demo {

class AnsweringAgent : public QObject, public sip::Listener {
    Q_OBJECT
public:
    enum class Mode { Echo, CallBack };

    // Two rings of two seconds before the answer; the call lasts a minute.
    static constexpr std::chrono::milliseconds kRing{2000};
    static constexpr int kRingsBeforeAnswer = 2;
    static constexpr std::chrono::milliseconds kCallLength{60000};
    static constexpr std::chrono::milliseconds kCallBackDelay{5000};
    static constexpr double kToneHz = 440.0;
    // A keypad tone played back lasts this long.
    static constexpr int kEchoedToneMs = 250;
    // How long the sound stays silent once an event starts going out.
    static constexpr int kEventSilenceMs = 500;

    explicit AnsweringAgent(Mode mode = Mode::Echo);
    ~AnsweringAgent() override;

    // Registers with these settings; false when the server did not take the registration.
    QCoro::Task<bool> start(sip::UserAgentSettings settings);
    void stop();
    bool isRegistered() const;
    Mode mode() const { return m_mode; }

    // How long an answered call lasts (kCallLength unless changed; tests shorten it).
    void setCallLength(std::chrono::milliseconds length) { m_hangup.setInterval(length); }
    // How long after a declined call the call-back rings (kCallBackDelay unless changed).
    void setCallBackDelay(std::chrono::milliseconds delay) { m_callBack.setInterval(delay); }

    // What the node does to the call's channels: parked (nothing is sent to the caller), muted (nothing
    // of the caller reaches this end).
    void setParked(bool parked);
    void setCallerMuted(bool muted);
    bool isParked() const { return m_parked; }
    bool isCallerMuted() const { return *m_muted; }

    // The call in progress (ringing or answered, incoming or the call-back); null when idle.
    sip::Call *call() const { return m_call; }
    int answered() const { return m_answered; }
    // Calls placed back to a caller.
    int calledBack() const { return m_calledBack; }
    QString tonesHeard() const { return m_tones; }

    void registrationStateChanged(const sip::RegistrationState &state) override;
    void callStateChanged(sip::Call *call, const sip::CallState &state) override;

Q_SIGNALS:
    void registrationChanged(bool registered);
    // A call was answered (either side) or ended.
    void callChanged();

private:
    QCoro::Task<void> answer(QPointer<sip::Call> call);
    QCoro::Task<void> placeCallBack(QString number);
    void established(sip::Call *call);
    void playTone(QChar tone);

    Mode m_mode;
    std::shared_ptr<platform::TestAudioFeed> m_feed;
    std::shared_ptr<std::atomic<bool>> m_muted = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<platform::GstMediaEngine> m_engine;
    std::unique_ptr<sip::UserAgent> m_ua;
    QPointer<sip::Call> m_call;
    QTimer m_ringing;
    QTimer m_hangup;
    QTimer m_callBack;
    QString m_callBackTo;
    int m_answered = 0;
    int m_calledBack = 0;
    bool m_parked = false;
    QString m_tones;
    QElapsedTimer m_clock;
    qint64 m_nextToneSlot = 0;
};

} // namespace demo
