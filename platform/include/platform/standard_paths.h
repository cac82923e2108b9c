#pragma once
// The user's standard folders. Called on the UI thread; the service is owned by the host.

#include <QString>

namespace platform {

class StandardPaths {
public:
    static constexpr const char *kKey = "standard_paths";
    using Interface = StandardPaths;
    virtual ~StandardPaths() = default;
    // The absolute path of the user's documents folder, made when it does not exist yet; empty when the
    // desktop names none or it cannot be made.
    virtual QString documentsDirectory() const = 0;
};

} // namespace platform
