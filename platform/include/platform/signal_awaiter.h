#pragma once
// Awaiting a Qt signal that may fire at any time after the connection is made, even before co_await
// (QCoro's own signal awaiter connects only at the await, and queued). Connect first, start the work,
// then `co_await waiter;`. Copies of a waiter share one state (the coroutine machinery may copy it).

#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <vector>

namespace platform {

class SignalWaiter {
public:
    SignalWaiter() : m_state(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return m_state->done; }
    void await_suspend(std::coroutine_handle<> h) const { m_state->handles.push_back(h); }
    void await_resume() const noexcept {}

    void fire() const
    {
        m_state->done = true;
        // Resume on a later turn: the emitter may still be inside its own code.
        for (auto h : std::exchange(m_state->handles, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
    }
    bool fired() const { return m_state->done; }

private:
    struct State {
        bool done = false;
        // Every coroutine awaiting this waiter (several may).
        std::vector<std::coroutine_handle<>> handles;
    };
    std::shared_ptr<State> m_state;
};

template<class T, class Signal>
SignalWaiter waitFor(T *sender, Signal signal)
{
    SignalWaiter waiter;
    QObject::connect(sender, signal, sender, [waiter] {
        if (!waiter.fired())
            waiter.fire();
    });
    return waiter;
}

} // namespace platform
