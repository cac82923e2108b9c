/*
 * Two recorders that collect for as long as the object lives. ConsoleCapture takes the place of
 * Qt's message handler and passes each line on to the one before it; its static handler finds the
 * object through a single pointer, so only one capture may live at a time. BusRecorder listens on
 * a channel and keeps the raw messages, which its queries parse again on every call.
 */
#pragma once
// Catching what one test case prints and what a bus carries while it runs.

#include "core/bus.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

namespace testenv {

// Collects every console line (qInfo and friends) while it lives; the lines still reach the usual output.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        // Set before the handler goes in, because the handler drops a line when there is no
        // instance.
        instance() = this;
        m_previous = qInstallMessageHandler(&ConsoleCapture::handler);
    }
    ~ConsoleCapture()
    {
        // The old handler goes back first: in the other order, a line printed in between would be
        // lost.
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }
    QStringList lines() const
    {
        // Messages can come from any thread, so the list is copied under the lock and the caller
        // gets a snapshot.
        QMutexLocker lock(&m_mutex);
        return m_lines;
    }
    // Counts lines, not occurrences: a line that holds the fragment twice adds 1.
    int count(const QString &fragment) const
    {
        int n = 0;
        for (const QString &l : lines())
            if (l.contains(fragment))
                ++n;
        return n;
    }
    bool anyContains(const QString &fragment) const { return count(fragment) > 0; }

private:
    static ConsoleCapture *&instance()
    {
        static ConsoleCapture *current = nullptr;
        return current;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (ConsoleCapture *self = instance()) {
            {
                // Held for the append only. The previous handler runs after it is released and may
                // call lines() without a deadlock on this non-recursive mutex.
                QMutexLocker lock(&self->m_mutex);
                self->m_lines.append(message);
            }
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Records what a bus carries while it lives.
class BusRecorder {
public:
    explicit BusRecorder(BroadcastChannel &channel)
        : m_subscription(channel.listen([this](const QString &m) { messages.append(m); }))
    {
    }
    // Declared before m_subscription, so it exists before the listener can append to it and is
    // destroyed after the subscription.
    QStringList messages;

    QStringList actions() const
    {
        QStringList out;
        for (const QString &m : messages)
            out << bus::action(bus::parse(m));
        return out;
    }

    QList<QMap<QString, QString>> withAction(const QString &action) const
    {
        QList<QMap<QString, QString>> out;
        for (const QString &m : messages) {
            const auto params = bus::parse(m);
            if (bus::action(params) == action)
                out.append(params);
        }
        return out;
    }
    int count(const QString &action) const { return int(withAction(action).size()); }

private:
    Subscription m_subscription;
};

} // namespace testenv
