#include "gst_session_echo.h"

#include <QDebug>
#include <QString>

#include <algorithm>
#include <cmath>

namespace platform::gstmedia {

namespace {

constexpr int kRing = EchoDelayEstimator::kMaxLag + EchoDelayEstimator::kWindow + EchoDelayEstimator::kRate / 2;
// Below these the window holds no far end to look for (-45 dBFS) or no microphone at all (-70 dBFS).
constexpr double kReferenceFloor = 3.2e-5;
constexpr double kCaptureFloor = 1e-7;
// How alike the microphone must be to the far end's sound at the best lag: an echo through a linear
// path correlates far above this, speech of the near end with the far end's hardly at all.
constexpr double kMinCorrelation = 0.3;
constexpr int kAgreement = EchoDelayEstimator::kRate * 4 / 1000;  // one block of the canceller's filter
// How much the best match must stand above any other lag's (4 ms or more away) to be the echo's.
constexpr double kDistinct = 0.6;

// A far end this alike to itself one period later (4-24 ms) makes any echo of it match as well a period
// off: far above kDistinct, so no delay could be told from the window.
constexpr double kRepeats = 0.9;

GstClockTime runningTime(GstPad *pad, GstBuffer *buf)
{
    GstClockTime t = GST_BUFFER_PTS(buf);
    if (!GST_CLOCK_TIME_IS_VALID(t))
        return t;
    GstEvent *seg = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0);
    if (!seg)
        return GST_CLOCK_TIME_NONE;
    const GstSegment *segment = nullptr;
    gst_event_parse_segment(seg, &segment);
    t = gst_segment_to_running_time(segment, GST_FORMAT_TIME, t);
    gst_event_unref(seg);
    return t;
}

struct Mapped {
    explicit Mapped(GstBuffer *b) : buf(b) { ok = gst_buffer_map(buf, &info, GST_MAP_READ); }
    ~Mapped()
    {
        if (ok)
            gst_buffer_unmap(buf, &info);
    }
    const qint16 *samples() const { return reinterpret_cast<const qint16 *>(info.data); }
    int count() const { return int(info.size / sizeof(qint16)); }
    GstBuffer *buf;
    GstMapInfo info{};
    bool ok = false;
};

std::shared_ptr<EchoAlignment> &alignmentFrom(gpointer user) { return *static_cast<std::shared_ptr<EchoAlignment> *>(user); }

void deleteAlignment(gpointer user) { delete static_cast<std::shared_ptr<EchoAlignment> *>(user); }

} // namespace

namespace {

// Hands each 8 kHz sample's share of a block at the input rate (the block may start and end inside one)
// to `add`, with one division per block rather than per sample: this runs on every block of the call.
template <typename Add>
void forEachSample(int decimation, qint64 first, const qint16 *samples, int count, Add &&add)
{
    qint64 b = first / decimation;
    int phase = int(first % decimation);
    for (int j = 0; j < count; ++b, phase = 0) {
        const int take = std::min(decimation - phase, count - j);
        int sum = 0;
        for (int i = 0; i < take; ++i)
            sum += samples[j + i];
        add(b, float(sum) / (32768.f * decimation));
        j += take;
    }
}

} // namespace

namespace {

// Eight sums side by side, which the compiler turns into vector instructions (one sum would be kept in
// order, one product at a time).
float dot(const float *a, const float *b, int n)
{
    float acc[8] = {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int l = 0; l < 8; ++l)
            acc[l] += a[i + l] * b[i + l];
    float sum = 0;
    for (; i < n; ++i)
        sum += a[i] * b[i];
    for (float x : acc)
        sum += x;
    return sum;
}

constexpr int kRepeatFrom = kAgreement + 1;
constexpr int kRepeatTo = kAgreement + EchoDelayEstimator::kRate / 50;
// A tone (ringing, music on hold, a test tone from 400 Hz up) comes back in phase within the first
// periods looked at: products of those few find it at a fraction of the transforms' cost, and only a far
// end that does not repeat there (speech) pays for the transforms of the rest.
constexpr int kDirectPeriods = 8;
using E = EchoDelayEstimator;
// The whole range's correlation and, before it, the reference's energy and its match with itself: its
// own segments' transforms (those of the reference from each segment on are the main part's), one product
// each and one inverse.
constexpr int kSelfPieces = (E::kMaxLag + E::kWindow - kRepeatTo + E::kPiece - 1) / E::kPiece;
constexpr qint64 kSearchWork = E::kWideSearchWork + (E::kMaxLag + E::kWindow) +
                               qint64(kDirectPeriods) * (E::kMaxLag + E::kWindow - kRepeatTo) +
                               qint64(kSelfPieces + 1) * E::kTransformWork + qint64(kSelfPieces) * E::kProductWork;
static_assert(kRepeatTo < E::kPiece, "one inverse transform covers every period looked at");

} // namespace

