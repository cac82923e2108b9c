#pragma once
// The desktop's open-file dialog: the user picks one file to read (an avatar picture to upload).
// Runs on the UI thread; the dialog is modal to the program's window while it is open.

#include <QList>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace platform {

class FileSelector {
public:
    static constexpr const char *kKey = "file_selector";
    using Interface = FileSelector;

    // One group of selectable files: a label ("images") and the file name extensions it allows ("png").
    struct TypeGroup {
        QString label;
        QStringList extensions;
    };

    virtual ~FileSelector() = default;
    // The absolute path of the chosen file; nothing when the user cancels. Never throws.
    virtual QCoro::Task<std::optional<QString>> openFile(QList<TypeGroup> groups) = 0;
};

} // namespace platform
