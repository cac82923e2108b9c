/*
 * Builds the two page-top bars and keeps the back bar's floating row in place. The row starts as a
 * child of the bar, but placeRow moves it into the bar's parent, where no layout positions it. The
 * bar therefore follows its own events through event() and its parent's through eventFilter(), and
 * places the row again after each relevant one.
 */
#include "kit/components/bars/navigation_bars.h"

#include "kit/components/kit_look.h"
#include "kit/components/texts/custom_texts.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

ui::Label *barTitle(const QString &text, int weight, QWidget *parent)
{
    auto *label = new BaseText(text, 16, {.fontWeight = weight}, parent);
    label->setObjectName(QStringLiteral("barTitle"));
    return label;
}

// The background is filled from the palette's Window colour, so both the flag and the colour are
// needed.
void paintWhite(QWidget *w)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Qt::white);
    w->setPalette(pal);
}

} // namespace

BackNavigationBar::BackNavigationBar(std::optional<QString> title, bool, std::optional<bool> centerTitle,
                                     QWidget *parent)
    : QWidget(parent), m_row(new QWidget(this))
{
    paintWhite(this);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_row->setObjectName(QStringLiteral("backBarRow"));
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto goBack = [] { NavigationService::instance().goBack(); };
    m_arrow = kit::iconButton(BKIcon::backArrow, 20, kitlook::slate(), m_row, goBack);
    m_arrow->setObjectName(QStringLiteral("backArrow"));
    row->addWidget(m_arrow);
    QWidget *titlePart = nullptr;
    if (title) {
        m_title = barTitle(*title, 600, nullptr);
        titlePart = kit::tapGesture(m_title, goBack);
        titlePart->setCursor(Qt::PointingHandCursor);
    }
    if (centerTitle.value_or(false)) {
        row->addStretch(1);
        if (titlePart)
            row->addWidget(titlePart);
        row->addStretch(1);
        // Matches the arrow's icon size on the other side, so the title centres in the row rather
        // than in the space beside the arrow.
        row->addSpacing(20);
    } else {
        row->addSpacing(20);
        if (titlePart)
            row->addWidget(titlePart);
        row->addSpacing(20);
        row->addStretch(1);
    }
    // Places the row for the parent given to the constructor; later changes arrive through
    // event().
    placeRow();
}

// Once moved, the row is a sibling that the bar's own destruction would leave behind on the page.
// The pointer is null if the parent has deleted the row first.
BackNavigationBar::~BackNavigationBar()
{
    if (m_row && m_row->parentWidget() != this)
        delete m_row;
}

// A sibling does not move, hide or change parent along with the bar, so each of these is passed on
// by hand.
bool BackNavigationBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        placeRow();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool BackNavigationBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        placeRow();
    return QWidget::eventFilter(watched, event);
}

// Can be called at any time and repeatedly; the parent and the event filter change only when the
// host differs.
void BackNavigationBar::placeRow()
{
    if (!m_row)
        return;
    // The row belongs to the bar's parent so that it can lie below the bar without being clipped by it.
    QWidget *host = parentWidget() ? parentWidget() : this;
    if (m_row->parentWidget() != host) {
        if (m_row->parentWidget() && m_row->parentWidget() != this)
            m_row->parentWidget()->removeEventFilter(this);
        // setParent hides a widget, so the setVisible below is also what brings the row back.
        m_row->setParent(host);
        if (host != this)
            host->installEventFilter(this);
    }
    const QPoint origin = host == this ? QPoint() : pos();
    const int h = m_row->sizeHint().height();
    // Coordinates are the host's. A bar at 0,0 that is 400 wide gets its row at x 16, y 60, 368
    // wide; a bar narrower than 32 gets width 0 instead of a negative one.
    m_row->setGeometry(origin.x() + 16, origin.y() + kRowTop, std::max(0, width() - 32), h);
    m_row->setVisible(isVisible() || host == this);
    m_row->raise();
}

TitleNavigationBar::TitleNavigationBar(const QString &title, QWidget *parent) : QWidget(parent)
{
    paintWhite(this);
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 16);
    // The stretch pushes the title down onto the 16 bottom margin, which leaves it 24 of the bar's
    // 40.
    column->addStretch(1);
    m_title = barTitle(title, 900, this);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
}