void EchoDelayEstimator::addReference(qint64 runningNs, const qint16 *samples, int count)
{
    if (m_finished.load() || runningNs < 0)
        return;
    std::lock_guard lock(m_refMutex);
    if (m_finished.load())
        return;
    if (m_ref.empty())
        m_ref.assign(kRing, 0.f);
    forEachSample(m_decimation, sampleIndex(runningNs), samples, count, [this](qint64 b, float v) {
        if (b > m_refNewest) {
            for (qint64 z = std::max(m_refNewest + 1, b - kRing + 1); z <= b; ++z)
                m_ref[size_t(z % kRing)] = 0.f;
            m_refNewest = b;
        } else if (b <= m_refNewest - kRing) {
            return;
        }
        m_ref[size_t(b % kRing)] += v;
    });
}

std::optional<qint64> EchoDelayEstimator::addCapture(qint64 runningNs, const qint16 *samples, int count)
{
    if (m_finished.load() || runningNs < 0)
        return std::nullopt;
    // This block's share of a whole search, so that one ends within kSearchSpread samples of microphone.
    const qint64 given = (qint64(std::max(count / m_decimation, 1)) * kSearchWork + kSearchSpread - 1) / kSearchSpread;
    qint64 budget = given;
    std::optional<qint64> found = matchPending(budget);
    forEachSample(m_decimation, sampleIndex(runningNs), samples, count, [this](qint64 b, float v) {
        if (m_capStart < 0 || b >= m_capStart + kWindow) {
            // A full window waits for the reference to cover it (what is played is stamped with the time it
            // will be heard, so its last part may come after the microphone's); a window still waiting
            // then is dropped.
            if (m_capStart >= 0 && m_pendingStart < 0) {
                std::swap(m_cap, m_pending);
                m_pendingStart = m_capStart;
            }
            m_capStart = b;
            m_cap.assign(kWindow, 0.f);
        }
        if (b >= m_capStart)
            m_cap[size_t(b - m_capStart)] += v;
    });
    if (!found)
        found = matchPending(budget);
    m_mostWork = std::max(m_mostWork, given - budget);
    m_work += given - budget;
    if (m_finished.load()) {
        {
            std::lock_guard lock(m_refMutex);
            m_ref = {};
        }
        m_cap = {};
        m_pending = {};
        m_search.reset();
    }
    return found;
}

std::optional<qint64> EchoDelayEstimator::matchPending(qint64 &budget)
{
    while (!m_finished.load()) {
        if (!m_search && !startSearch())
            return std::nullopt;
        if (!m_search)
            continue;  // the window had nothing to search in it
        std::optional<int> lag;
        if (!stepSearch(budget, lag))
            return std::nullopt;  // this block's share is done
        const bool near = m_search->near;
        m_search.reset();
        if (const std::optional<qint64> found = endSearch(true, near, lag))
            return found;
    }
    return std::nullopt;
}

