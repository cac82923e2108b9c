/*
 * Keeps a label at the top-right corner of the widget that is its parent. Text changes and the
 * target's own events both end in place(), which sizes, moves and raises it.
 */
#include "ui/badge.h"

#include <QEvent>

namespace ui {

Badge::Badge(QWidget *target, const QString &text) : QLabel(target), m_target(target)
{
    setObjectName(QStringLiteral("badge"));
    setProperty("role", QStringLiteral("badge"));
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setTextFormat(Qt::PlainText);
    target->installEventFilter(this);
    setText(text);
}

Badge *Badge::of(const QWidget *target)
{
    // Relies on the object name given in the constructor; a badge renamed later is not found.
    return target ? target->findChild<Badge *>(QStringLiteral("badge"), Qt::FindDirectChildrenOnly) : nullptr;
}

void Badge::setText(const QString &text)
{
    QLabel::setText(text);
    setVisible(!text.isEmpty());
    place();
}

void Badge::place()
{
    if (!m_target)
        return;
    adjustSize();
    // A width hint of 9 gives 16 x 16, one of 23 gives 23 x 16.
    const QSize size(std::max(sizeHint().width(), 16), 16);
    resize(size);
    move(m_target->width() - size.width(), 0);
    raise();
}

bool Badge::eventFilter(QObject *watched, QEvent *event)
{
    // A child added later would be stacked above the badge, so it is raised again.
    if (watched == m_target && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
        place();
    return QLabel::eventFilter(watched, event);
}

} // namespace ui
