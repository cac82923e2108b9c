// The echo's delay as the engine finds it before the canceller would: far-end sound against a microphone
// that hears it through a delay and an attenuation, with or without the near end's own noise, in the
// 10 ms blocks and the running times the pipeline hands over.

#include "gst_session_echo.h"

#include <QTest>

#include <cmath>
#include <random>
#include <vector>

using platform::gstmedia::EchoDelayEstimator;

namespace {

constexpr int kRate = 16000;  // the echo canceller's, which the estimate is fed at
constexpr int kBlock = kRate / 100;

// Far-end "speech": noise shaped by a syllable-rate envelope, with pauses, as a voice comes and goes.
std::vector<qint16> farEnd(int seconds, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    std::vector<qint16> s(size_t(seconds) * kRate);
    double low = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = double(i) / kRate;
        const double envelope = std::fmod(t, 2.0) < 1.6 ? std::pow(std::sin(M_PI * 4 * t), 2) : 0.0;
        low = 0.7 * low + 0.3 * noise(rng);  // more low than high, as a voice
        s[i] = qint16(std::clamp(6000.0 * envelope * low, -32767.0, 32767.0));
    }
    return s;
}

struct Run {
    std::vector<double> foundMs;  // each estimate, in order
    double firstFoundS = -1;      // seconds of call when the first came
    int attempts = 0;
    bool gaveUp = false;
    qint64 mostWork = 0;  // multiply-adds of the search in one block of the microphone
};

// No block of the microphone pays for a whole search of the range: the thread that takes it must hand
// each 10 ms block on in time, in a slow build too. A twentieth of one is what a block may take.
constexpr qint64 kBlockWorkLimit = EchoDelayEstimator::kWideSearchWork / 20;

// Plays `far` as the reference and hears it back `delayMs` later (switching to `laterDelayMs` half way),
// `attenuationDb` quieter, plus near-end noise at `noiseDb` dBFS (none below -100).
Run run(const std::vector<qint16> &far, double delayMs, double laterDelayMs, double attenuationDb, double noiseDb)
{
    EchoDelayEstimator e(kRate);
    Run r;
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 32768.0 * std::pow(10.0, noiseDb / 20));
    const double gain = std::pow(10.0, -attenuationDb / 20);
    // What is played is stamped with when it will sound, 60 ms ahead of what the microphone takes now.
    const qint64 leadSamples = kRate * 60 / 1000;
    const qint64 startNs = 1'000'000'000;
    std::vector<qint16> mic(kBlock);
    for (size_t b = 0; b + kBlock <= far.size(); b += kBlock) {
        const qint64 t = startNs + qint64(b) * 1'000'000'000 / kRate;
        e.addReference(t + leadSamples * 1'000'000'000 / kRate, far.data() + b, kBlock);
        const double d = b < far.size() / 2 ? delayMs : laterDelayMs;
        const qint64 delaySamples = std::llround(d * kRate / 1000.0);
        for (int i = 0; i < kBlock; ++i) {
            const qint64 src = qint64(b) + i - delaySamples - leadSamples;
            double v = noiseDb > -100 ? noise(rng) : 0.0;
            if (src >= 0)
                v += gain * far[size_t(src)];
            mic[size_t(i)] = qint16(std::clamp(v, -32767.0, 32767.0));
        }
        if (auto lag = e.addCapture(t, mic.data(), kBlock)) {
            r.foundMs.push_back(double(*lag) / 1e6);
            if (r.firstFoundS < 0)
                r.firstFoundS = double(b) / kRate;
        }
    }
    r.attempts = e.attempts();
    r.gaveUp = e.finished();
    r.mostWork = e.mostWorkInOneCapture();
    return r;
}

} // namespace

class TestMediaEchoDelay : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void findsTheEcho_data();
    void findsTheEcho();
    void noEchoCostsNothingForLong_data();
    void noEchoCostsNothingForLong();
    void aQuietFarEndIsNotSearched();
};

void TestMediaEchoDelay::findsTheEcho_data()
{
    QTest::addColumn<double>("delayMs");
    QTest::addColumn<double>("laterDelayMs");
    QTest::addColumn<double>("attenuationDb");
    QTest::addColumn<double>("noiseDb");
    QTest::newRow("handset: short, quiet") << 25.0 << 25.0 << 20.0 << -200.0;
    QTest::newRow("speakerphone: long, loud") << 240.0 << 240.0 << 6.0 << -200.0;
    QTest::newRow("near the end of the search") << 560.0 << 560.0 << 6.0 << -200.0;
    QTest::newRow("a noisy room") << 130.0 << 130.0 << 10.0 << -45.0;
    QTest::newRow("the sound server's buffer grows") << 130.0 << 142.0 << 10.0 << -200.0;
    QTest::newRow("and shrinks") << 130.0 << 118.0 << 10.0 << -200.0;
    QTest::newRow("the path changes: far from where it was") << 100.0 << 400.0 << 10.0 << -200.0;
}