bool EchoDelayEstimator::startSearch()
{
    if (m_pendingStart < 0 || m_finished.load())
        return false;
    // Once found, the echo is followed near where it was: the sound server's buffers and the way through
    // the room move it by some milliseconds now and then.
    // A delay found on a tone (ringing, music on hold) may be off by some of its periods; when what
    // follows matches nowhere near it, the whole range is searched again.
    // Every search of the whole range counts against one budget: a call whose far end only plays tones,
    // or a headset's, costs a few of them and then only the near ones, a tenth as dear.
    const bool near = m_current && (m_misses < kMissesBeforeWideSearch || m_wideAttempts >= 2 * kMaxAttempts);
    const int lo = std::max(m_earliest, near ? *m_current - kTrackRange : 0);
    const int hi = near ? std::min(kMaxLag - 1, *m_current + kTrackRange) : kMaxLag - 1;
    const qint64 first = m_pendingStart - kMaxLag;
    // The reference from one sample before the lags looked at (the first difference starts there).
    std::vector<float> raw(size_t(kMaxLag + kWindow + 1));
    {
        std::lock_guard lock(m_refMutex);
        if (m_refNewest < m_pendingStart + kWindow - 1)
            return false;
        if (lo > hi) {
            m_pendingStart = -1;
            return false;
        }
        // The reference must cover every lag looked at.
        if (first < 0 || m_refNewest - kRing >= first) {
            m_pendingStart = -1;
            endSearch(false, near, std::nullopt);
            return true;
        }
        for (size_t q = 0; q < raw.size(); ++q)
            raw[q] = m_ref[size_t((first + kRing - 1 + qint64(q)) % kRing)];
    }
    Search s;
    s.cap = std::move(m_pending);
    m_pending = {};
    m_pendingStart = -1;
    double rawRef = 0, rawCap = 0;
    for (size_t q = 1; q < raw.size(); ++q)
        rawRef += double(raw[q]) * raw[q];
    for (float c : s.cap)
        rawCap += double(c) * c;
    if (rawCap < kCaptureFloor * kWindow || rawRef < kReferenceFloor * double(kMaxLag + kWindow)) {
        endSearch(false, near, std::nullopt);
        return true;
    }
    ++m_attempts;
    if (!m_forward) {
        m_forward.reset(gst_fft_f32_new(kTransform, FALSE));
        m_inverse.reset(gst_fft_f32_new(kTransform, TRUE));
    }
    // Both whitened (a first difference) so that the low, periodic part of voices, alike at many lags,
    // does not outweigh the rest: the match then peaks sharply at the echo's delay.
    s.ref.resize(raw.size() - 1);
    for (size_t q = 0; q < s.ref.size(); ++q)
        s.ref[q] = raw[q + 1] - raw[q];
    for (size_t i = s.cap.size(); i-- > 1;)
        s.cap[i] -= s.cap[i - 1];
    s.cap[0] = 0.f;
    s.lo = lo;
    s.hi = hi;
    s.near = near;
    m_search = std::move(s);
    return true;
}

bool EchoDelayEstimator::stepSearch(qint64 &budget, std::optional<int> &lag)
{
    Search &s = *m_search;
    if (s.energy.empty()) {
        if (budget <= 0)
            return false;
        // Prefix sums of the reference's energy, for each shift's stretch of it.
        s.energy.assign(s.ref.size() + 1, 0.0);
        for (size_t q = 0; q < s.ref.size(); ++q)
            s.energy[q + 1] = s.energy[q] + double(s.ref[q]) * s.ref[q];
        budget -= qint64(s.ref.size());
        s.refPieces.resize(s.ref.size() / kPiece + 1);
        s.sum.assign(kTransform / 2 + 1, GstFFTF32Complex{0.f, 0.f});
        s.time.assign(kTransform, 0.f);
    }
    if (!s.periodsDone) {
        // A steady tone (ringing, a test tone at both ends) repeats itself: it would match at every period and
        // be turned down after the whole search. Its own repetition shows that at a small part of the cost.
        bool repeats = false;
        if (!stepRepeats(s, kRepeatFrom, kRepeatTo, budget, repeats))
            return false;
        if (repeats) {
            lag = std::nullopt;
            return true;
        }
        s.periodsDone = true;
        s.block = -1;
        for (float c : s.cap)
            s.capEnergy += double(c) * c;
        s.match.assign(size_t(s.hi - s.lo + 1), 0.f);
    }
    if (!stepBestMatch(s, budget))
        return false;
    lag = bestOf(s, kAgreement);
    return true;
}

