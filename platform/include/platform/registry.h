#pragma once
// The registry of platform services that the host fills before it starts the app library.
//
// Each interface names its own key as `kKey` and itself as `Interface` (so an implementation, which inherits
// both, is stored as the interface its key stands for). An entry remembers which interface it holds; a key
// the host lists but implements nothing for holds a placeholder, which no lookup hands out:
//
//     registry.add(&engine);                              // stored as platform::MediaEngine, under its key
//     registry.addPlaceholder("ble_scanner");             // the key is listed, nothing answers to it
//     platform::MediaEngine *media = registry.get<platform::MediaEngine>();   // null when absent
//     registry.addLazy<platform::MediaEngine>([] { return makeEngine(); });    // made at the first lookup
//
// Plain C++ on purpose: both sides compile this header, no type information crosses; the interface an entry
// holds is its interface's key, compared as text. Filled and read on the UI thread.

#include <QtGlobal>

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {

class ServiceRegistry {
public:
    struct Entry {
        std::string key;
        // The key of the interface stored, empty for a placeholder.
        std::string holds;
        // Null for a lazy entry until its first lookup.
        mutable void *service = nullptr;
        // A lookup that found another interface has said so once.
        mutable bool reported = false;
        // A lazy entry's maker, called once, at the first lookup.
        std::function<void *()> make;

        bool isPlaceholder() const { return holds.empty(); }
        bool isLazy() const { return bool(make); }
    };

    // Stores service as the interface of its type, under that interface's key.
    template<class T>
    void add(T *service)
    {
        using Interface = typename T::Interface;
        static_assert(std::is_base_of_v<Interface, T>, "an implementation inherits the interface it is stored as");
        static_assert(std::is_same_v<typename Interface::Interface, Interface>, "Interface names the interface itself");
        Interface *iface = service;
        m_entries.push_back(Entry{Interface::kKey, Interface::kKey, static_cast<void *>(iface), false, {}});
    }

    // A service made on its first lookup (from a library loaded only then); make returns it as Interface.
    template<class Interface>
    void addLazy(std::function<Interface *()> make)
    {
        static_assert(std::is_same_v<typename Interface::Interface, Interface>, "lazy services are stored as their interface");
        Entry entry{Interface::kKey, Interface::kKey, nullptr, false, {}};
        entry.make = [make = std::move(make)]() -> void * { return static_cast<void *>(make()); };
        m_entries.push_back(std::move(entry));
    }

    // A listed kind of service that nothing implements here: the key is present, no interface answers to it.
    void addPlaceholder(std::string key) { m_entries.push_back(Entry{std::move(key), {}, nullptr, false, {}}); }

    // The service stored as T under T's key; null when the key is absent or holds something else (a
    // placeholder, another interface), which is logged once per entry.
    template<class T>
    T *get() const
    {
        static_assert(std::is_same_v<typename T::Interface, T>, "services are looked up by their interface");
        const Entry *entry = find(T::kKey);
        if (!entry)
            return nullptr;
        if (entry->holds != T::kKey) {
            if (!entry->reported) {
                entry->reported = true;
                qWarning("platform services: \"%s\" holds %s, not the service asked for", entry->key.c_str(),
                         entry->isPlaceholder() ? "a placeholder" : entry->holds.c_str());
            }
            return nullptr;
        }
        if (!entry->service && entry->make)
            entry->service = entry->make();
        return static_cast<T *>(entry->service);
    }

    // Whether key holds a real service (a placeholder does not count).
    bool provides(std::string_view key) const
    {
        const Entry *entry = find(key);
        return entry && !entry->isPlaceholder() && (entry->service || entry->make);
    }

    // In the order added.
    const std::vector<Entry> &entries() const { return m_entries; }

private:
    const Entry *find(std::string_view key) const
    {
        for (const Entry &entry : m_entries)
            if (entry.key == key)
                return &entry;
        return nullptr;
    }

    std::vector<Entry> m_entries;
};

} // namespace platform
