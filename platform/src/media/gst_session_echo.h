#pragma once
// Where the echo really is. The canceller pairs each block of the microphone with what was played the
// moment it assumes the block's echo left the loudspeaker; that assumption holds the pipeline's own
// latencies but not what the sound server buffers beyond them, nor the way through the room, and the
// canceller's own correction starts only after some 15 s of call. So, early in the call, the far end's
// sound is matched against the microphone's (cross-correlation, at 8 kHz), and what is played is handed
// to the canceller later by what the assumption is off; from then on the match is repeated near the
// delay found, cheaply, to follow the sound server's buffers as they move.

#include <gst/fft/gstfftf32.h>
#include <gst/gst.h>

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::gstmedia {

// Plain arithmetic of the estimate: mono S16 in at the canceller's rate (a multiple of 8 kHz), each
// stream stamped with its running time. What is played and what the microphone took come on two streaming
// threads: addReference() and addCapture() may run at once, the rest belongs to addCapture()'s thread.
class EchoDelayEstimator {
public:
    static constexpr int kRate = 8000;
    explicit EchoDelayEstimator(int inputRate = 48000) : m_decimation(std::max(inputRate / kRate, 1)) {}
    static constexpr int kWindow = kRate / 2;       // microphone samples compared per attempt (0.5 s)
    static constexpr int kMaxLag = kRate * 6 / 10;  // the echo is looked for up to 0.6 s after playout
    static constexpr int kMaxAttempts = 24;         // then a call without echo (a headset) costs nothing more
    static constexpr int kTrackRange = kRate * 30 / 1000;  // how far a found echo is followed per window
    static constexpr int kMissesBeforeWideSearch = 6;
    // The match at every lag is worked out in the frequency domain, in pieces: the window in segments of
    // kPiece samples, the lags in blocks of kPiece, each pair of them one product of two transforms of
    // 2 * kPiece points (partitioned cross-correlation). Under a twentieth of the products of every sample
    // at every lag over the whole range, and the same sums up to rounding.
    static constexpr int kPiece = 256;
    static constexpr int kTransform = 2 * kPiece;
    // What one transform of kTransform real points is counted as, in multiply-adds (N log2 N + N, about
    // what a mixed-radix real transform of this size does), and one segment's product with a block.
    static constexpr qint64 kTransformWork = qint64(kTransform) * 9 + kTransform;
    static constexpr qint64 kProductWork = 4 * qint64(kTransform / 2 + 1);
    // A window's search is spread over the microphone's next blocks, so that no block waits for all of it
    // (on the thread that has to hand on each 10 ms block in time, in a slow build too). It ends within
    // this many microphone samples after it starts, well before the next window is full.
    static constexpr int kSearchSpread = kWindow * 3 / 4;
    // Multiply-adds of the main part of a search of the whole range: the reference's transforms (lags up
    // to kMaxLag take the window's length more of it), the window's, one inverse per block of lags and
    // every segment against every block.
    static constexpr int kWideLagBlocks = kMaxLag / kPiece + 1;
    static constexpr int kWindowPieces = (kWindow + kPiece - 1) / kPiece;
    static constexpr qint64 kWideSearchWork =
        (kWideLagBlocks + kWindowPieces - 1 + kWindowPieces + kWideLagBlocks) * kTransformWork +
        qint64(kWideLagBlocks) * kWindowPieces * kProductWork;

    // What was played: at the canceller's probe, before the sound server.
    void addReference(qint64 runningNs, const qint16 *samples, int count);
    // What the microphone took. Returns the echo's delay (capture running time minus the running time
    // of what it echoes) when two windows in a row agree on it, first or moved since.
    std::optional<qint64> addCapture(qint64 runningNs, const qint16 *samples, int count);
    // No echo comes sooner than this after the playout's running time (the time it takes to be played).
    void setEarliest(qint64 ns) { m_earliest = int(std::min<qint64>(ns * kRate / GST_SECOND, kMaxLag)); }
    // Gave up: so many windows with the far end speaking and no echo in any of them.
    bool finished() const { return m_finished.load(); }
    int attempts() const { return m_attempts; }
    // The delay followed now, when one was found.
    std::optional<qint64> delayNs() const
    {
        return m_current ? std::optional<qint64>(qint64(*m_current) * GST_SECOND / kRate) : std::nullopt;
    }
    // The most multiply-adds of the search any one addCapture() has done so far.
    qint64 mostWorkInOneCapture() const { return m_mostWork; }
    // All the multiply-adds of the search so far.
    qint64 workDone() const { return m_work; }

private:
    using Spectrum = std::vector<GstFFTF32Complex>;
    struct FftFree {
        void operator()(GstFFTF32 *f) const { gst_fft_f32_free(f); }
    };
    // One window's search under way: its own copies, whitened, so the reference's lock is not held for it.
    struct Search {
        std::vector<float> cap;      // the microphone's window
        std::vector<float> ref;      // the reference from kMaxLag samples before the window to its end
        std::vector<double> energy;  // prefix sums of ref's energy
        std::vector<float> match;    // normalised correlation per lag in [lo, hi]
        std::vector<Spectrum> refPieces;  // transforms of ref from each kPiece-th sample on, 2 * kPiece long
        std::vector<Spectrum> capPieces;  // transforms of cap's segments
        std::vector<Spectrum> selfPieces;  // transforms of ref's own segments, for its match with itself
        Spectrum sum;                 // the block of lags under way, summed over the segments so far
        std::vector<float> time;     // its inverse
        double capEnergy = 0;
        int lo = 0, hi = 0;
        int block = -1;              // the block of shifts under way (first phase: periods, second: lags)
        int piece = 0;               // the next segment to add to it
        int period = 0;              // the next period the far end is matched with itself at, one by one
        bool periodsDone = false;
        bool near = false;
        double best = 0;
        int bestLag = -1;
    };

    qint64 sampleIndex(qint64 runningNs) const { return runningNs * (m_decimation * kRate / 1000) / 1000000; }
    // Goes on with the search under way, or starts the pending window's, within `budget` multiply-adds.
    std::optional<qint64> matchPending(qint64 &budget);
    // Takes the pending window into a search; false when there is nothing to search (yet).
    bool startSearch();
    // The search's lag, nothing, or (still under way) false.
    bool stepSearch(qint64 &budget, std::optional<int> &lag);
    std::optional<qint64> endSearch(bool attempted, bool near, std::optional<int> lag);
    // Sums signal[i] * ref[shift + i] over i < length, for every shift in [first, last], handing each to
    // `take(shift, sum)` block by block, which returns true to stop there; false when the budget ran out
    // first (it goes on from there).
    template <typename Take>
    bool stepCorrelation(Search &s, std::vector<Spectrum> &pieces, const std::vector<float> &signal, int length,
                         int first, int last, qint64 &budget, Take &&take);
    // Whether the far end matches itself shifted by some lag in [from, to] nearly as well as unshifted.
    bool stepRepeats(Search &s, int from, int to, qint64 &budget, bool &repeats);
    // The lag in [lo, hi] at which `cap` matches `ref` best (`ref` starts maxLag samples before `cap`),
    // when it matches well there and clearly worse `apart` samples or more from it.
    bool stepBestMatch(Search &s, qint64 &budget);
    static std::optional<int> bestOf(const Search &s, int apart);

    int m_decimation;
    std::mutex m_refMutex;     // the reference: written on the playout's thread, copied out on the microphone's
    std::vector<float> m_ref;  // ring of decimated reference, m_ref.size() samples
    qint64 m_refNewest = -1;   // absolute 8 kHz index of the newest slot written
    std::vector<float> m_cap;  // the window being filled
    qint64 m_capStart = -1;    // absolute 8 kHz index of m_cap[0]
    std::vector<float> m_pending;  // a full window, until the reference covers it
    qint64 m_pendingStart = -1;
    std::optional<Search> m_search;
    std::optional<int> m_lastLag;
    std::optional<int> m_current;  // the delay found, followed from then on
    int m_misses = 0;              // windows with the far end speaking that matched nowhere near it
    int m_wideAttempts = 0;        // searches of the whole range
    int m_earliest = 0;            // in samples
    int m_attempts = 0;
    qint64 m_mostWork = 0;
    qint64 m_work = 0;
    std::unique_ptr<GstFFTF32, FftFree> m_forward, m_inverse;
    std::atomic<bool> m_finished{false};
};

// The estimate wired into one call: probes on the playout's canceller probe and on the canceller itself.
// Shared by the probes (streaming threads) and the session; outlives whichever goes first.
class EchoAlignment : public std::enable_shared_from_this<EchoAlignment> {
public:
    // The rate the canceller and its probe run at.
    explicit EchoAlignment(int rate) : m_estimator(rate) {}
    // Logs what the call's canceller was given, for a call whose echo was not taken off.
    ~EchoAlignment();
    // The playout path's webrtcechoprobe (sees the pipeline's latency and what is played).
    void watchPlayout(GstElement *echoProbe);
    // The canceller of the current send bin; called again for each new bin.
    void watchCanceller(GstElement *dsp);
    // How much later than its timestamp says what is played is handed to the canceller (0 until known).
    qint64 shiftNs() const { return m_shift.load(); }

    // How much earlier than the estimate the canceller is told the echo comes, so that its filter, which
    // reaches from the assumed delay onwards, holds the start of the echo and how it spreads.
    static constexpr qint64 kLeadNs = 5 * GST_MSECOND;

private:
    static GstPadProbeReturn onReference(GstPad *pad, GstPadProbeInfo *info, gpointer user);
    static GstPadProbeReturn onLatency(GstPad *pad, GstPadProbeInfo *info, gpointer user);
    static GstPadProbeReturn onCaptureIn(GstPad *pad, GstPadProbeInfo *info, gpointer user);
    void *ref();

    std::mutex m_captureMutex;       // a new send bin's probe may start before the old one's last block
    EchoDelayEstimator m_estimator;  // addCapture() and the rest under m_captureMutex
    std::atomic<qint64> m_latency{-1};  // the playout's latency as the probe holds it
    std::atomic<qint64> m_toldDelay{0};  // what the probe tells the canceller the echo's delay is
    std::atomic<qint64> m_shift{0};
    std::atomic<bool> m_estimating{true};
    qint64 m_appliedShift = 0;
    QString m_name;  // the probe's, which names the call's canceller in what is logged  // the playout's streaming thread: the shift of the buffer in the probe
};

} // namespace platform::gstmedia