template <typename Take>
bool EchoDelayEstimator::stepCorrelation(Search &s, std::vector<Spectrum> &pieces, const std::vector<float> &signal,
                                         int length, int first, int last, qint64 &budget, Take &&take)
{
    const int count = (length + kPiece - 1) / kPiece;
    if (s.block < 0) {
        s.block = first / kPiece;
        s.piece = 0;
        pieces.assign(size_t(count), Spectrum());
    }
    // Transforms 2 * kPiece long, of the reference from the block's plus the segment's start on and of
    // the segment (zero after it): the first kPiece of their circular correlation are the segment's part
    // of the sums for the block's shifts, with nothing wrapped round.
    for (; s.block <= last / kPiece; ++s.block, s.piece = 0) {
        while (s.piece < count) {
            if (budget <= 0)
                return false;
            const size_t m = size_t(s.block + s.piece);
            if (s.refPieces[m].empty()) {
                std::fill(s.time.begin(), s.time.end(), 0.f);
                const size_t from = m * kPiece;
                const size_t n = std::min(size_t(kTransform), s.ref.size() - std::min(from, s.ref.size()));
                std::copy_n(s.ref.begin() + qptrdiff(from), n, s.time.begin());
                s.refPieces[m].resize(kTransform / 2 + 1);
                gst_fft_f32_fft(m_forward.get(), s.time.data(), s.refPieces[m].data());
                budget -= kTransformWork;
                continue;
            }
            Spectrum &piece = pieces[size_t(s.piece)];
            if (piece.empty()) {
                std::fill(s.time.begin(), s.time.end(), 0.f);
                const int from = s.piece * kPiece;
                std::copy_n(signal.begin() + from, std::min(kPiece, length - from), s.time.begin());
                piece.resize(kTransform / 2 + 1);
                gst_fft_f32_fft(m_forward.get(), s.time.data(), piece.data());
                budget -= kTransformWork;
                continue;
            }
            // The reference's spectrum times the segment's conjugate: their correlation.
            const Spectrum &r = s.refPieces[m];
            for (size_t f = 0; f < s.sum.size(); ++f) {
                s.sum[f].r += r[f].r * piece[f].r + r[f].i * piece[f].i;
                s.sum[f].i += r[f].i * piece[f].r - r[f].r * piece[f].i;
            }
            budget -= kProductWork;
            ++s.piece;
        }
        if (budget <= 0)
            return false;
        gst_fft_f32_inverse_fft(m_inverse.get(), s.sum.data(), s.time.data());
        budget -= kTransformWork;
        std::fill(s.sum.begin(), s.sum.end(), GstFFTF32Complex{0.f, 0.f});
        const int base = s.block * kPiece;
        for (int t = std::max(first - base, 0); t < kPiece && base + t <= last; ++t)
            if (take(base + t, s.time[size_t(t)] / float(kTransform)))
                return true;
    }
    return true;
}

bool EchoDelayEstimator::stepRepeats(Search &s, int from, int to, qint64 &budget, bool &repeats)
{
    const int n = int(s.ref.size()) - to;
    repeats = false;
    if (n <= 0)
        return true;
    const double e0 = s.energy[size_t(n)];
    const auto repeatsAt = [&](int p, double c) {
        const double ep = s.energy[size_t(n + p)] - s.energy[size_t(p)];
        repeats = e0 > 0 && ep > 0 && c > kRepeats * std::sqrt(e0 * ep);
        return repeats;
    };
    const int direct = std::min(from + kDirectPeriods, to + 1);
    if (s.period < from)
        s.period = from;
    for (; s.period < direct; ++s.period) {
        if (budget <= 0)
            return false;
        const int p = s.period;
        budget -= n;
        if (repeatsAt(p, dot(s.ref.data(), s.ref.data() + p, n)))
            return true;
    }
    if (direct > to)
        return true;
    return stepCorrelation(s, s.selfPieces, s.ref, n, direct, to, budget, repeatsAt);
}

bool EchoDelayEstimator::stepBestMatch(Search &s, qint64 &budget)
{
    const int n = int(s.cap.size());
    // Microphone sample i against the reference k samples before it: at shift kMaxLag - k into ref.
    const bool done = stepCorrelation(s, s.capPieces, s.cap, n, kMaxLag - s.hi, kMaxLag - s.lo, budget, [&](int shift, float num) {
        const int k = kMaxLag - shift;
        const double er = s.energy[size_t(shift + n)] - s.energy[size_t(shift)];
        if (er > 0 && num > 0)
            s.match[size_t(k - s.lo)] = float(double(num) / std::sqrt(s.capEnergy * er));
        return false;
    });
    if (!done)
        return false;
    // The first of equal matches, from the shortest lag on.
    for (int k = s.lo; k <= s.hi; ++k) {
        const double ncc = s.match[size_t(k - s.lo)];
        if (ncc > s.best) {
            s.best = ncc;
            s.bestLag = k;
        }
    }
    return true;
}

