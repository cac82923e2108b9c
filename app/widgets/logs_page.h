#pragma once
// The log viewer (hub page 12): the in-memory log, oldest first, with refresh and clear in the app bar. It
// keeps nothing of its own: every build reads Logger::logs(), and new entries show at the next build
// (refresh, the program becoming active again, or the hub's own rebuild).
//
// Controls by objectName: "logsRefresh", "logsClear", "logRow" (each row, title "logTime", text "logText").

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

class LogsPage : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QString title;   // time-ago of the entry
        QString message;
        bool error = false; // level 2: red
        bool operator==(const Row &) const = default;
    };
    static QList<Row> rows(const QDateTime &now = QDateTime::currentDateTime());

    explicit LogsPage(QWidget *parent = nullptr);

    // Reads the log again.
    void rebuild();
    // Empties the log at once and rebuilds.
    void clear();

    QToolButton *refreshButton() const { return m_refresh; }
    QToolButton *clearButton() const { return m_clear; }
    QList<QWidget *> rowWidgets() const { return m_rowWidgets; }
    // The last application state the page was told of (Qt::ApplicationState).
    int lastLifecycleState() const { return m_lifecycle; }

private:
    void onApplicationStateChanged(Qt::ApplicationState state);

    QVBoxLayout *m_rows = nullptr;
    QList<QWidget *> m_rowWidgets;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_clear = nullptr;
    int m_lifecycle = -1;
};
