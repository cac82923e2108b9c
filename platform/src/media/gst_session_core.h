#pragma once
// The inside of one call's media session, shared by the files that make it, one concern each:
//   gst_media_session.cpp       the facade, the pipeline's life (build, close, teardown) and call state
//   gst_session_streaming.cpp   what GStreamer's threads touch, their callbacks, the DTLS check
//   gst_session_receive.cpp     playout, decoding what arrives, the remote stream, the jitter buffers
//   gst_session_send.cpp        the send bins between the local stream and webrtcbin, valves, DTMF
//   gst_session_negotiation.cpp offers, answers and what they agree, ICE set-up
// Everything here runs on the main thread unless it says otherwise.

#include "gst_media_session.h"
#include "gst_session_echo.h"
#include "gst_session_streaming.h"

#include <gst/webrtc/webrtc.h>

#include <QElapsedTimer>
#include <QQueue>
#include <QTimer>
#include <QUuid>

#include <map>
#include <optional>
#include <vector>

namespace platform::gstmedia {

// Small building blocks of bins (floating results; MediaError on a missing element or a failed link).
GstElement *capsFilter(const char *caps);
GstElement *binOf(const std::vector<GstElement *> &chain, bool ghostSink, bool ghostSrc);
// webrtcbin's sink pad for a transceiver (a new reference), null when it has none.
GstRef<GstPad> findSinkPad(GstElement *webrtc, GstWebRTCRTPTransceiver *trans);

// Streaming thread: webrtcbin made a source pad for what the peer sends; decode it (receive path).
void onPadAdded(GstElement *, GstPad *pad, gpointer user);

class RemoteStream : public MediaStream {
public:
    RemoteStream(StreamingPtr st, GstElement *volume);
    ~RemoteStream() override;
    QString id() const override { return m_id; }
    bool isLocal() const override { return false; }
    bool hasAudio() const override { return m_hasAudio; }
    bool hasVideo() const override { return m_hasVideo; }
    void setAudioEnabled(bool enabled) override
    {
        m_audio = enabled;
        refresh();
    }
    bool audioEnabled() const override { return m_audio; }
    void setVideoEnabled(bool enabled) override
    {
        m_video = enabled;
        updateVideo();
    }
    bool videoEnabled() const override { return m_video; }
    bool switchCamera() override { return false; }
    void stop() override;
    bool isStopped() const override { return m_stopped; }
    void setFrameCallback(std::function<void(const QImage &)> onFrame) override;

    void setTracks(bool audio, bool video)
    {
        m_hasAudio = audio;
        m_hasVideo = video;
    }
    // Plays and shows only what an enabled, running, verified stream delivers.
    void refresh();

private:
    void updateVideo() { m_st->setRemoteVideoWanted(m_video && !m_stopped && m_st->remoteFrames->wanted()); }

    StreamingPtr m_st;
    GstRef<GstElement> m_volume;
    QString m_id;
    bool m_hasAudio = false;
    bool m_hasVideo = false;
    bool m_audio = true;
    bool m_video = true;
    bool m_stopped = false;
};

class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    SessionCore(std::shared_ptr<EngineCore> engine, const MediaSessionConfig &config, std::shared_ptr<MediaStream> local);
    ~SessionCore();
    void init();

    static QCoro::Task<QString> createOffer(std::shared_ptr<SessionCore> self, MediaDirection direction);
    static QCoro::Task<QString> createAnswer(std::shared_ptr<SessionCore> self, QString offerText, bool voiceOnly);
    static QCoro::Task<void> setRemoteAnswer(std::shared_ptr<SessionCore> self, QString answerText);

    void setSending(bool sending);
    void sendDtmf(QChar tone, int durationMs, int gapMs);
    void setSpeakerOn(bool on);
    void close();
    Session::Stats stats() const;
    void setPlayoutTap(LocalStream::AudioTap tap)
    {
        std::lock_guard lock(m_st->mutex);
        m_st->playoutTap = std::move(tap);
    }
    RemoteStream *announcedRemote() const { return m_announcedRemote ? remote.get() : nullptr; }

    Session *facade = nullptr;
    std::shared_ptr<MediaStream> localStream;
    std::unique_ptr<RemoteStream> remote;
    bool speakerOn() const { return m_st->output->speakerOn(); }
    GstElement *pipeline() const { return m_pipeline.get(); }

    // Main-thread handlers of what the streaming threads report.
    void onGatheringState(GstWebRTCICEGatheringState state);
    void onHostCandidate();
    void onIceState(GstWebRTCICEConnectionState state);
    void onConnectionState(GstWebRTCPeerConnectionState state);
    void onRemoteMedia(MediaKind kind);
    void onDtmfEvent(int event);
    void onDtmfToneDone();
    void onPipelineError(const QString &text);
    void onCertificateChecked(int result);

private:
    struct Negotiated {
        std::optional<RtpCodec> audio;
        std::optional<RtpCodec> telephoneEvent;
        std::optional<RtpCodec> video;
        bool sendAudio = false, recvAudio = false, sendVideo = false, recvVideo = false;
    };
    struct Dtmf {
        int event;
        int durationMs;
        int gapMs;
    };
    // One kind's way from the local stream into webrtcbin.
    struct SendPath {
        GstElement *bin = nullptr;    // borrowed from the pipeline while linked
        GstElement *valve = nullptr;  // borrowed from the bin
        int attach = 0;               // the local stream's attachment
        std::optional<RtpCodec> linked;
    };
    // Builds a send bin (ghost "src" pad) and names its app source; throws MediaError.
    using SendBinBuilder = std::function<GstRef<GstElement>(GstElement *&appsrc, GstElement *&valve)>;
    // Negotiation guard: one offer or answer at a time.
    struct Busy {
        explicit Busy(SessionCore *core);
        ~Busy();
        SessionCore *c;
    };