std::optional<qint64> EchoDelayEstimator::endSearch(bool attempted, bool near, std::optional<int> lag)
{
    if (attempted && !near)
        ++m_wideAttempts;
    if (attempted && !lag && m_current)
        ++m_misses;
    std::optional<qint64> found;
    if (lag && m_lastLag && std::abs(*lag - *m_lastLag) <= kAgreement) {
        const int agreed = (*lag + *m_lastLag) / 2;
        m_misses = 0;
        // Moves within a block of the canceller's filter are left to the filter: each new alignment costs
        // it a moment of converging again.
        if (!m_current || std::abs(agreed - *m_current) > kAgreement) {
            m_current = agreed;
            found = qint64(agreed) * GST_SECOND / kRate;
        }
    }
    m_lastLag = lag;
    if (!m_current && m_wideAttempts >= kMaxAttempts)
        m_finished.store(true);
    return found;
}

std::optional<int> EchoDelayEstimator::bestOf(const Search &s, int apart)
{
    if (s.bestLag < 0 || s.best < kMinCorrelation)
        return std::nullopt;
    // An echo matches at one delay. A steady tone at both ends (the same ringback, a test tone) matches
    // at every period of it: no delay can be told from such a window.
    double other = 0;
    for (int k = s.lo; k <= s.hi; ++k)
        if (std::abs(k - s.bestLag) > apart)
            other = std::max(other, double(s.match[size_t(k - s.lo)]));
    if (other > kDistinct * s.best)
        return std::nullopt;
    return s.bestLag;
}

EchoAlignment::~EchoAlignment()
{
    if (m_name.isEmpty())
        return;
    const std::optional<qint64> delay = m_estimator.delayNs();
    qInfo().noquote() << QStringLiteral("media: %1: at the end, %2 in %3 tries; the canceller's reference shifted by %4 ms, "
                                        "the playout's latency %5 ms, the delay the canceller was told %6 ms")
                             .arg(m_name,
                                  delay ? QStringLiteral("echo %1 ms after playout").arg(double(*delay) / 1e6, 0, 'f', 1)
                                        : QStringLiteral("no echo found"))
                             .arg(m_estimator.attempts())
                             .arg(double(m_shift.load()) / 1e6, 0, 'f', 1)
                             .arg(double(m_latency.load()) / 1e6, 0, 'f', 1)
                             .arg(double(m_toldDelay.load()) / 1e6, 0, 'f', 1);
}

void *EchoAlignment::ref() { return new std::shared_ptr<EchoAlignment>(shared_from_this()); }

void EchoAlignment::watchPlayout(GstElement *echoProbe)
{
    gchar *name = gst_object_get_name(GST_OBJECT(echoProbe));
    m_name = QString::fromUtf8(name);
    g_free(name);
    GstPad *sink = gst_element_get_static_pad(echoProbe, "sink");
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, onReference, ref(), deleteAlignment);
    gst_object_unref(sink);
    GstPad *src = gst_element_get_static_pad(echoProbe, "src");
    gst_pad_add_probe(src, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_UPSTREAM), onLatency,
                      ref(), deleteAlignment);
    gst_object_unref(src);
}

void EchoAlignment::watchCanceller(GstElement *dsp)
{
    if (!m_estimating.load())
        return;
    GstPad *sink = gst_element_get_static_pad(dsp, "sink");
    gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, onCaptureIn, ref(), deleteAlignment);
    gst_object_unref(sink);
}

