#pragma once
// Time for the kit's moving parts (carousel auto-play, page slides, the loader, the star and indicator
// animations). Each part takes a Clock; production uses Clock::system(), tests a ManualClock that they
// advance, so a test of a 3 s auto-play runs in no time and sees every tick in order.
//
// UI thread only. A Clock outlives the timers made on it (the system clock lives for the process; a test
// keeps its ManualClock longer than the parts it drives).

#include <QtGlobal>

#include <functional>
#include <map>

namespace kit {

class Clock {
public:
    using Callback = std::function<void()>;
    virtual ~Clock() = default;

    // Milliseconds on a monotonic scale; only differences mean anything.
    virtual qint64 nowMs() const = 0;
    // Calls callback after intervalMs (at least 1) and, when repeat, every intervalMs after that, until
    // cancelled. Gives a handle, never 0.
    virtual int schedule(qint64 intervalMs, bool repeat, Callback callback) = 0;
    // Cancelling an unknown or spent handle does nothing.
    virtual void cancel(int handle) = 0;

    // The real one: QTimer and a monotonic elapsed timer.
    static Clock &system();
};

// A clock that moves only when told. advance() fires every timer that falls due on the way, in time order,
// with nowMs() at the due time; a callback may schedule and cancel others.
class ManualClock : public Clock {
public:
    qint64 nowMs() const override { return m_now; }
    int schedule(qint64 intervalMs, bool repeat, Callback callback) override;
    void cancel(int handle) override;
    void advance(qint64 ms);
    int pendingTimers() const { return int(m_timers.size()); }

private:
    struct Entry {
        qint64 due;
        qint64 interval;
        bool repeat;
        Callback callback;
    };
    qint64 m_now = 0;
    int m_next = 1;
    std::map<int, Entry> m_timers;
};

// One timer on a clock, cancelled when it is destroyed: the handle kit parts hold.
class Timer {
public:
    explicit Timer(Clock &clock) : m_clock(&clock) {}
    ~Timer() { stop(); }
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // Any earlier run of this timer is cancelled first.
    void start(qint64 intervalMs, bool repeat, Clock::Callback callback);
    void stop();
    bool isActive() const { return m_handle != 0; }
    Clock &clock() const { return *m_clock; }

private:
    Clock *m_clock;
    int m_handle = 0;
};

} // namespace kit
