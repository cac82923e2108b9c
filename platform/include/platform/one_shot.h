#pragma once
// The one hand-made awaitable: something that happens once (a value arrives, a page closes, a signal fires,
// a start finishes), awaited by any number of QCoro tasks.
//
//   platform::OneShot<int> answer;          // copies share one state: hand one to the producer
//   producer: answer.complete(42);          // the first completion wins; later ones are ignored
//   consumer: int v = co_await answer;      // at once when already complete
//
// Waiters resume on a later turn of the completing thread's event loop, never inside complete(), so the
// completer finishes first. A waiter must check its own guards (QPointer, weak_ptr) after the co_await: what
// it worked on may be gone by then. Main-thread (or one-thread) use only.

#include <QObject>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform {

template<typename T = void>
class OneShot {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    OneShot() : m_state(std::make_shared<State>()) {}

    bool isDone() const { return m_state->value.has_value(); }

    // T = void: complete(). Gives false when it was complete already.
    template<typename... V>
    bool complete(V &&...value) const
    {
        if (m_state->value)
            return false;
        m_state->value.emplace(std::forward<V>(value)...);
        for (std::coroutine_handle<> h : std::exchange(m_state->waiters, {}))
            QTimer::singleShot(0, [h] { h.resume(); });
        return true;
    }

    // Completes with this value after ms unless something completed it before. Never early: a limit of 2 s
    // or more would otherwise get Qt's coarse timer, which may fire 5 % ahead of time.
    template<typename... V>
    void completeAfter(int ms, V... value) const
    {
        std::weak_ptr<State> weak = m_state;
        QTimer::singleShot(ms < 0 ? 0 : ms, Qt::PreciseTimer, [weak, value...] {
            if (std::shared_ptr<State> state = weak.lock())
                OneShot(std::move(state)).complete(value...);
        });
    }

    // The value once complete (T = void: std::monostate).
    const std::optional<Stored> &value() const { return m_state->value; }

    bool await_ready() const noexcept { return m_state->value.has_value(); }
    void await_suspend(std::coroutine_handle<> h) const { m_state->waiters.push_back(h); }
    T await_resume() const
    {
        if constexpr (!std::is_void_v<T>)
            return *m_state->value;
    }

private:
    struct State {
        std::optional<Stored> value;
        std::vector<std::coroutine_handle<>> waiters;
    };
    explicit OneShot(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    std::shared_ptr<State> m_state;
};

// A one-shot completed by the first emission of a signal, connected now: an emission between this call and
// the co_await is not missed (QCoro's own signal awaiter connects only at the await).
template<class Sender, class Signal>
OneShot<> nextSignal(Sender *sender, Signal signal)
{
    OneShot<> shot;
    QObject::connect(sender, signal, sender, [shot] { shot.complete(); }, Qt::SingleShotConnection);
    return shot;
}

} // namespace platform
