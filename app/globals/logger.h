#pragma once
// The in-memory diagnostic log that the log viewer shows. Never written to disk. Bounded: when it holds 200
// entries, the oldest 100 are dropped before the next one is added.

#include <QDateTime>
#include <QList>
#include <QString>

class LogsModel {
public:
    QDateTime date;   // local time of the append
    int level = 1;    // 1 normal, 2 error (shown in red)
    QString message;

    QDateTime time() const { return date; }
    QString text() const { return message; }
};

class Logger {
public:
    static constexpr int kMaxEntries = 200;
    static constexpr int kDropCount = 100;

    static void appendLogs(const QString &text, int level = 1);
    // Oldest first. The viewer may read it directly.
    static QList<LogsModel> &logs();
    static void clear();
    // Raised by every change, so a viewer can tell that it must redraw.
    static quint64 revision();

    Logger() = delete;
};