void TestMediaEchoDelay::findsTheEcho()
{
    QFETCH(double, delayMs);
    QFETCH(double, laterDelayMs);
    QFETCH(double, attenuationDb);
    QFETCH(double, noiseDb);
    const Run r = run(farEnd(12, 1), delayMs, laterDelayMs, attenuationDb, noiseDb);
    QVERIFY2(!r.foundMs.empty(), qPrintable(QStringLiteral("nothing found in %1 tries").arg(r.attempts)));
    QVERIFY(!r.gaveUp);
    // Found within half the canceller's block (4 ms) of the truth, early: two windows of half a second
    // agree, after the longest delay looked for.
    QVERIFY2(std::abs(r.foundMs.front() - delayMs) <= 2, qPrintable(QString::number(r.foundMs.front())));
    QVERIFY2(r.firstFoundS <= 2.5, qPrintable(QStringLiteral("first found after %1 s").arg(r.firstFoundS)));
    // Followed when it moves, and only then.
    QVERIFY2(std::abs(r.foundMs.back() - laterDelayMs) <= 2, qPrintable(QString::number(r.foundMs.back())));
    if (laterDelayMs == delayMs)
        QCOMPARE(r.foundMs.size(), size_t(1));
    QVERIFY2(r.mostWork <= kBlockWorkLimit, qPrintable(QStringLiteral("%1 multiply-adds in one block").arg(r.mostWork)));
}

static std::vector<qint16> tone(int seconds, double hz, double phase)
{
    std::vector<qint16> s(size_t(seconds) * kRate);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = qint16(9000 * std::sin(2 * M_PI * hz * double(i) / kRate + phase));
    return s;
}

void TestMediaEchoDelay::noEchoCostsNothingForLong_data()
{
    QTest::addColumn<int>("far");   // 0: speech, 1: a 660 Hz tone
    QTest::addColumn<int>("near");  // the same, other speech or the tone at another phase
    QTest::newRow("a headset: the microphone hears only the near end") << 0 << 0;
    QTest::newRow("the same tone at both ends: it matches at every period") << 1 << 1;
}

void TestMediaEchoDelay::noEchoCostsNothingForLong()
{
    QFETCH(int, far);
    QFETCH(int, near);
    EchoDelayEstimator e(kRate);
    const std::vector<qint16> played = far == 0 ? farEnd(30, 1) : tone(30, 660, 0);
    const std::vector<qint16> heard = near == 0 ? farEnd(30, 2) : tone(30, 660, 1.0);
    for (size_t b = 0; b + kBlock <= played.size(); b += kBlock) {
        const qint64 t = 1'000'000'000 + qint64(b) * 1'000'000'000 / kRate;
        e.addReference(t, played.data() + b, kBlock);
        QVERIFY(!e.addCapture(t, heard.data() + b, kBlock));
    }
    // The search stops after its tries.
    QVERIFY(e.finished());
    QCOMPARE(e.attempts(), EchoDelayEstimator::kMaxAttempts);
    QVERIFY2(e.mostWorkInOneCapture() <= kBlockWorkLimit,
             qPrintable(QStringLiteral("%1 multiply-adds in one block").arg(e.mostWorkInOneCapture())));
    // What a try costs, beside the products of every sample at every lag of the whole range.
    qInfo("%lld multiply-adds per try, at most %lld in one block; %lld products at every lag",
          e.workDone() / e.attempts(), e.mostWorkInOneCapture(),
          qint64(EchoDelayEstimator::kMaxLag) * EchoDelayEstimator::kWindow);
}

void TestMediaEchoDelay::aQuietFarEndIsNotSearched()
{
    EchoDelayEstimator quiet(kRate);
    const std::vector<qint16> silence(size_t(10) * kRate, 0), near = farEnd(10, 2);
    for (size_t b = 0; b + kBlock <= silence.size(); b += kBlock) {
        const qint64 t = 1'000'000'000 + qint64(b) * 1'000'000'000 / kRate;
        quiet.addReference(t, silence.data() + b, kBlock);
        quiet.addCapture(t, near.data() + b, kBlock);
    }
    QCOMPARE(quiet.attempts(), 0);
    QVERIFY(!quiet.finished());
}

QTEST_GUILESS_MAIN(TestMediaEchoDelay)
#include "tst_media_echo_delay.moc"
