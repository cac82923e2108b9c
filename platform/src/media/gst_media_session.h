#pragma once
// One call's media: a pipeline around webrtcbin. The captured stream enters through app sources; what the
// peer sends is decoded into a playout mixer (with the echo canceller's probe) and a frame sink.
// SDP goes out complete (non-trickle) and comes in through createAnswer/setRemoteAnswer.

#include "gst_local_stream.h"
#include "gst_support.h"
#include "sdp_tools.h"

#include <platform/media.h>

#include <memory>

namespace platform::gstmedia {

class SessionCore;

class Session : public MediaSession {
public:
    Session(std::shared_ptr<EngineCore> engine, const MediaSessionConfig &config, std::shared_ptr<MediaStream> local);
    ~Session() override;

    QCoro::Task<QString> createOffer(MediaDirection direction = MediaDirection::SendRecv) override;
    QCoro::Task<QString> createAnswer(const QString &remoteOfferSdp, bool voiceOnly = false) override;
    QCoro::Task<void> setRemoteAnswer(const QString &remoteAnswerSdp) override;
    void setSending(bool sending) override;
    void sendDtmf(QChar tone, int durationMs = 100, int gapMs = 70) override;
    MediaStream *localStream() const override;
    MediaStream *remoteStream() const override;
    void setSpeakerOn(bool on) override;
    bool speakerOn() const override;
    void close() override;

    // Observation for tests, benchmarks and diagnostics.
    struct Stats {
        quint64 decodedAudioBuffers = 0;
        quint64 decodedVideoFrames = 0;
        double playoutLevelDb = -200.0;     // RMS of the latest ~50 ms played out, dBFS
        qint64 firstAudioSteadyNs = 0;      // steady-clock time the first decoded audio reached playout (0: none)
        QString audioCodec;                 // negotiated send codec, e.g. "OPUS"
        int audioPayloadType = -1;
        int telephoneEventPayloadType = -1; // negotiated for sending
        int receivedDtmfPayloadType = -1;   // payload type of the telephone events that arrived
        bool sendingAudio = false;          // audio actually leaves (negotiated direction, hold, link)
        bool sendingVideo = false;
        int jitterBufferMs = 0;
        QString iceConnectionState;
    };
    Stats stats() const;
    GstElement *pipeline() const;
    // Playout tap: samples (S16 mono 48 kHz) with the monotonic clock time (ns) at which they are heard.
    using AudioTap = LocalStream::AudioTap;
    void setPlayoutTap(AudioTap tap);

private:
    std::shared_ptr<SessionCore> m_core;
    std::weak_ptr<EngineCore> m_engine;
};

} // namespace platform::gstmedia
