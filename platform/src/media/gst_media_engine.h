#pragma once
// The WebRTC media engine on GStreamer 1.22 webrtcbin + libnice. One pipeline per captured stream and
// one per call; everything reported through the platform interface arrives on the Qt main thread.

#include <platform/media.h>

#include <QString>
#include <QStringList>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// Samples (S16 mono 48 kHz) that a test source plays in place of its tone: what is pushed plays once, in
// order, and silence fills the gaps. It holds at most a second, dropping the oldest, so a feed pushed
// faster than it plays keeps a bounded delay. Any thread.
class TestAudioFeed {
public:
    static constexpr size_t kMaxSamples = 48000;

    void push(const qint16 *samples, int count)
    {
        std::lock_guard lock(m_mutex);
        m_samples.insert(m_samples.end(), samples, samples + count);
        if (m_samples.size() > kMaxSamples)
            m_samples.erase(m_samples.begin(), m_samples.begin() + std::ptrdiff_t(m_samples.size() - kMaxSamples));
    }
    // Fills out with up to count waiting samples; returns how many.
    int take(qint16 *out, int count)
    {
        std::lock_guard lock(m_mutex);
        const int n = int(std::min(m_samples.size(), size_t(std::max(count, 0))));
        std::copy_n(m_samples.begin(), n, out);
        m_samples.erase(m_samples.begin(), m_samples.begin() + n);
        return n;
    }

private:
    std::mutex m_mutex;
    std::deque<qint16> m_samples;
};

struct GstMediaOptions {
    // Tone and test picture instead of the microphone and the camera (machines without devices).
    bool testSources = false;
    // Test-source look: the tone's frequency and wave ("sine", or "ticks" for a click every second).
    double testToneHz = 440.0;
    QString testAudioWave = QStringLiteral("sine");
    // When set, the test source's audio is what this feed holds instead of the tone.
    std::shared_ptr<TestAudioFeed> testAudioFeed;

    // Decoded audio is played on the sound server; false plays it to a clock-synced null sink.
    bool playToDevice = true;
    // Echo canceller (webrtcdsp + webrtcechoprobe) on the microphone path.
    bool echoCancel = true;

    // Sound-server device names (empty: the default device).
    QString audioInputDevice;
    QString audioOutputDevice;
    // The output used while the speakerphone is on; empty: the speaker flag changes nothing audible.
    QString speakerOutputDevice;
    // Video capture devices to cycle with switchCamera (e.g. /dev/video0); empty: discovered.
    QStringList videoDevices;

    // Gather ICE candidates on 127.0.0.1 only (tests on one machine; libnice skips loopback otherwise).
    // ICE-TCP is never used: no SIP peer takes TCP host candidates, and they slow gathering.
    bool loopbackIceOnly = false;
    // Offer BUNDLE (one transport for all m-lines). false: one transport per m-line, no BUNDLE group.
    bool offerBundle = true;
    // Audio codecs we offer, most preferred first (OPUS, PCMU, PCMA).
    QStringList audioCodecs{QStringLiteral("OPUS"), QStringLiteral("PCMU"), QStringLiteral("PCMA")};

    // Opus packet length. 20 ms halves the packet rate of 10 ms, and with it most of a call's CPU outside
    // the codec and the echo canceller (every packet crosses some ten streaming threads, SRTP and the
    // socket both ways), for about 10 ms more delay; 10 ms is there for the lowest delay.
    int opusFrameMs = 20;

    // Playout buffer: the depth on a clean network (and the floor it comes back to) and the most it
    // grows to when packets come late or jitter rises.
    int jitterBufferMs = 40;
    int jitterBufferMaxMs = 200;

    // Capture must deliver its first buffers within this time, else getUserMedia fails.
    int captureTimeoutMs = 5000;
    int videoWidth = 640;
    int videoHeight = 480;
    int videoFps = 30;

    // CORVANE_MEDIA_TEST_SOURCES=1 selects test sources; CORVANE_MEDIA_LOOPBACK_ICE=1 restricts ICE to
    // 127.0.0.1; CORVANE_MEDIA_NULL_OUTPUT=1 plays to the null sink.
    static GstMediaOptions fromEnvironment();
};

std::unique_ptr<MediaEngine> createGstMediaEngine(const GstMediaOptions &options = GstMediaOptions::fromEnvironment());

namespace gstmedia {
class EngineCore;
class Session;
}

// The engine type behind createGstMediaEngine, for callers that need more than the interface (tests,
// benchmarks, diagnostics).
class GstMediaEngine : public MediaEngine {
public:
    explicit GstMediaEngine(const GstMediaOptions &options);
    ~GstMediaEngine() override;

    QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(MediaConstraints constraints) override;
    std::unique_ptr<MediaSession> createSession(const MediaSessionConfig &config,
                                                std::shared_ptr<MediaStream> localStream) override;
    void prepareIceServers(const QStringList &urls) override;

    const GstMediaOptions &options() const;
    // Capture pipelines of this engine that are not in the NULL state (devices held).
    int runningCaptureCount() const;
    // The sessions this engine made that are not destroyed yet, oldest first.
    std::vector<gstmedia::Session *> sessions() const;

private:
    // GStreamer starts with the first capture or session, not with the program.
    gstmedia::EngineCore &core();

    GstMediaOptions m_options;
    std::shared_ptr<gstmedia::EngineCore> m_core;
};

} // namespace platform
