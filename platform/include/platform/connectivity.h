#pragma once
// Connectivity state and its changes.

#include <functional>

namespace platform {

enum class ConnectivityKind { None, Wifi, Ethernet, Mobile, Other };

class Connectivity {
public:
    static constexpr const char *kKey = "connectivity";
    using Interface = Connectivity;
    virtual ~Connectivity() = default;
    virtual ConnectivityKind current() const = 0;
    // Called on the main thread with every reported change. One observer (the root page).
    std::function<void(ConnectivityKind)> onChanged;
};

} // namespace platform
