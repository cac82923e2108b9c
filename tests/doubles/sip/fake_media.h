#pragma once
// A media engine that needs no devices and no network: fixed, valid SDP offers and answers, streams that
// only remember their switches. Enough for signalling tests of the SIP user agent.

#include <platform/media.h>

#include <QStringList>

#include <functional>
#include <memory>

namespace sipdouble {

class FakeStream : public platform::MediaStream {
public:
    FakeStream(bool local, bool audio, bool video);
    QString id() const override { return m_id; }
    bool isLocal() const override { return m_local; }
    bool hasAudio() const override { return m_audio; }
    bool hasVideo() const override { return m_video; }
    void setAudioEnabled(bool e) override { m_audioEnabled = e; }
    bool audioEnabled() const override { return m_audioEnabled; }
    void setVideoEnabled(bool e) override { m_videoEnabled = e; }
    bool videoEnabled() const override { return m_videoEnabled; }
    bool switchCamera() override { return false; }
    void stop() override { m_stopped = true; }
    bool isStopped() const override { return m_stopped; }
    void setFrameCallback(std::function<void(const QImage &)>) override {}

private:
    QString m_id;
    bool m_local, m_audio, m_video;
    bool m_audioEnabled = true, m_videoEnabled = true, m_stopped = false;
};

struct FakeSessionLog {
    QStringList calls;            // "offer:sendrecv", "answer", "remoteAnswer", "sending:0", "dtmf:5", "close"
    QStringList iceServers;       // of the last session made
    int sessionsMade = 0;
    bool failNextOffer = false;   // createOffer throws MediaError once
    bool failNextAnswer = false;  // createAnswer throws MediaError once
    std::function<void(QChar)> peerSendsDtmf; // a telephone event from the peer, on the last session made
};

class FakeMediaEngine : public platform::MediaEngine {
public:
    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(platform::MediaConstraints c) override;
    std::unique_ptr<platform::MediaSession> createSession(const platform::MediaSessionConfig &config,
                                                          std::shared_ptr<platform::MediaStream> local) override;
    std::shared_ptr<FakeSessionLog> log = std::make_shared<FakeSessionLog>();
};

// A WebRTC-looking SDP body; direction "sendrecv", "sendonly", "recvonly" or "inactive".
QString fakeSdp(bool video, const QString &direction = QStringLiteral("sendrecv"));

} // namespace sipdouble
