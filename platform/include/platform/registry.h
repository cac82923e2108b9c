#pragma once
// The registry of platform services that the host fills before it starts the app library.
// Services are looked up by their key; each interface names its own key as `kKey`.
// Plain C++ on purpose: both sides compile this header, no type information crosses.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class ServiceRegistry {
public:
    void add(std::string key, void *service) { m_entries.emplace_back(std::move(key), service); }

    void *find(std::string_view key) const
    {
        for (const auto &[k, service] : m_entries)
            if (k == key)
                return service;
        return nullptr;
    }

    template<class T>
    T *get() const { return static_cast<T *>(find(T::kKey)); }

    const std::vector<std::pair<std::string, void *>> &entries() const { return m_entries; }

private:
    std::vector<std::pair<std::string, void *>> m_entries;
};

} // namespace platform
