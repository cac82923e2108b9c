/*
 * Turns asynchronous work into blocking steps for a plain main(): await starts a small coroutine
 * that stores the task's outcome and sets a flag, and spinUntil runs the event loop in 2 ms slices
 * until that flag is set or the time is up. Events are handled on the calling thread meanwhile, so
 * a Qt application object must exist first. An exception or a timeout comes back as an empty
 * optional or false.
 */
#pragma once
// What the media benchmarks share: resident memory, running the event loop, awaiting a task from plain code.

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <optional>
#include <unistd.h>

namespace benchutil {

inline double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field counts resident pages: 25600 pages of 4096 bytes give 100 MiB.
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Runs the event loop (sleeping while there is nothing to do) for ms.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

inline bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds succeeds even with ms =
    // 0.
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        spin(2);
    }
    return true;
}

template<typename T>
std::optional<T> await(QCoro::Task<T> &&task, int ms = 20000)
{
    std::optional<T> result;
    bool done = false;
    auto run = [](QCoro::Task<T> t, std::optional<T> *out, bool *flag) -> QCoro::Task<void> {
        try {
            out->emplace(co_await std::move(t));
        } catch (const std::exception &e) {
            std::fprintf(stderr, "error: %s\n", e.what());
        }
        *flag = true;
    };
    auto r = run(std::move(task), &result, &done);
    spinUntil([&] { return done; }, ms);
    return result;
}

inline bool await(QCoro::Task<void> &&task, int ms = 20000)
{
    bool ok = false, done = false;
    auto run = [](QCoro::Task<void> t, bool *okp, bool *flag) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
            *okp = true;
        } catch (const std::exception &e) {
            std::fprintf(stderr, "error: %s\n", e.what());
        }
        *flag = true;
    };
    auto r = run(std::move(task), &ok, &done);
    spinUntil([&] { return done; }, ms);
    return ok;
}

} // namespace benchutil
