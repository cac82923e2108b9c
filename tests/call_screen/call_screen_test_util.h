#pragma once
// Fixtures of the call-screen tests: in-memory platform services with a media engine that needs no devices,
// a ring-tone player that records, window control that counts, user agents made by the double, the buses
// recorded, and the shared state reset between cases.

#include "app_teardown.h"
#include "fake_media.h"
#include "fake_user_agent.h"
#include "node_double.h"
#include "platform_doubles.h"

#include "call_windows.h"
#include "capture.h"
#include "home/hub_context.h"

#include "core/bus.h"
#include "globals/globals.h"
#include "globals/wssclient.h"
#include "models/callkeep/call_model.h"
#include "records/sip_channel_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "widgets/action_button.h"
#include "models/callkeep/attended_transfer_model.h"
#include "widgets/myPhone/call_screen_state.h"
#include "widgets/myPhone/call_screen_widget.h"
#include "ui/video_renderer.h"

#include <platform/audio_player.h>
#include <platform/media.h>
#include <platform/window_control.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTest>

namespace callscreen_test {

using testenv::BusRecorder;
using testenv::ConsoleCapture;

class RecordingPlayer : public platform::AudioPlayer {
public:
    bool playing = false;
    int plays = 0;
    int stops = 0;
    bool isPlaying() const override { return playing; }
    void play(const QUrl &) override
    {
        ++plays;
        playing = true;
    }
    void stop() override
    {
        ++stops;
        playing = false;
    }
};

using doubles::CountingWindow;

// Every account made while this lives gets a sip::FakeUserAgent.
class FakeAgents {
public:
    FakeAgents()
    {
        SipModel::setUserAgentFactory([] { return std::make_unique<sip::FakeUserAgent>(); });
    }
    ~FakeAgents() { SipModel::setUserAgentFactory({}); }
    static sip::FakeUserAgent *of(SipModel &account) { return qobject_cast<sip::FakeUserAgent *>(account.agent()); }
};

// Captures device-free streams and keeps each one, so a test sees whether the screen released it.
class RecordingMedia : public sipdouble::FakeMediaEngine {
public:
    QList<std::shared_ptr<platform::MediaStream>> captured;
    QList<platform::MediaConstraints> asked;
    bool failCapture = false;
    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(platform::MediaConstraints c) override
    {
        asked << c;
        if (failCapture)
            throw platform::MediaError("no microphone here");
        std::shared_ptr<platform::MediaStream> stream = std::make_shared<sipdouble::FakeStream>(true, c.audio, c.video);
        captured << stream;
        co_return stream;
    }
};

// In-memory platform services, a device-free media engine, the recording ring tone and window control.
struct Platform {
    doubles::PlatformDoubles services;
    RecordingMedia media;
    CountingWindow window;
    std::shared_ptr<RecordingPlayer> ringTone = std::make_shared<RecordingPlayer>();
    Platform()
    {
        services.registry.add(&media);
        services.registry.add(&window);
        Globals::playerRingTone = ringTone;
    }
    ~Platform() { Globals::playerRingTone.reset(); }
};

using doubles::accountRecord;
using testenv::resetGlobals;

// An account without a node link whose user agent is the double (only the screen listens to it).
inline std::shared_ptr<SipModel> bareAccount(const QString &authUser = QStringLiteral("1001"),
                                             const QString &server = QStringLiteral("pbx.example.test"))
{
    auto account = std::make_shared<SipModel>();
    account->auth_user = authUser;
    account->sip_server = server;
    return account;
}

using testenv::rowNames;
using testenv::rowTitles;
using testenv::tap;

// A stream the double's calls can carry.
inline std::shared_ptr<platform::MediaStream> fakeStream(bool local, bool video)
{
    return std::make_shared<sipdouble::FakeStream>(local, true, video);
}

} // namespace callscreen_test
