// Capture: test sources, the local preview, mute and camera-off content, camera switching, release, and
// clear errors (never a hang) when a device is missing.

#include "gst_local_stream.h"
#include "gst_media_engine.h"
#include "testenv.h"

#include <QTest>

#include <atomic>
#include <mutex>

using platform::GstMediaEngine;
using platform::GstMediaOptions;
using platform::MediaConstraints;
using platform::MediaError;
using platform::MediaStream;
using platform::gstmedia::LocalStream;

namespace {

// Runs a capture engine and judges it by what comes out: sample peaks from an audio tap, pixel
// statistics from preview frames, and the engine's count of running captures. Most tests take
// generated sources from testOptions() and a stream from capture(), while the missing-device test
// builds its own options with test sources off. The tap's results are shared under a mutex, and
// the preview callbacks write to locals of the test. Content is mostly polled with a timeout,
// because a change of mute or camera shows only in later buffers or frames.
GstMediaOptions testOptions()
{
    GstMediaOptions o;
    o.testSources = true;
    o.playToDevice = false;
    o.videoWidth = 320;
    o.videoHeight = 240;
    o.videoFps = 15;
    return o;
}

// A wait that ends without a result becomes a null stream, which the callers check before they use
// it.
std::shared_ptr<MediaStream> capture(GstMediaEngine &engine, bool audio, bool video)
{
    MediaConstraints c;
    c.audio = audio;
    c.video = video;
    auto s = testenv::await(engine.getUserMedia(c), 30000);
    return s ? *s : nullptr;
}

// Share of pixels that are clearly coloured (not grey/black): the test pattern's bars are, black is not.
double colourful(const QImage &img)
{
    // Every 8th pixel in both directions is enough: a 320x240 frame gives 40 x 30 = 1200 samples,
    // so a share above 0.3 means more than 360 coloured ones.
    int n = 0, total = 0;
    for (int y = 0; y < img.height(); y += 8)
        for (int x = 0; x < img.width(); x += 8) {
            const QColor c = img.pixelColor(x, y);
            ++total;
            // Both limits are needed: a nearly black pixel such as (10, 0, 0) is fully saturated,
            // and only its value of 10 keeps it out.
            if (c.saturation() > 100 && c.value() > 60)
                ++n;
        }
    // A null image has no samples and gives 0, so a wait for colour goes on until a frame has
    // come.
    return total ? double(n) / total : 0.0;
}

// The highest grey level, 0 to 255, on a 4-pixel grid. One bright sample is enough to raise it, so
// a low result speaks for the whole grid, not for an average. A null image gives 0 too.
double brightest(const QImage &img)
{
    int best = 0;
    for (int y = 0; y < img.height(); y += 4)
        for (int x = 0; x < img.width(); x += 4)
            best = std::max(best, qGray(img.pixel(x, y)));
    return best;
}

} // namespace

class TestMediaCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void testSourcesCaptureAndRelease_data();
    void testSourcesCaptureAndRelease();
    void mutedMicrophoneDeliversSilence();
    void previewShowsCameraOrBlack();
    void switchCameraCycles();
    void missingDevicesFailClearly_data();
    void missingDevicesFailClearly();
};

void TestMediaCapture::testSourcesCaptureAndRelease_data()
{
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("video");
    QTest::newRow("microphone") << true << false;
    QTest::newRow("microphone and camera") << true << true;
    QTest::newRow("camera") << false << true;
}

