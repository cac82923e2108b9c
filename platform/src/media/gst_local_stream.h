#pragma once
// A captured local stream: its own pipeline (microphone and/or camera, or test sources) ending in app
// sinks. Calls consume it through app sources in their pipelines; buffers keep their running time, which
// all pipelines of the engine share. Disabling a track replaces its content (silence, black frames), so
// the microphone's or camera's media stop reaching every consumer at once.

#include "gst_support.h"

#include <platform/media.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace platform::gstmedia {

class LocalStream : public MediaStream {
public:
    LocalStream(std::shared_ptr<EngineCore> core, MediaConstraints constraints);
    ~LocalStream() override;

    // Builds and starts capture; completes when every track has delivered a first buffer.
    // Throws MediaError when a device is missing or fails, or nothing arrives in time.
    QCoro::Task<void> start();

    QString id() const override { return m_id; }
    bool isLocal() const override { return true; }
    bool hasAudio() const override { return m_constraints.audio; }
    bool hasVideo() const override { return m_constraints.video; }
    void setAudioEnabled(bool enabled) override;
    bool audioEnabled() const override;
    void setVideoEnabled(bool enabled) override;
    bool videoEnabled() const override;
    bool switchCamera() override;
    // Keeps the flag and switches the output of every call that sends this stream.
    void setSpeakerphoneOn(bool on) override;
    void stop() override;
    bool isStopped() const override { return m_stopped; }
    void setFrameCallback(std::function<void(const QImage &)> onFrame) override;

    // Calls attach their app sources (either may be null); returns a handle for detach.
    int attach(GstElement *audioAppSrc, GstElement *videoAppSrc);
    void detach(int handle);
    // A call's own microphone: a bin (floating) with one source pad in the capture format, for the head of
    // the call's send path, so that capture runs on the call's streaming thread with no relay between
    // pipelines. Mute and the capture tap apply to it as to this stream's own capture; the stream's own
    // microphone rests while a call holds one, and stop() stops them all. Null without audio or once
    // stopped. It captures at `rate` (mono S16), so a send path whose echo canceller runs at a lower rate
    // than the stream's 48 kHz needs no resampler of its own; the capture tap reports that rate.
    // attachAudioSource registers the bin (returns a handle for detach, 0 once stopped).
    GstElement *makeCallAudioSource(int rate);
    int attachAudioSource(GstElement *source);
    // A call's playout that follows this stream's speakerphone for as long as the call lives.
    void addPlayout(std::weak_ptr<PlayoutOutput> output);
    // Upstream latency of capture, for the consumers' app sources.
    GstClockTime captureLatency() const;

    // Observation for tests and benchmarks.
    GstElement *pipeline() const { return m_pipeline.get(); }
    QString currentCamera() const;
    int cameraCount() const { return int(m_cameras.size()); }
    // Called on the capture thread (a call's send thread while the call captures) for every audio buffer:
    // samples (S16, mono), count, rate, and the monotonic clock time (ns, the clock of
    // std::chrono::steady_clock) of the first sample.
    using AudioTap = std::function<void(const qint16 *samples, int count, int rate, GstClockTime clockTime)>;
    void setCaptureTap(AudioTap tap);

    struct Shared;
    // Main thread, from the capture callbacks.
    void checkStarted();
    void onCaptureError(const QString &text);

private:
    struct Camera {
        QString label;
        QString path;            // v4l2 device path
        GstRef<GstDevice> device;  // from the device monitor
        QString testPattern;     // test source
    };

    void buildAudio();
    std::vector<GstElement *> makeMicrophoneChain(bool forCall, int rate);
    void updateOwnMicrophone();
    void setOwnMicrophoneResting(bool resting);
    void buildVideo();
    GstRef<GstElement> makeCameraBin(const Camera &camera);
    void discoverCameras();

    std::shared_ptr<EngineCore> m_core;
    MediaConstraints m_constraints;
    QString m_id;
    std::shared_ptr<MainRelay> m_relay;
    std::shared_ptr<Shared> m_shared;
    GstRef<GstElement> m_pipeline;
    std::vector<GstElement *> m_micChain;  // this stream's own microphone branch (borrowed from the pipeline)
    bool m_micResting = false;
    GstElement *m_cameraBin = nullptr;     // borrowed from the pipeline, like the tee and the valve
    GstElement *m_videoTee = nullptr;
    GstElement *m_previewValve = nullptr;
    std::vector<Camera> m_cameras;
    std::vector<std::weak_ptr<PlayoutOutput>> m_playouts;
    size_t m_cameraIndex = 0;
    bool m_started = false;
    bool m_stopped = false;
    std::optional<Wait> m_startWait;
    QString m_startError;
    GstClockTime m_latency = 0;
};

} // namespace platform::gstmedia
