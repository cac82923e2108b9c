#pragma once
// Work that nobody awaits. A QCoro task that is dropped keeps running to its end, but an exception that
// escapes it vanishes; detached() runs it the same way and logs such an exception, with where it came from,
// through consoleLog.
//
//   async::detached(account->registerIfNeeded(), QStringLiteral("JOIN 200: register %1").arg(uri));
//
// A detached task holds whatever its coroutine holds until it ends: take weak references (QPointer,
// std::weak_ptr) to anything that may go meanwhile, and check them after every co_await.
//
// nextTurn() lets everything already queued on the event loop run first (the page that is being built, the
// reply that just came in), then resumes:
//
//   co_await async::nextTurn();
//
// running() names the detached work that has not ended yet, so that the end of the program or of a test can
// wait for it and say what it gave up on: work left suspended when the process ends is never freed.

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include <cstdint>
#include <exception>

namespace async {

// Resumes on the next turn of the event loop (a zero-delay timer), after the events queued before it.
inline QCoro::Task<void> nextTurn() { return QCoro::sleepFor(std::chrono::milliseconds(0)); }

// The "where" of every detached task still running, oldest first. Any thread.
QStringList running();

namespace detail {
void logEscaped(const QString &where, const std::exception *error);

// Lists a detached task in running() for as long as it lives in the task's frame.
class Running {
public:
    explicit Running(const QString &where);
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    std::uint64_t m_id;
};
} // namespace detail

template<typename T>
void detached(QCoro::Task<T> task, QString where)
{
    auto guarded = [](QCoro::Task<T> t, QString place) -> QCoro::Task<void> {
        const detail::Running listed(place);
        try {
            co_await std::move(t);
        } catch (const std::exception &e) {
            detail::logEscaped(place, &e);
        } catch (...) {
            detail::logEscaped(place, nullptr);
        }
    };
    // Dropping the wrapper's task leaves its coroutine running; it frees itself when it ends.
    guarded(std::move(task), std::move(where));
}

} // namespace async
