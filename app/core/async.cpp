/*
 * Keeps a mutex-guarded register of detached coroutines and gives them a pause that ends early
 * with their owner. A Running object in a task's frame enters the task on construction and takes
 * it out on destruction, while running() copies the names out of the same map. An exception that
 * reaches the wrapper becomes one console line.
 */
#include "core/async.h"

#include "core/console.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <map>

namespace async {

namespace {
QMutex g_lock;
std::uint64_t g_next = 0;
// Keyed by a rising number, so the oldest work comes first.
std::map<std::uint64_t, QString> g_running;
} // namespace

QStringList running()
{
    QMutexLocker locked(&g_lock);
    QStringList names;
    for (const auto &[id, where] : g_running)
        names << where;
    return names;
}

QCoro::Task<bool> sleepFor(const QObject *owner, std::chrono::milliseconds wait)
{
    // After the wait owner may dangle, so only this weak pointer is read then.
    QPointer<const QObject> watched(owner);
    if (!watched)
        co_return false;
    QTimer timer;
    timer.setSingleShot(true);
    // The owner's end cuts the wait short; the timer's own turn resumes the task, after the destructor.
    QObject::connect(owner, &QObject::destroyed, &timer, [&timer] { timer.start(0); });
    // If owner dies, start(0) replaces this interval, so one co_await serves both endings and the
    // weak pointer tells them apart.
    timer.start(wait);
    co_await timer;
    co_return !watched.isNull();
}

namespace detail {

Running::Running(const QString &where, const QObject *owner)
{
    {
        QMutexLocker locked(&g_lock);
        m_id = g_next++;
        g_running.emplace(m_id, where);
    }
    if (owner) {
        // Captures the id, not this: a signal arriving after the entry was erased finds nothing
        // and changes nothing.
        const std::uint64_t id = m_id;
        m_ownerGone = QObject::connect(owner, &QObject::destroyed, [id, where] {
            QMutexLocker locked(&g_lock);
            if (auto it = g_running.find(id); it != g_running.end())
                it->second = QStringLiteral("%1 (its owner is gone)").arg(where);
        });
    }
}

Running::~Running()
{
    QObject::disconnect(m_ownerGone);
    QMutexLocker locked(&g_lock);
    g_running.erase(m_id);
}

void logEscaped(const QString &where, const std::exception *error)
{
    consoleLog(QStringLiteral("%1: an error nobody awaited: %2")
                   .arg(where, error ? QString::fromUtf8(error->what()) : QStringLiteral("(not a std::exception)")));
}

} // namespace detail

} // namespace async
