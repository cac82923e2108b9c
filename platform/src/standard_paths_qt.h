#pragma once
#include <platform/standard_paths.h>

namespace platform {

// The desktop's folders as Qt finds them (XDG user directories on Linux).
class QtStandardPaths : public StandardPaths {
public:
    QString documentsDirectory() const override;
};

} // namespace platform
