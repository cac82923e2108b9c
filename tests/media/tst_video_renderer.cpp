// The call screen's video renderer: binding to a stream and letting go, newest frame wins, scaled to fit
// with the aspect kept, mirrored preview, and frames from a real capture arriving on the main thread.

#include "gst_media_engine.h"
#include "testenv.h"
#include "ui/video_renderer.h"

#include <QApplication>
#include <QTest>
#include <QThread>

using ui::VideoRenderer;

namespace {

// A stream driven by hand: push() calls the bound callback synchronously on the test's own thread,
// and the public callback member lets a test see whether the renderer is still bound.
class FakeStream : public platform::MediaStream {
public:
    QString id() const override { return QStringLiteral("fake"); }
    bool isLocal() const override { return false; }
    bool hasAudio() const override { return false; }
    bool hasVideo() const override { return true; }
    void setAudioEnabled(bool) override {}
    bool audioEnabled() const override { return true; }
    void setVideoEnabled(bool) override {}
    bool videoEnabled() const override { return true; }
    bool switchCamera() override { return false; }
    void stop() override {}
    bool isStopped() const override { return false; }
    void setFrameCallback(std::function<void(const QImage &)> cb) override
    {
        // An empty function passed here means the renderer has let go; the binding tests read that
        // state straight from callback.
        callback = std::move(cb);
        ++binds;
    }
    void push(const QImage &img)
    {
        // After a release callback is empty, and calling an empty std::function throws
        // std::bad_function_call, so the frame is dropped instead.
        if (callback)
            callback(img);
    }
    std::function<void(const QImage &)> callback;
    int binds = 0;
};

// Left half red, right half blue.
QImage halves(QSize size)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::blue);
    // Integer division leaves the spare column of an odd width blue; a 160 pixel wide image is red
    // for x 0 to 79 and blue for 80 to 159.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            img.setPixel(x, y, qRgb(255, 0, 0));
    return img;
}

QColor at(const QImage &img, QPoint p)
{
    return img.pixelColor(p);
}

} // namespace

class TestVideoRenderer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scalesToFitKeepingAspect_data();
    void scalesToFitKeepingAspect();
    void newestFrameWinsAndMirrors();
    void bindsReleasesAndIgnoresStaleBindings();
    void showsFramesOfACapturedStream();
};

void TestVideoRenderer::scalesToFitKeepingAspect_data()
{
    QTest::addColumn<QSize>("widget");
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("same aspect fills") << QSize(400, 300) << QSize(160, 120) << QRect(0, 0, 400, 300);
    // Height is the limit here: 200 * 160 / 120 = 266.67, cut to 266, and the remaining 134 pixels
    // split into 67 on either side.
    QTest::newRow("wide widget: bars left and right") << QSize(400, 200) << QSize(160, 120) << QRect(67, 0, 266, 200);
    QTest::newRow("tall widget: bars above and below") << QSize(200, 400) << QSize(160, 120) << QRect(0, 125, 200, 150);
    QTest::newRow("small frame is enlarged") << QSize(640, 480) << QSize(32, 24) << QRect(0, 0, 640, 480);
    QTest::newRow("miniature") << QSize(200, 200) << QSize(640, 480) << QRect(0, 25, 200, 150);
}

void TestVideoRenderer::scalesToFitKeepingAspect()
{
    QFETCH(QSize, widget);
    QFETCH(QSize, frame);
    QFETCH(QRect, expected);
    FakeStream stream;
    VideoRenderer r;
    r.resize(widget);
    r.setStream(&stream);
    QCOMPARE(r.stream(), &stream);
    QVERIFY(!r.hasFrame());
    stream.push(halves(frame));
    QVERIFY(r.hasFrame());
    QCOMPARE(r.videoRect(), expected);
    const QImage shot = r.grab().toImage();
    const QRect v = r.videoRect();
    // The samples sit a quarter of the width from the centre, in the middle of a colour half, so
    // blending at the seam or the edges by scaling cannot change them.
    QCOMPARE(at(shot, v.center() - QPoint(v.width() / 4, 0)), QColor(Qt::red));
    QCOMPARE(at(shot, v.center() + QPoint(v.width() / 4, 0)), QColor(Qt::blue));
    // A bar is sampled at pixel 1, so it is checked just when the picture starts beyond pixel 2;
    // the 400x200 row has left = 67.
    if (v.left() > 2)
        QCOMPARE(at(shot, QPoint(1, widget.height() / 2)), QColor(Qt::black));
    if (v.top() > 2)
        QCOMPARE(at(shot, QPoint(widget.width() / 2, 1)), QColor(Qt::black));
}