    void ensureOpen() const;
    void checkOpen() const;
    void buildPipeline();
    void buildPlayout();
    void setupIce();
    void addTransceivers(bool audio, bool video, const QList<RtpCodec> &audioCodecs);
    static QCoro::Task<std::shared_ptr<GstStructure>> call(std::shared_ptr<SessionCore> self, const char *signal,
                                                           gpointer arg);
    // Hands a description to webrtcbin ("set-local-description" or "set-remote-description"), taking it.
    static QCoro::Task<void> setDescription(std::shared_ptr<SessionCore> self, const char *signal,
                                            GstWebRTCSessionDescription *desc);
    // Our local description once gathering is complete (or capped), with our directions, rejections and
    // telephone events written in (m_out*).
    static QCoro::Task<QString> finishLocalDescription(std::shared_ptr<SessionCore> self);
    void restartGatheringWait();
    void track(const Wait &wait);
    void applyNegotiation(const Sdp &localSdp, const Sdp &remoteSdp, bool weOffered);
    void linkAudioSend();
    void linkVideoSend();
    // The shared part of both: replaces the path's bin with a new one linked to the transceiver's pad.
    // Returns the new bin's app source (borrowed), null when nothing could be linked.
    GstElement *replaceSendBin(SendPath &path, GstWebRTCRTPTransceiver *trans, const char *what,
                               const SendBinBuilder &build);
    void detachSendPath(SendPath &path);
    // source: the head of the bin (the call's own microphone, or an app source fed by the stream when
    // ownSource is false), for attaching to the local stream.
    GstRef<GstElement> buildAudioSendBin(const RtpCodec &codec, GstElement *&source, bool &ownSource,
                                         GstElement *&valve);
    GstRef<GstElement> buildVideoSendBin(const RtpCodec &codec, GstElement *&appsrc, GstElement *&valve);
    void updateValves();
    void nextDtmf();
    // Starts or stops the telephone-event source; false when it is missing or would not start.
    bool setDtmfSourceRunning(bool run);
    void stopDtmfSourceWhenIdle();
    void adaptJitterBuffers();
    void reportFailure(const QString &text);
    void expectFingerprints(const Sdp &remote);
    LocalStream *local() const { return dynamic_cast<LocalStream *>(localStream.get()); }
    bool canSendAudio() const { return local() && local()->hasAudio() && !local()->isStopped(); }
    bool canSendVideo() const { return local() && local()->hasVideo() && !local()->isStopped(); }

    std::shared_ptr<EngineCore> m_engine;
    MediaSessionConfig m_config;
    std::shared_ptr<MainRelay> m_relay;
    StreamingPtr m_st;
    GstRef<GstElement> m_pipeline;
    GstElement *m_webrtc = nullptr;      // borrowed from the pipeline
    GstElement *m_playVolume = nullptr;  // borrowed from the pipeline
    QString m_probeName;
    std::shared_ptr<EchoAlignment> m_echoAlignment;  // with the probe
    GstRef<GstWebRTCRTPTransceiver> m_audioTrans;
    GstRef<GstWebRTCRTPTransceiver> m_videoTrans;
    bool m_closed = false;
    bool m_busy = false;
    bool m_failed = false;
    bool m_offerPending = false;
    QString m_lastLocal;
    // Our origin line: a random session id (below 2^62, as RFC 4566 suggests an NTP-sized number) and its
    // version, raised with each description we hand out.
    quint64 m_originId = 0;
    quint64 m_originVersion = 0;
    QList<RtpCodec> m_offeredTelephoneEvents;
    Negotiated m_neg;
    bool m_userSending = true;
    MediaDirection m_wishAudio = MediaDirection::SendRecv;  // what our last offer asked for
    MediaDirection m_wishVideo = MediaDirection::SendRecv;
    QList<MediaDirection> m_outDirections;  // for finishLocalDescription
    QList<int> m_outRejected;               // m-lines we refuse (finishLocalDescription)
    bool m_outIsOffer = false;
    QList<MediaKind> m_layout;              // the m-lines of the negotiated session, in order
    SendPath m_audioSend, m_videoSend;
    GstElement *m_dtmfSrc = nullptr;        // borrowed from the audio send bin
    Wait m_gatherWait;
    bool m_gatheringComplete = false;
    // Non-trickle without waiting on a STUN server that does not answer: once the host candidates are
    // there, server-reflexive ones get this long more.
    static constexpr int kServerReflexiveGraceMs = 150;
    QElapsedTimer m_sinceHostCandidate;  // valid once the first host candidate came
    std::vector<Wait> m_waits;
    QQueue<Dtmf> m_dtmfQueue;
    bool m_dtmfBusy = false;
    int m_dtmfInSource = 0;  // tones handed to the event source whose end it has not sent yet
    quint64 m_dtmfIdle = 0;  // counts the times the source fell idle
    std::unique_ptr<QTimer> m_jitterTimer;
    struct JitterState {
        JitterPolicy policy;
        quint64 late = 0;
    };
    std::map<GstElement *, JitterState> m_jitter;
    QString m_iceState = QStringLiteral("new");
    bool m_announcedRemote = false;
};

} // namespace platform::gstmedia
