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
//
// Work a page starts for itself ends with the page. Such work is detached with its owner (the page's state),
// and it pauses through sleepFor(owner, …), which returns early, false, once the owner is gone; the task then
// checks that and ends, so its frame is freed with the page instead of waiting out its timer:
//
//   async::detached(this, _showJoinsPage(), QStringLiteral("_showJoinsPage"));
//   ...
//   const bool open = co_await async::sleepFor(this, defaultJoinDelay);
//   if (!open)
//       co_return;
//
// Take what a co_await gives in a statement of its own, not inside && or ||: gcc 12 builds such a condition
// wrongly (the awaited task is freed while it is still finishing; seen as a crash in the users page's tests).
//
// While its owner lives such work is listed as where; after, as "where (its owner is gone)", which is the
// work that does not yet end with its page.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

#include <chrono>
#include <cstdint>
#include <exception>

namespace async {

// Resumes on the next turn of the event loop (a zero-delay timer), after the events queued before it.
inline QCoro::Task<void> nextTurn() { return QCoro::sleepFor(std::chrono::milliseconds(0)); }

// The "where" of every detached task still running, oldest first. Any thread.
QStringList running();

// Waits for wait, or less once owner is gone (the task resumes on the next turn of the event loop then, not
// inside the owner's destructor). True when the whole time passed and owner is still there. UI thread.
QCoro::Task<bool> sleepFor(const QObject *owner, std::chrono::milliseconds wait);

namespace detail {
void logEscaped(const QString &where, const std::exception *error);

// Lists a detached task in running() for as long as it lives in the task's frame.
class Running {
public:
    // With an owner: listed as "where (its owner is gone)" once owner is destroyed.
    explicit Running(const QString &where, const QObject *owner = nullptr);
    ~Running();
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    std::uint64_t m_id;
    QMetaObject::Connection m_ownerGone;
};

template<typename T>
QCoro::Task<void> guarded(QCoro::Task<T> task, QString where, QPointer<const QObject> owner)
{
    const Running listed(where, owner.data());
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logEscaped(where, &e);
    } catch (...) {
        logEscaped(where, nullptr);
    }
}
} // namespace detail

template<typename T>
void detached(QCoro::Task<T> task, QString where)
{
    // Dropping the wrapper's task leaves its coroutine running; it frees itself when it ends.
    detail::guarded(std::move(task), std::move(where), {});
}

// Work that owner started for itself; see above. The task still holds a weak reference to owner and checks
// it after each co_await: this only says, in running(), which work outlived its owner.
template<typename T>
void detached(const QObject *owner, QCoro::Task<T> task, QString where)
{
    detail::guarded(std::move(task), std::move(where), QPointer<const QObject>(owner));
}

} // namespace async
