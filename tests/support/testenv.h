#pragma once
// Small fixtures shared by every test: where the sources are, temporary folders, running a helper
// program, a throw-away certificate authority, and waiting on a QCoro task from a plain test function.

#include <QCoreApplication>
#include <QDir>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>
#include <exception>
#include <optional>

namespace testenv {

QString sourceDir();
QString binaryDir();

// Runs a program with an argument list (never a shell); returns its exit code, -1 when it could not start.
int run(const QString &program, const QStringList &args, QByteArray *output = nullptr, int timeoutMs = 30000);

// A certificate authority made for one test run, and leaf certificates it signs for loopback servers.
class TestCa {
public:
    // Makes a new CA under dir (kept by the caller). Fails the test when openssl is missing.
    explicit TestCa(const QString &dir);
    bool isValid() const { return m_valid; }
    QString caCertPath() const { return m_dir + QStringLiteral("/ca.pem"); }
    QSslCertificate caCertificate() const;

    struct Leaf {
        QString certPath;
        QString keyPath;
        QSslCertificate certificate;
        QSslKey key;
    };
    // A server certificate for the given names (DNS names and IP literals), signed by this CA.
    Leaf issue(const QString &name, const QStringList &altNames = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    // A self-signed certificate that this CA did not sign (for "untrusted" cases).
    Leaf selfSigned(const QString &name);

private:
    QString m_dir;
    bool m_valid = false;
    int m_serial = 1;
};

// Delivers what is already queued — posted events, queued signals, zero-delay timers, deferred deletions — and
// whatever that delivery queues in turn, until a pass delivers nothing (at most maxPasses passes). For a test
// that only waits for queued delivery; a test that checks that nothing happens within a time uses
// nothingMoreWithin().
void drainEvents(int maxPasses = 100);

// The tests' one fixed wait: runs the event loop for ms so that what must not happen (a second request, a late
// reply, a timer that ought to stay idle) has had its time, before the checks that say it did not. A check
// that something does happen waits for it instead (QTRY_*, QSignalSpy::wait), never behind this.
inline void nothingMoreWithin(int ms) { QTest::qWait(ms); }

// Runs a task to completion on the event loop (with a time limit). An exception of the task is rethrown
// here; a time-out gives no value (the task's state outlives it safely).
template<typename T>
std::optional<T> await(QCoro::Task<T> &&task, int timeoutMs = 20000)
{
    struct State {
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<State> st) -> QCoro::Task<void> {
        try {
            st->result.emplace(co_await std::move(t));
        } catch (...) {
            st->error = std::current_exception();
        }
        st->done = true;
    };
    auto running = wrapper(std::move(task), state);
    if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs))
        qWarning("testenv::await: the task did not finish within %d ms", timeoutMs);
    if (state->error)
        std::rethrow_exception(state->error);
    return std::move(state->result);
}

inline bool await(QCoro::Task<void> &&task, int timeoutMs = 20000)
{
    struct State {
        std::exception_ptr error;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    auto wrapper = [](QCoro::Task<void> t, std::shared_ptr<State> st) -> QCoro::Task<void> {
        try {
            co_await std::move(t);
        } catch (...) {
            st->error = std::current_exception();
        }
        st->done = true;
    };
    auto running = wrapper(std::move(task), state);
    if (!QTest::qWaitFor([&] { return state->done; }, timeoutMs))
        qWarning("testenv::await: the task did not finish within %d ms", timeoutMs);
    if (state->error)
        std::rethrow_exception(state->error);
    return state->done;
}

} // namespace testenv
