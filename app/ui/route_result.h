#pragma once
// The result of something that closes later (a page, a sheet, a dialog), awaitable from a QCoro task.
//
// A slot completes once: with a value, or with nothing when what it stands for was closed without one or
// destroyed. The awaiting coroutine resumes on a later turn of the event loop, never inside the call that
// closed the page, so the closer finishes first. Whoever resumes must check its own guards (QPointer): the
// widget that awaited may be gone by then.

#include <QCoreApplication>
#include <QMetaObject>
#include <QVariant>

#include <coroutine>
#include <memory>
#include <optional>

namespace ui {

class ResultSlot {
public:
    bool isDone() const { return m_done; }
    const std::optional<QVariant> &value() const { return m_value; }

    void complete(std::optional<QVariant> value)
    {
        if (m_done)
            return;
        m_done = true;
        m_value = std::move(value);
        if (m_waiter) {
            const std::coroutine_handle<> waiter = m_waiter;
            m_waiter = {};
            QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
        }
    }

    void setWaiter(std::coroutine_handle<> waiter) { m_waiter = waiter; }

private:
    bool m_done = false;
    std::optional<QVariant> m_value;
    std::coroutine_handle<> m_waiter;
};

// co_await gives the slot's std::optional<QVariant>.
class ResultAwaiter {
public:
    explicit ResultAwaiter(std::shared_ptr<ResultSlot> slot) : m_slot(std::move(slot)) {}
    bool await_ready() const noexcept { return !m_slot || m_slot->isDone(); }
    void await_suspend(std::coroutine_handle<> waiter) { m_slot->setWaiter(waiter); }
    std::optional<QVariant> await_resume() const { return m_slot ? m_slot->value() : std::nullopt; }

private:
    std::shared_ptr<ResultSlot> m_slot;
};

// The value as T: nothing when there is none or it does not convert.
template<typename T>
std::optional<T> resultAs(const std::optional<QVariant> &value)
{
    if (!value)
        return std::nullopt;
    if constexpr (std::is_same_v<T, QVariant>) {
        return *value;
    } else {
        if (!value->template canConvert<T>())
            return std::nullopt;
        return value->template value<T>();
    }
}

} // namespace ui