void TestMediaCapture::testSourcesCaptureAndRelease()
{
    QFETCH(bool, audio);
    QFETCH(bool, video);
    GstMediaEngine engine(testOptions());
    auto stream = capture(engine, audio, video);
    QVERIFY(stream);
    QVERIFY(stream->isLocal());
    QCOMPARE(stream->hasAudio(), audio);
    QCOMPARE(stream->hasVideo(), video);
    QVERIFY(!stream->id().isEmpty());
    // A stream counts once, also when it holds both microphone and camera.
    QCOMPARE(engine.runningCaptureCount(), 1);
    QCOMPARE(stream->switchCamera(), video);  // two test cameras; nothing to switch without video

    // The second stop() must change nothing: the count below has to be 0 after both.
    stream->stop();
    stream->stop();
    QVERIFY(stream->isStopped());
    QCOMPARE(engine.runningCaptureCount(), 0);
    // The start value differs from the expected one, so the comparison passes only if the call
    // wrote the state. With a timeout of 0 it doesn't wait for a change, so stop() must have
    // brought the pipeline down before it returned.
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(static_cast<LocalStream *>(stream.get())->pipeline(), &state, nullptr, 0);
    QCOMPARE(state, GST_STATE_NULL);
    // Refused in every row now, also in those where the same call succeeded before the stop.
    QVERIFY(!stream->switchCamera());

    // Dropping the stream without stop() releases it as well.
    auto other = capture(engine, audio, video);
    QVERIFY(other);
    QCOMPARE(engine.runningCaptureCount(), 1);
    other.reset();
    QCOMPARE(engine.runningCaptureCount(), 0);
}

void TestMediaCapture::mutedMicrophoneDeliversSilence()
{
    GstMediaEngine engine(testOptions());
    auto stream = capture(engine, true, false);
    QVERIFY(stream);
    auto *local = static_cast<LocalStream *>(stream.get());
    std::mutex m;
    qint64 peak = 0;
    GstClockTime lastTime = 0;
    bool monotonic = true;
    int buffers = 0;
    // Called for each captured buffer, with its samples, rate and running time. It keeps the
    // loudest sample and the number of buffers since the last reset().
    local->setCaptureTap([&](const qint16 *s, int n, int rate, GstClockTime t) {
        std::lock_guard lock(m);
        qint64 p = 0;
        for (int i = 0; i < n; ++i)
            p = std::max<qint64>(p, std::abs(int(s[i])));
        peak = std::max(peak, p);
        // Once false it stays false, and reset() leaves it and lastTime alone, so the check at the
        // end covers the whole run, the mute and unmute included.
        monotonic = monotonic && rate == 48000 && t > lastTime;
        lastTime = t;
        ++buffers;
    });
    auto reset = [&] {
        std::lock_guard lock(m);
        peak = 0;
        buffers = 0;
    };
    // Waits until n buffers have been counted since the last reset(), or gives false after 10 s.
    // The lock is held only for each look at the counter, so the tap can get in between.
    auto seen = [&](int n) {
        return QTest::qWaitFor([&] {
            std::lock_guard lock(m);
            return buffers >= n;
        }, 10000);
    };
    QVERIFY(seen(10));
    QVERIFY2(peak > 3000, "the tone is there");
    stream->setAudioEnabled(false);
    QVERIFY(!stream->audioEnabled());
    QVERIFY(seen(1));
    // The peak still holds the tone from before the mute, over 3000, and would fail the check for
    // silence if it were kept.
    reset();
    QVERIFY(seen(10));
    // Muted means exact zeros in buffers that keep coming, not a quieter tone or a stopped flow.
    QCOMPARE(peak, qint64(0));
    stream->setAudioEnabled(true);
    QVERIFY(seen(1));
    reset();
    QVERIFY(seen(10));
    QVERIFY(peak > 3000);
    std::lock_guard lock(m);
    QVERIFY2(monotonic, "48 kHz buffers with rising running times");
    local->setCaptureTap({});
}

