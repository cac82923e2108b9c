/*
 * Keeps the entries and a change counter in process-wide variables without a lock. Both public
 * appends escape their text first and then use append(), which trims the list.
 */
#include "core/logger.h"

#include "core/console.h"

namespace {
QList<LogsModel> g_logs;
quint64 g_revision = 0;

void append(QString message, int level)
{
    if (g_logs.size() >= Logger::kMaxEntries)
        g_logs.remove(0, Logger::kDropCount);
    g_logs.append(LogsModel{QDateTime::currentDateTime(), level, std::move(message)});
    ++g_revision;
}
} // namespace

void Logger::appendLogs(const QString &text, int level) { append(oneLogLine(text), level); }

void Logger::appendLines(const QStringList &lines, int level)
{
    QString message;
    for (const QString &line : lines)
        message += oneLogLine(line) + u'\n';
    append(std::move(message), level);
}

QList<LogsModel> &Logger::logs() { return g_logs; }

void Logger::clear()
{
    g_logs.clear();
    // Counts on instead of restarting at zero, which a viewer could mistake for no change.
    ++g_revision;
}

quint64 Logger::revision() { return g_revision; }