void TestVideoRenderer::newestFrameWinsAndMirrors()
{
    FakeStream stream;
    VideoRenderer r;
    r.resize(320, 240);
    r.setStream(&stream);
    QImage green(160, 120, QImage::Format_RGB32);
    green.fill(Qt::green);
    QSize announced;
    connect(&r, &VideoRenderer::frameSizeChanged, [&](const QSize &s) { announced = s; });
    stream.push(green);
    stream.push(halves(QSize(160, 120)));
    // Both frames were pushed before the first grab, so both count, yet the grab below must show
    // the second one: red at x = 40, not green.
    QCOMPARE(r.framesReceived(), quint64(2));
    QCOMPARE(announced, QSize(160, 120));
    QImage shot = r.grab().toImage();
    QCOMPARE(at(shot, QPoint(40, 120)), QColor(Qt::red));

    // No new frame is pushed, so mirroring has to apply to the frame already held: x = 40 turns
    // blue and x = 280 red.
    r.setMirrored(true);
    shot = r.grab().toImage();
    QCOMPARE(at(shot, QPoint(40, 120)), QColor(Qt::blue));
    QCOMPARE(at(shot, QPoint(280, 120)), QColor(Qt::red));

    stream.push(QImage());  // an empty frame changes nothing
    QCOMPARE(r.framesReceived(), quint64(2));
}

void TestVideoRenderer::bindsReleasesAndIgnoresStaleBindings()
{
    FakeStream first, second;
    auto r = std::make_unique<VideoRenderer>();
    r->resize(160, 120);
    r->setStream(&first);
    QVERIFY(first.callback);
    // The copy stands for a producer that fetched the callback before the switch; it stays
    // callable after the stream has dropped its own.
    const auto stale = first.callback;
    first.push(halves(QSize(16, 12)));
    QVERIFY(r->hasFrame());

    r->setStream(&second);
    QVERIFY2(!first.callback, "the previous stream is released");
    QVERIFY(second.callback);
    QVERIFY2(!r->hasFrame(), "the previous stream's picture is gone");
    stale(halves(QSize(16, 12)));
    QVERIFY2(!r->hasFrame(), "a callback of an old binding draws nothing");

    second.push(halves(QSize(16, 12)));
    QVERIFY(r->hasFrame());
    r->release();
    QVERIFY(!second.callback);
    QVERIFY(!r->hasFrame());
    QCOMPARE(r->stream(), nullptr);
    const QImage shot = r->grab().toImage();
    QCOMPARE(at(shot, QPoint(80, 60)), QColor(Qt::black));

    r->setStream(&second);
    const auto kept = second.callback;
    r.reset();
    QVERIFY2(!second.callback, "destroying the renderer releases the stream");
    kept(halves(QSize(16, 12)));  // must not touch the destroyed renderer
}

void TestVideoRenderer::showsFramesOfACapturedStream()
{
    platform::GstMediaOptions o;
    o.testSources = true;
    o.playToDevice = false;
    o.videoWidth = 320;
    o.videoHeight = 240;
    o.videoFps = 15;
    auto engine = platform::createGstMediaEngine(o);
    platform::MediaConstraints c;
    c.audio = false;
    c.video = true;
    auto stream = testenv::await(engine->getUserMedia(c), 30000);
    QVERIFY(stream && *stream);
    VideoRenderer r;
    r.resize(200, 200);
    QThread *mainThread = QThread::currentThread();
    bool offThread = false;
    // Connected without a context object, the lambda runs in whichever thread emits the signal,
    // which is what makes the thread comparison meaningful. The connection precedes setStream so
    // that the first announcement is seen.
    connect(&r, &VideoRenderer::frameSizeChanged, [&] { offThread = offThread || QThread::currentThread() != mainThread; });
    r.setStream(stream->get());
    // The macro keeps processing events while it waits, which frames handed over through the main
    // thread's event loop need.
    QTRY_VERIFY_WITH_TIMEOUT(r.framesReceived() >= 3, 30000);
    QVERIFY(!offThread);
    QCOMPARE(r.frameSize(), QSize(320, 240));
    QCOMPARE(r.videoRect(), QRect(0, 25, 200, 150));
    r.release();
    (*stream)->stop();
}

QTEST_MAIN(TestVideoRenderer)
#include "tst_video_renderer.moc"