GstPadProbeReturn EchoAlignment::onReference(GstPad *pad, GstPadProbeInfo *info, gpointer user)
{
    EchoAlignment *self = alignmentFrom(user).get();
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    if (self->m_estimating.load()) {
        const GstClockTime rt = runningTime(pad, buf);
        Mapped m(buf);
        // Takes the estimator's reference lock only to add the block: the search copies what it needs
        // out of it and never holds the playout up.
        if (m.ok && GST_CLOCK_TIME_IS_VALID(rt))
            self->m_estimator.addReference(qint64(rt), m.samples(), m.count());
    }
    // The probe reads what is played by its timestamps: stamped later by the shift, it is handed to the
    // canceller that much later against the microphone. The same buffer leaves the probe stamped as it
    // came (onLatency), so the loudspeaker plays it on time.
    const qint64 shift = self->m_shift.load();
    self->m_appliedShift = 0;
    if (shift != 0 && GST_BUFFER_PTS_IS_VALID(buf) && qint64(GST_BUFFER_PTS(buf)) + shift >= 0) {
        buf = gst_buffer_make_writable(buf);
        GST_BUFFER_PTS(buf) = GstClockTime(qint64(GST_BUFFER_PTS(buf)) + shift);
        GST_PAD_PROBE_INFO_DATA(info) = buf;
        self->m_appliedShift = shift;
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn EchoAlignment::onLatency(GstPad *pad, GstPadProbeInfo *info, gpointer user)
{
    EchoAlignment *self = alignmentFrom(user).get();
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        // Same streaming thread, right after onReference for this buffer.
        if (const qint64 shift = self->m_appliedShift; shift != 0) {
            GstBuffer *buf = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
            GST_BUFFER_PTS(buf) = GstClockTime(qint64(GST_BUFFER_PTS(buf)) - shift);
            GST_PAD_PROBE_INFO_DATA(info) = buf;
        }
        return GST_PAD_PROBE_OK;
    }
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
        GstClockTime value = 0;
        gst_event_parse_latency(event, &value);
        const qint64 latency = GST_CLOCK_TIME_IS_VALID(value) ? qint64(value) : 0;
        // The probe tells the canceller, as the delay of the echo after the reference it hands over, the
        // latency upstream of it, which it asks for on this event: asked the same way here, for the log.
        GstQuery *query = gst_query_new_latency();
        GstClockTime upstream = 0;
        if (gst_pad_query(pad, query))
            gst_query_parse_latency(query, nullptr, &upstream, nullptr);
        gst_query_unref(query);
        self->m_toldDelay.store(GST_CLOCK_TIME_IS_VALID(upstream) ? qint64(upstream) : 0);
        // The pipeline's latency is worked out again as elements come and go (the peer's stream, a new send
        // bin). The loudspeaker then plays that much later and the canceller's probe assumes that much more
        // delay alike: the shift, what the sound server and the room add beyond the pipeline, stays.
        const qint64 before = self->m_latency.exchange(latency);
        if (before >= 0 && latency != before && self->m_shift.load() != 0)
            qInfo().noquote() << QStringLiteral("media: %1: the playout's latency went from %2 to %3 ms; the canceller's "
                                                "reference stays shifted by %4 ms")
                                     .arg(self->m_name)
                                     .arg(double(before) / 1e6, 0, 'f', 1)
                                     .arg(double(latency) / 1e6, 0, 'f', 1)
                                     .arg(double(self->m_shift.load()) / 1e6, 0, 'f', 1);
    }
    return GST_PAD_PROBE_OK;
}

GstPadProbeReturn EchoAlignment::onCaptureIn(GstPad *pad, GstPadProbeInfo *info, gpointer user)
{
    EchoAlignment *self = alignmentFrom(user).get();
    if (!self->m_estimating.load())
        return GST_PAD_PROBE_REMOVE;
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    const GstClockTime rt = runningTime(pad, buf);
    Mapped m(buf);
    if (!m.ok || !GST_CLOCK_TIME_IS_VALID(rt))
        return GST_PAD_PROBE_OK;
    std::optional<qint64> lag;
    int attempts = 0;
    bool finished = false;
    {
        std::lock_guard lock(self->m_captureMutex);
        self->m_estimator.setEarliest(std::max<qint64>(self->m_latency.load(), 0));
        lag = self->m_estimator.addCapture(qint64(rt), m.samples(), m.count());
        finished = self->m_estimator.finished();
        attempts = self->m_estimator.attempts();
    }
    const qint64 latency = self->m_latency.load();
    if (lag && latency >= 0) {
        // The canceller assumes the echo comes the pipeline's latency after the playout's running time.
        const bool first = self->m_shift.exchange(*lag - latency - kLeadNs) == 0;
        (first ? qInfo() : qDebug()).noquote()
            << QStringLiteral("media: %1: echo %2 ms after playout, %3 ms later than the canceller assumed")
                   .arg(self->m_name)
                   .arg(double(*lag) / 1e6, 0, 'f', 1)
                   .arg(double(*lag - latency) / 1e6, 0, 'f', 1);
    }
    if (!finished)
        return GST_PAD_PROBE_OK;
    self->m_estimating.store(false);
    qInfo("media: %s: no echo of the far end in %d tries; the canceller keeps the pipeline's latency",
          qPrintable(self->m_name), attempts);
    return GST_PAD_PROBE_REMOVE;
}

} // namespace platform::gstmedia
