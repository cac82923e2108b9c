#include "kit/components/carousels/kit_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace kit {

namespace {

class SystemClock : public Clock {
public:
    SystemClock() { m_elapsed.start(); }
    qint64 nowMs() const override { return m_elapsed.elapsed(); }

    int schedule(qint64 intervalMs, bool repeat, Callback callback) override
    {
        const int handle = m_next++;
        auto timer = std::make_shared<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeat);
        timer->setInterval(int(std::max<qint64>(1, intervalMs)));
        QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, handle, repeat, cb = std::move(callback)] {
            // A single shot is spent before its callback runs, so the callback may schedule again.
            if (!repeat)
                retire(m_timers.take(handle));
            cb();
        });
        m_timers.insert(handle, timer);
        timer->start();
        return handle;
    }

    void cancel(int handle) override
    {
        if (auto timer = m_timers.take(handle)) {
            timer->stop();
            retire(std::move(timer));
        }
    }

    // A timer may be cancelled from inside its own callback: it is deleted on a later turn of the loop,
    // never while it is emitting.
    static void retire(std::shared_ptr<QTimer> timer)
    {
        if (timer)
            QMetaObject::invokeMethod(QCoreApplication::instance(), [timer] {}, Qt::QueuedConnection);
    }

private:
    QElapsedTimer m_elapsed;
    int m_next = 1;
    QHash<int, std::shared_ptr<QTimer>> m_timers;
};

} // namespace

Clock &Clock::system()
{
    static SystemClock clock;
    return clock;
}

int ManualClock::schedule(qint64 intervalMs, bool repeat, Callback callback)
{
    const qint64 interval = std::max<qint64>(1, intervalMs);
    const int handle = m_next++;
    m_timers.emplace(handle, Entry{m_now + interval, interval, repeat, std::move(callback)});
    return handle;
}

void ManualClock::cancel(int handle)
{
    m_timers.erase(handle);
}

void ManualClock::advance(qint64 ms)
{
    const qint64 end = m_now + std::max<qint64>(0, ms);
    for (;;) {
        // The earliest due timer; among equals the one scheduled first.
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due <= end && (next == m_timers.end() || it->second.due < next->second.due))
                next = it;
        }
        if (next == m_timers.end())
            break;
        m_now = next->second.due;
        Callback callback = next->second.callback;
        if (next->second.repeat)
            next->second.due += next->second.interval;
        else
            m_timers.erase(next);
        callback();
    }
    m_now = end;
}

void Timer::start(qint64 intervalMs, bool repeat, Clock::Callback callback)
{
    stop();
    if (repeat) {
        m_handle = m_clock->schedule(intervalMs, true, std::move(callback));
        return;
    }
    // A spent single shot is no longer active.
    m_handle = m_clock->schedule(intervalMs, false, [this, cb = std::move(callback)] {
        m_handle = 0;
        cb();
    });
}

void Timer::stop()
{
    if (m_handle) {
        m_clock->cancel(m_handle);
        m_handle = 0;
    }
}

} // namespace kit
