#pragma once
// The open-file dialog of Qt Widgets (the desktop's own dialog where the platform theme offers one).

#include <platform/file_selector.h>

namespace platform {

class QtFileSelector : public FileSelector {
public:
    QCoro::Task<std::optional<QString>> openFile(QList<TypeGroup> groups) override;
};

} // namespace platform
