/*
 * Swaps a button's icon for a turning indicator while work runs, and puts it back afterwards. The
 * indicator is a free child outside any layout, so place() computes its position when busy starts
 * and on each resize during it.
 */
#include "ui/busy_button.h"

#include "ui/busy_indicator.h"

#include <QEvent>
#include <QPushButton>

namespace ui {

namespace {

constexpr int kDiameter = 18;
constexpr int kGap = 10;

} // namespace

BusyButton::BusyButton(QPushButton *button)
    : QObject(button), m_button(button), m_indicator(new BusyIndicator(kDiameter, button))
{
    m_indicator->setObjectName(button->objectName() + QStringLiteral("Busy"));
    m_indicator->hide();
    button->installEventFilter(this);
}

void BusyButton::setBusy(bool busy)
{
    // A second setBusy(true) would save the already emptied icon and lose the real one.
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        // The indicator takes the icon's place, so the pair reads "(busy) Text" and nothing overlaps.
        m_icon = m_button->icon();
        m_button->setIcon(QIcon());
        place();
    } else {
        m_button->setIcon(m_icon);
        m_icon = QIcon();
    }
    m_button->setEnabled(!busy);
    m_indicator->setVisible(busy);
}

void BusyButton::place()
{
    const int textWidth = m_button->fontMetrics().horizontalAdvance(m_button->text());
    // Assumes centred text: width 120 with text 60 gives 30 - 10 - 18 = 2. Narrower buttons stop
    // at 0.
    const int x = qMax(0, (m_button->width() - textWidth) / 2 - kGap - kDiameter);
    m_indicator->move(x, (m_button->height() - kDiameter) / 2);
}

bool BusyButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_button && event->type() == QEvent::Resize && m_busy)
        place();
    return QObject::eventFilter(watched, event);
}

} // namespace ui
