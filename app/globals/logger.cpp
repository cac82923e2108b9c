/*
 * Holds the log entries and a counter that both appending and clearing raise.
 */
#include "globals/logger.h"

namespace {
QList<LogsModel> g_logs;
quint64 g_revision = 0;
}

void Logger::appendLogs(const QString &text, int level)
{
    // At 200 entries, 100 go, so the list then holds 101.
    if (g_logs.size() >= kMaxEntries)
        g_logs.remove(0, kDropCount);
    g_logs.append(LogsModel{QDateTime::currentDateTime(), level, text});
    ++g_revision;
}

QList<LogsModel> &Logger::logs() { return g_logs; }

void Logger::clear()
{
    g_logs.clear();
    ++g_revision;
}

quint64 Logger::revision() { return g_revision; }
