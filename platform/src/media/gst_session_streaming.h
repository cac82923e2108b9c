#pragma once
// What GStreamer's own threads touch of a call: the state they share with the session (counters, the
// DTLS check, the elements they hand over) and the callbacks they run. Callbacks never touch the session
// itself; they post to it on the main thread, where it may already be gone.

#include "gst_local_stream.h"
#include "gst_support.h"

#include <gst/webrtc/webrtc.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::gstmedia {

class SessionCore;

constexpr int kPlayoutRate = 48000;
constexpr const char *kPlayoutCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";
// The sound server's sink: short buffers for conversation, no preroll wait. One segment per packet (20 ms):
// each segment the server asks for wakes its client thread and the streaming thread once, so 10 ms segments
// cost two hand-offs per packet. The sink reports its whole buffer as latency, so the buffer, not the
// segment, sets what the peer's voice is delayed by.
void setPlayoutSinkBuffers(GstElement *pulsesink);

qint64 steadyNowNs();

// webrtcbin 1.22 accepts whatever certificate the peer shows in the DTLS handshake; the check against the
// fingerprints of the peer's description is ours. -1 when a certificate (DER) matches none of the
// fingerprints (algorithm name as in SDP, e.g. "sha-256", and the digest), 1 when every one matches one,
// 0 while either list is still empty. A fingerprint of an unknown algorithm matches nothing.
int matchCertificates(const QList<QByteArray> &certificatesDer, const QList<QPair<QString, QByteArray>> &fingerprints);
// The first certificate of a PEM text as DER; empty when there is none.
QByteArray certificateFromPem(const QByteArray &pem);

// State the streaming threads touch. Shared (by reference count) with the signal handlers, so it outlives
// whichever of session and pipeline goes first.
struct Streaming {
    std::shared_ptr<MainRelay> relay;
    std::weak_ptr<SessionCore> core;  // locked only on the main thread
    GstElement *pipeline = nullptr;   // the rest are borrowed from the pipeline, which outlives the threads
    GstElement *mixer = nullptr;
    GstElement *playSink = nullptr;
    bool nullSink = true;
    std::shared_ptr<FrameRelay> remoteFrames;

    std::atomic<quint64> audioBuffers{0};
    std::atomic<quint64> videoFrames{0};
    std::atomic<double> levelDb{-200.0};
    std::atomic<qint64> firstAudioNs{0};
    std::atomic<qint64> lastAudioNs{0};
    std::atomic<int> dtmfPayloadType{-1};
    std::atomic<bool> remoteVideoWanted{false};

    // Until the peer's certificate matches its fingerprint, nothing is played, shown or sent.
    // 0: not known yet, 1: matches, -1: does not.
    std::atomic<int> certificate{0};
    QList<QPair<QString, QByteArray>> expectedFingerprints;  // mutex
    QList<QByteArray> peerCertificates;                      // DER; mutex

    std::mutex mutex;
    LocalStream::AudioTap playoutTap;
    std::vector<GstRef<GstElement>> videoValves;
    std::vector<GstRef<GstElement>> jitterBuffers;
    std::shared_ptr<PlayoutOutput> output;  // speaker switching
    double levelAcc = 0;
    int levelCount = 0;

    void setRemoteVideoWanted(bool wanted);
    void addVideoValve(GstElement *valve);  // a new decoder's valve, set to the current state
    int checkCertificatesLocked() const { return matchCertificates(peerCertificates, expectedFingerprints); }
};
using StreamingPtr = std::shared_ptr<Streaming>;

// Signal handlers get their own reference to the state as user data.
Streaming *streamingFrom(gpointer user);
void deleteStreaming(gpointer user, GClosure * = nullptr);
inline gpointer streamingRef(const StreamingPtr &st) { return new StreamingPtr(st); }
template<class Fn>
void connectStreaming(gpointer instance, const char *signal, Fn fn, const StreamingPtr &st)
{
    g_signal_connect_data(instance, signal, G_CALLBACK(fn), streamingRef(st), deleteStreaming, GConnectFlags(0));
}
// Runs fn on the main thread with the session, unless the session is gone by then.
void postToCore(Streaming *st, std::function<void(SessionCore &)> fn);

// The callbacks; user data is a streamingRef.
GstBusSyncReply onSessionBus(GstBus *, GstMessage *msg, gpointer user);
void onDeepElementAdded(GstBin *, GstBin *, GstElement *element, gpointer user);
void onGatheringNotify(GObject *webrtc, GParamSpec *, gpointer user);
void onIceNotify(GObject *webrtc, GParamSpec *, gpointer user);
void onConnectionNotify(GObject *webrtc, GParamSpec *, gpointer user);
void onLocalCandidate(GstElement *webrtc, guint mline, gchar *candidate, gpointer user);
void onPlayoutHandoff(GstElement *, GstBuffer *buf, GstPad *, gpointer user);
GstPadProbeReturn onPlayoutBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer user);
GstPadProbeReturn countBuffers(GstPad *, GstPadProbeInfo *, gpointer counter);

} // namespace platform::gstmedia
