/*
 * Shows a non-blocking open dialog filtered by the type groups and suspends until it finishes,
 * then gives the chosen path, or nullopt when cancelled.
 */
#include "file_selector_qt.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <qcoro/qcorosignal.h>

namespace platform {

QCoro::Task<std::optional<QString>> QtFileSelector::openFile(QList<TypeGroup> groups)
{
    QStringList filters;
    for (const TypeGroup &group : groups) {
        QStringList patterns;
        for (const QString &ext : group.extensions)
            patterns << QStringLiteral("*.") + ext;
        // A group labelled Images with png and jpg becomes "Images (*.png *.jpg)".
        filters << QStringLiteral("%1 (%2)").arg(group.label, patterns.join(QLatin1Char(' ')));
    }
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!filters.isEmpty())
        dialog->setNameFilters(filters);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    // The dialog deletes itself once closed, so the QPointer is checked before the selection is
    // read.
    if (!dialog || result != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return std::optional<QString>(dialog->selectedFiles().constFirst());
}

} // namespace platform
