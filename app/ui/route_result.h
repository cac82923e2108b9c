#pragma once
// The result of something that closes later (a page, a sheet, a dialog), awaitable from a QCoro task.
//
// A slot completes once: with a value, or with nothing when what it stands for was closed without one or
// destroyed. The awaiting coroutine resumes on a later turn of the event loop, never inside the call that
// closed the page, so the closer finishes first. Whoever resumes must check its own guards (QPointer): the
// widget that awaited may be gone by then.

#include <platform/one_shot.h>

#include <QVariant>

#include <optional>

namespace ui {

// co_await gives the result: the value, or nothing when the page closed without one or was destroyed.
using RouteResult = platform::OneShot<std::optional<QVariant>>;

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
