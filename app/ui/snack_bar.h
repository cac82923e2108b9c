#pragma once
// Snack bars: short messages at the bottom of the window, one at a time, in the order they were asked for.
//
// SnackBarQueue is the logic (no widget): it holds the current message and the waiting ones and times each.
// SnackBars is the program's one queue, drawn on the root host by a small view; tests read the texts
// through SnackBars::current() and SnackBars::history() without any window.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class QWidget;

namespace ui {

// A widget property: a visible widget that has it set to true keeps snack bars above its top edge (when the
// window has room), for a bottom panel whose controls a message must not cover.
inline constexpr char kKeepClearOfSnackBars[] = "keepClearOfSnackBars";

struct SnackBarEntry {
    quint64 id = 0;
    QString text;
    int durationMs = 0;
    QString actionLabel;
    std::function<void()> onAction;
};

class SnackBarQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultDurationMs = 4000;

    explicit SnackBarQueue(QObject *parent = nullptr);

    // Queues a message; it shows at once when nothing else is shown. Gives its id.
    quint64 show(const QString &text, int durationMs = kDefaultDurationMs, const QString &actionLabel = {},
                 std::function<void()> onAction = {});

    std::optional<SnackBarEntry> current() const { return m_current; }
    QList<SnackBarEntry> pending() const { return m_pending; }
    // Every text that was shown, oldest first.
    QStringList history() const { return m_history; }

    // Ends the current message now; the next one follows.
    void hideCurrent();
    // Runs the current message's action and hides it.
    void triggerAction();
    // Drops the current and the waiting messages (the history stays).
    void clear();
    void clearHistory() { m_history.clear(); }

Q_SIGNALS:
    void currentChanged();

private:
    void advance();

    std::optional<SnackBarEntry> m_current;
    QList<SnackBarEntry> m_pending;
    QStringList m_history;
    QTimer m_timer;
    quint64 m_nextId = 1;
};

class SnackBars {
public:
    static SnackBarQueue &queue();
    static quint64 show(const QString &text, int durationMs = SnackBarQueue::kDefaultDurationMs);
    // The text shown now; empty when none.
    static QString current();
    static QStringList history();
    // The view drawing the current message (null while none has been shown).
    static QWidget *view();
};

} // namespace ui
