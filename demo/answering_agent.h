#pragma once
// A SIP user agent that answers: registered as one extension of the demo's SIP server, it lets a call ring
// twice, answers with a test tone, sends every keypad tone it hears back to the caller and hangs up after
// a minute. One call at a time; a second caller gets "busy". UI thread only.

#include "sip/user_agent.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>

namespace platform {
class GstMediaEngine;
}

namespace demo {

class AnsweringAgent : public QObject, public sip::Listener {
    Q_OBJECT
public:
    // Two rings of two seconds before the answer; the call lasts a minute.
    static constexpr std::chrono::milliseconds kRing{2000};
    static constexpr int kRingsBeforeAnswer = 2;
    static constexpr std::chrono::milliseconds kCallLength{60000};
    static constexpr double kToneHz = 440.0;

    AnsweringAgent();
    ~AnsweringAgent() override;

    // Registers with these settings; false when the server did not take the registration.
    QCoro::Task<bool> start(sip::UserAgentSettings settings);
    void stop();
    bool isRegistered() const;

    // How long an answered call lasts (kCallLength unless changed; tests shorten it).
    void setCallLength(std::chrono::milliseconds length) { m_hangup.setInterval(length); }

    // The call in progress (ringing or answered); null when idle.
    sip::Call *call() const { return m_call; }
    int answered() const { return m_answered; }
    QString tonesHeard() const { return m_tones; }

    void registrationStateChanged(const sip::RegistrationState &state) override;
    void callStateChanged(sip::Call *call, const sip::CallState &state) override;

Q_SIGNALS:
    void registrationChanged(bool registered);

private:
    QCoro::Task<void> answer(QPointer<sip::Call> call);

    std::unique_ptr<platform::GstMediaEngine> m_engine;
    std::unique_ptr<sip::UserAgent> m_ua;
    QPointer<sip::Call> m_call;
    QTimer m_ringing;
    QTimer m_hangup;
    int m_answered = 0;
    QString m_tones;
};

} // namespace demo