void TestMediaCapture::previewShowsCameraOrBlack()
{
    GstMediaEngine engine(testOptions());
    auto stream = capture(engine, false, true);
    QVERIFY(stream);
    QImage last;
    int frames = 0;
    stream->setFrameCallback([&](const QImage &img) {
        last = img;
        ++frames;
    });
    QTRY_VERIFY_WITH_TIMEOUT(frames > 0, 30000);
    QCOMPARE(last.size(), QSize(320, 240));
    QTRY_VERIFY_WITH_TIMEOUT(colourful(last) > 0.3, 30000);

    stream->setVideoEnabled(false);
    QVERIFY(!stream->videoEnabled());
    // The last frame is still a coloured one here, so this waits for a black one to replace it. A
    // preview that merely froze would time out.
    QTRY_VERIFY_WITH_TIMEOUT(brightest(last) < 20, 30000);
    stream->setVideoEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(colourful(last) > 0.3, 30000);

    // The callback writes to locals declared after the stream, which are destroyed before it, so
    // it is taken off first.
    stream->setFrameCallback({});
    stream->stop();
}

void TestMediaCapture::switchCameraCycles()
{
    GstMediaEngine engine(testOptions());
    auto stream = capture(engine, true, true);
    QVERIFY(stream);
    auto *local = static_cast<LocalStream *>(stream.get());
    QCOMPARE(local->cameraCount(), 2);
    QImage last;
    stream->setFrameCallback([&](const QImage &img) { last = img; });
    QTRY_VERIFY_WITH_TIMEOUT(colourful(last) > 0.3, 30000);
    const QString first = local->currentCamera();

    QVERIFY(stream->switchCamera());
    QVERIFY(local->currentCamera() != first);
    // The second test camera shows a ball on black: hardly any colour.
    QTRY_VERIFY_WITH_TIMEOUT(!last.isNull() && colourful(last) < 0.05, 30000);
    // The switch happens inside the same capture and doesn't start a second one.
    QCOMPARE(engine.runningCaptureCount(), 1);

    // With two cameras the second switch wraps round to the first.
    QVERIFY(stream->switchCamera());
    QCOMPARE(local->currentCamera(), first);
    QTRY_VERIFY_WITH_TIMEOUT(colourful(last) > 0.3, 30000);
    stream->setFrameCallback({});
    stream->stop();
    QCOMPARE(engine.runningCaptureCount(), 0);
}

void TestMediaCapture::missingDevicesFailClearly_data()
{
    QTest::addColumn<bool>("audio");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("audioDevice");
    QTest::addColumn<QString>("videoDevice");
    QTest::addColumn<QString>("message");
    QTest::newRow("microphone") << true << false << QStringLiteral("corvane-test-no-such-source") << QString()
                                << QStringLiteral("Microphone");
    QTest::newRow("camera") << false << true << QString() << QStringLiteral("/dev/corvane-test-no-such-camera")
                            << QStringLiteral("Camera");
    // Asking for neither device is an error as well, not an empty stream.
    QTest::newRow("nothing asked") << false << false << QString() << QString() << QStringLiteral("Nothing to capture");
}

void TestMediaCapture::missingDevicesFailClearly()
{
    QFETCH(bool, audio);
    QFETCH(bool, video);
    QFETCH(QString, audioDevice);
    QFETCH(QString, videoDevice);
    QFETCH(QString, message);
    GstMediaOptions o;
    o.testSources = false;
    o.playToDevice = false;
    o.audioInputDevice = audioDevice;
    if (!videoDevice.isEmpty())
        o.videoDevices = {videoDevice};
    // Well below the 20 s wait further down, so the engine's own error has to arrive before that
    // wait runs out.
    o.captureTimeoutMs = 3000;
    GstMediaEngine engine(o);
    MediaConstraints c;
    c.audio = audio;
    c.video = video;
    bool threw = false;
    try {
        // Comes back (with an error) well within the wait: no hang.
        testenv::await(engine.getUserMedia(c), 20000);
    } catch (const MediaError &e) {
        threw = true;
        QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
    }
    // A wait that timed out and a capture that succeeded would both get here without an exception,
    // and both fail.
    QVERIFY2(threw, "capture from a missing device failed");
    QCOMPARE(engine.runningCaptureCount(), 0);
}

QTEST_GUILESS_MAIN(TestMediaCapture)
#include "tst_media_capture.moc"
