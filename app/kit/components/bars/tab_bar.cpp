/*
 * Paints a row of equally wide text tabs and the underline that slides between them. Selection and
 * animation progress are read from the controller at each paint and not stored here, so its two
 * signals need only ask for a repaint. A tap travels the other way: it becomes animateTo on the
 * controller, and the visible change comes back through those signals.
 */
#include "kit/components/bars/tab_bar.h"

#include "kit/components/kit_look.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

TextTabBar::TextTabBar(BKTabController *controller, QStringList titles, QWidget *parent)
    : PaintedItems(parent), m_controller(controller), m_titles(std::move(titles))
{
    // The extra pixel row at y = kTabHeight holds the divider, just under the indicator.
    setFixedHeight(kTabHeight + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(controller, &BKTabController::changed, this, qOverload<>(&QWidget::update));
    connect(controller, &BKTabController::progressChanged, this, qOverload<>(&QWidget::update));
}

QRectF TextTabBar::tabRect(int index) const
{
    const double w = m_titles.isEmpty() ? 0 : double(width()) / m_titles.size();
    return {index * w, 0, w, double(kTabHeight)};
}

QRectF TextTabBar::indicatorRect() const
{
    // The QPointer turns null when the controller is destroyed; the empty rectangle then paints no
    // underline.
    if (!m_controller)
        return {};
    const QRectF from = tabRect(m_controller->previousIndex());
    const QRectF to = tabRect(m_controller->index());
    const double t = m_controller->animationProgress();
    const double left = from.left() + (to.left() - from.left()) * t;
    // With three tabs in 300 px, going from tab 0 to 2 at progress 0.5: left is 100, so the
    // underline starts at 116, is 68 wide and has its top at 43.
    return {left + kIndicatorInset, double(kTabHeight - kIndicatorThickness), to.width() - 2 * kIndicatorInset,
            double(kIndicatorThickness)};
}

void TextTabBar::tapTab(int index)
{
    if (index < 0 || index >= m_titles.size() || !m_controller)
        return;
    m_controller->animateTo(index);
    // No text field keeps the keyboard focus once the page changes.
    if (QWidget *focused = QApplication::focusWidget())
        focused->clearFocus();
}

QSize TextTabBar::sizeHint() const
{
    return {int(m_titles.size()) * 100, kTabHeight + 1};
}

void TextTabBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setFont(kitlook::font(16, 200));
    const int current = m_controller ? m_controller->index() : 0;
    for (int i = 0; i < m_titles.size(); ++i) {
        p.setPen(i == current ? kitlook::accent() : kitlook::slate());
        const QRectF r = tabRect(i);
        p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, p.fontMetrics().elidedText(m_titles.at(i), Qt::ElideRight, int(r.width())));
    }
    p.fillRect(QRectF(0, kTabHeight, width(), 1), kitlook::divider());
    p.fillRect(indicatorRect(), kitlook::accent());
}

int TextTabBar::itemAt(const QPointF &pos) const
{
    // A negative x must be refused before the cast, which truncates toward zero and would turn a
    // point just left of the bar into tab 0.
    if (m_titles.isEmpty() || width() <= 0 || pos.x() < 0)
        return -1;
    const int index = int(pos.x() / (double(width()) / m_titles.size()));
    return index < m_titles.size() ? index : -1;
}

TextTabBar *getTextTabBar(BKTabController *controller, const QStringList &titles)
{
    return new TextTabBar(controller, titles);
}

BKTabBar::BKTabBar(BKTabController *tabController, const QStringList &tabs, bool, bool, QWidget *parent)
    : QWidget(parent), m_bar(getTextTabBar(tabController, tabs))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bar);
}
