#pragma once
// The termination signals (SIGTERM, SIGINT, SIGHUP) as a request to quit: a desktop logout, `kill` or Ctrl+C
// then runs the same ordered quit as Ctrl+Q (the accounts unregister, the last secret writes land) instead of
// the process simply ending.
//
// The handler itself only writes the signal's number into a pipe (write() is async-signal-safe); a socket
// notifier on the main thread reads it and emits quitRequested, so no Qt code ever runs inside the handler.
// A further signal once the quit is under way (after the first signal, or once markQuitting() was called)
// ends the process at once with exit code 128 + the signal's number: someone who asks twice wants it now.

#include <QObject>

#include <csignal>

class QSocketNotifier;

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers (one instance at a time); the previous handlers come back when it goes.
    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe or a handler could not be set up (the signals then keep their previous handling).
    bool isActive() const { return m_active; }

    // The quit has begun another way (Ctrl+Q, the last window closed): any signal from now on ends the
    // process at once.
    static void markQuitting();

    static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

Q_SIGNALS:
    void quitRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_active = false;
};
