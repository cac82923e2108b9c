#pragma once
// A shared model that is made the first time it is read, not at static initialisation: the empty
// placeholders of Globals hold QObjects (an account's model), and a QObject made before the application
// object lives in no thread the program runs.
//
// It reads like the std::shared_ptr it holds. Until the first read or write it is "not yet made"; the first
// read makes the placeholder (Maker::make()). A value written, reset() included, stays as written: a pointer
// reset at quit is not made again by a late read. renew() goes back to "not yet made", so the next read makes
// a fresh placeholder. Not copyable: `auto x = Globals::field` would copy the holder, not the model; write
// the model's type. Not locked; the UI thread's only, like the rest of Globals.

#include <memory>
#include <utility>

template<class T>
struct MakeShared {
    static std::shared_ptr<T> make() { return std::make_shared<T>(); }
};

// For a model whose init() hands out its empty form.
template<class T>
struct MakeByInit {
    static std::shared_ptr<T> make() { return T::init(); }
};

template<class T, class Maker = MakeShared<T>>
class MadeOnFirstUse {
public:
    constexpr MadeOnFirstUse() noexcept = default;
    MadeOnFirstUse(const MadeOnFirstUse &) = delete;
    MadeOnFirstUse &operator=(const MadeOnFirstUse &) = delete;

    // Gives the pointer written, so that `auto p = Globals::field = make()` holds the model.
    const std::shared_ptr<T> &operator=(std::shared_ptr<T> value) noexcept
    {
        m_value = std::move(value);
        m_made = true;
        return m_value;
    }

    const std::shared_ptr<T> &ptr() const
    {
        if (!m_made) {
            m_value = Maker::make();
            m_made = true;
        }
        return m_value;
    }
    operator const std::shared_ptr<T> &() const { return ptr(); }
    T *operator->() const { return ptr().get(); }
    T &operator*() const { return *ptr(); }
    T *get() const { return ptr().get(); }
    explicit operator bool() const { return bool(ptr()); }

    void reset() noexcept { *this = nullptr; }
    void renew() noexcept
    {
        m_value.reset();
        m_made = false;
    }

    friend bool operator==(const MadeOnFirstUse &a, const std::shared_ptr<T> &b) { return a.ptr() == b; }
    friend bool operator==(const MadeOnFirstUse &a, std::nullptr_t) { return a.ptr() == nullptr; }

private:
    mutable std::shared_ptr<T> m_value;
    mutable bool m_made = false;
};
