#pragma once
// WebRTC media: capture, one media session per call, streams and renderer frames.
// The SIP user agent only moves SDP text in and out of a MediaSession; everything about ICE, DTLS-SRTP,
// codecs and DTMF stays behind this interface. All callbacks are delivered on the main (Qt) thread.

#include <QImage>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace platform {

// Capture or negotiation failed (no device, unreadable SDP, ICE failure...). The text is for people.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MediaConstraints {
    bool audio = true;
    bool video = false;
};

enum class MediaDirection { SendRecv, SendOnly, RecvOnly, Inactive };

// A local (captured) or remote (received) stream. Owned by whoever created it; a remote stream lives
// as long as its session.
class MediaStream {
public:
    virtual ~MediaStream() = default;
    virtual QString id() const = 0;
    virtual bool isLocal() const = 0;
    virtual bool hasAudio() const = 0;
    virtual bool hasVideo() const = 0;

    // Local streams: a disabled audio track really stops sending (the peer receives silence/no packets).
    virtual void setAudioEnabled(bool enabled) = 0;
    virtual bool audioEnabled() const = 0;
    virtual void setVideoEnabled(bool enabled) = 0;
    virtual bool videoEnabled() const = 0;

    // Cycles the video capture devices (local streams with video only). Returns false when there is
    // no other camera.
    virtual bool switchCamera() = 0;

    // Speakerphone through the stream's audio track (local streams). On a desktop the flag is kept and the
    // output switches only when a second output device is configured.
    virtual void setSpeakerphoneOn(bool on) { m_speakerphoneOn = on; }
    virtual bool speakerphoneOn() const { return m_speakerphoneOn; }

    // Releases the capture devices (local) or stops rendering (remote). Idempotent.
    virtual void stop() = 0;
    virtual bool isStopped() const = 0;

    // Decoded video frames for a renderer; the newest frame wins. Empty function to unbind.
    virtual void setFrameCallback(std::function<void(const QImage &)> onFrame) = 0;

private:
    bool m_speakerphoneOn = false;
};

struct MediaSessionConfig {
    // ICE servers as URLs ("stun:host:19302"); empty in loopback tests.
    QStringList iceServers;
    // Upper bound for non-trickle ICE gathering before the SDP is handed out anyway.
    int iceGatheringTimeoutMs = 2000;
};

// One call's media. Non-trickle: createOffer/createAnswer complete once ICE gathering is done (or capped),
// and the SDP they return already holds the candidates.
class MediaSession {
public:
    virtual ~MediaSession() = default;

    // First call: the initial offer (audio m-line, plus video when the local stream has video).
    // Later calls: a re-offer of the same session (same ICE/DTLS) with another direction, for hold.
    virtual QCoro::Task<QString> createOffer(MediaDirection direction = MediaDirection::SendRecv) = 0;
    // Answers a remote offer; later calls answer a re-offer (hold/unhold from the peer).
    // voiceOnly drops any video the offer has.
    virtual QCoro::Task<QString> createAnswer(const QString &remoteOfferSdp, bool voiceOnly = false) = 0;
    // Applies the remote answer to our offer.
    virtual QCoro::Task<void> setRemoteAnswer(const QString &remoteAnswerSdp) = 0;

    // Local hold: stop or resume sending without a new handshake (the SDP direction comes from createOffer).
    virtual void setSending(bool sending) = 0;

    // RFC 4733 telephone event on the negotiated payload type. tone is one of 0-9 * # (A-D allowed).
    virtual void sendDtmf(QChar tone, int durationMs = 100, int gapMs = 70) = 0;

    virtual MediaStream *localStream() const = 0;
    virtual MediaStream *remoteStream() const = 0;

    // Speaker choice on a desktop: keep the flag; switch the output device when a second one is configured.
    virtual void setSpeakerOn(bool on) = 0;
    virtual bool speakerOn() const = 0;

    // Ends the session and releases everything it holds, the local stream's devices included. Idempotent.
    virtual void close() = 0;

    // Callbacks (main thread). remoteStream: the peer's stream once media arrives;
    // dtmfReceived: a telephone event from the peer; failed: ICE/DTLS failure after negotiation.
    std::function<void(MediaStream *)> onRemoteStream;
    std::function<void(QChar)> onDtmfReceived;
    std::function<void(const QString &)> onFailed;
};

class MediaEngine {
public:
    static constexpr const char *kKey = "webrtc_media";
    using Interface = MediaEngine;
    virtual ~MediaEngine() = default;

    // Captures a local stream. Throws MediaError (never hangs) when a device is missing.
    virtual QCoro::Task<std::shared_ptr<MediaStream>> getUserMedia(MediaConstraints constraints) = 0;

    // A new media session for one call, sending the given local stream (may be null: receive only).
    virtual std::unique_ptr<MediaSession> createSession(const MediaSessionConfig &config,
                                                        std::shared_ptr<MediaStream> localStream) = 0;

    // The ICE servers ("stun:host:port") the coming sessions will be given: an engine may look their names up
    // now, so that no call waits for that when it gathers its candidates.
    virtual void prepareIceServers(const QStringList &urls) { (void)urls; }

    // A call is coming (it rings, or the user dials): an engine that loads its libraries only when a call needs
    // them starts that now, so that the answer finds them ready. Returns at once.
    virtual void prepareForCall() {}
};

} // namespace platform
