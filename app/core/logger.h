#pragma once
// The in-memory diagnostic log that the log viewer shows. Never written to disk. Bounded: when it holds 200
// entries, the oldest 100 are dropped before the next one is added. Control characters in an entry's text are
// escaped (oneLogLine of core/console.h), so text from outside can never pose as a line or an entry of its
// own.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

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
    // One entry of several lines that the program itself lays out (the Wi-Fi summary): each line is escaped
    // as appendLogs escapes a text and ends with a line break, so what the lines hold cannot add a line.
    static void appendLines(const QStringList &lines, int level = 1);
    // Oldest first. The viewer may read it directly.
    static QList<LogsModel> &logs();
    static void clear();
    // Raised by every change, so a viewer can tell that it must redraw.
    static quint64 revision();

    Logger() = delete;
};
