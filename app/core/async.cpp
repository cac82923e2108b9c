#include "core/async.h"

#include "core/console.h"

#include <QMutex>
#include <QMutexLocker>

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

namespace detail {

Running::Running(const QString &where)
{
    QMutexLocker locked(&g_lock);
    m_id = g_next++;
    g_running.emplace(m_id, where);
}

Running::~Running()
{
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
