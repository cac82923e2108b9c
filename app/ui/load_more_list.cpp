#include "ui/load_more_list.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

bool LoadMoreRule::shouldLoad(bool atStartEdge, int value, int maximum, int viewportHeight, int contentHeight) const
{
    // Rows that do not fill the view yet: there is nothing to scroll, so ask.
    if (contentHeight <= viewportHeight)
        return true;
    if (atStartEdge)
        return value <= threshold;
    return maximum - value <= threshold;
}

LoadMoreList::LoadMoreList(QWidget *parent, Edge edge) : QScrollArea(parent), m_edge(edge)
{
    setObjectName(QStringLiteral("loadMoreList"));
    setProperty("role", QStringLiteral("plain"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("loadMoreContent"));
    auto *outer = new QVBoxLayout(m_content);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_rows = new QVBoxLayout;
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);

    m_busy = new QProgressBar(m_content);
    m_busy->setObjectName(QStringLiteral("loadMoreBusy"));
    static_cast<QProgressBar *>(m_busy)->setRange(0, 0);
    static_cast<QProgressBar *>(m_busy)->setTextVisible(false);
    m_busy->setFixedHeight(4);
    // Its place stays reserved, so showing it never shifts the rows under the user's eyes.
    QSizePolicy keep = m_busy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_busy->setSizePolicy(keep);
    m_busy->hide();

    if (m_edge == Edge::Start) {
        outer->addWidget(m_busy);
        outer->addStretch();
        outer->addLayout(m_rows);
    } else {
        outer->addLayout(m_rows);
        outer->addWidget(m_busy);
        outer->addStretch();
    }
    setWidget(m_content);
    m_content->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scheduleCheck(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int max) {
        // Rows put in at the start must not move what the user is looking at.
        if (m_keepFromBottom >= 0) {
            verticalScrollBar()->setValue(max - m_keepFromBottom);
            m_keepFromBottom = -1;
        }
        scheduleCheck();
    });
    scheduleCheck();
}

namespace {

// A row put into a shown list is shown at once (a layout would show it only later), so that the heights
// the list measures include it.
void showRow(QWidget *row)
{
    if (!row->testAttribute(Qt::WA_WState_ExplicitShowHide))
        row->show();
}

} // namespace

void LoadMoreList::appendRow(QWidget *row)
{
    // A list that grows upwards reads from its newest row at the bottom: while the view is there, it stays.
    if (m_edge == Edge::Start && m_keepFromBottom < 0) {
        const QScrollBar *bar = verticalScrollBar();
        if (bar->value() >= bar->maximum() - 4)
            m_keepFromBottom = 0;
    }
    m_rows->addWidget(row);
    showRow(row);
    scheduleCheck();
}

void LoadMoreList::prependRow(QWidget *row)
{
    QScrollBar *bar = verticalScrollBar();
    if (m_keepFromBottom < 0)
        m_keepFromBottom = bar->maximum() - bar->value();
    m_rows->insertWidget(0, row);
    showRow(row);
    scheduleCheck();
}

void LoadMoreList::clearRows()
{
    m_rowsAtAsk = -1;
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    scheduleCheck();
}

int LoadMoreList::rowCount() const { return m_rows->count(); }

QWidget *LoadMoreList::rowAt(int index) const
{
    QLayoutItem *item = m_rows->itemAt(index);
    return item ? item->widget() : nullptr;
}

void LoadMoreList::setHasMore(bool more)
{
    m_hasMore = more;
    scheduleCheck();
}

void LoadMoreList::finishLoading(bool hasMore)
{
    m_loading = false;
    m_hasMore = hasMore;
    updateBusy();
    scheduleCheck();
}

void LoadMoreList::updateBusy() { m_busy->setVisible(m_loading); }

void LoadMoreList::scheduleCheck()
{
    if (m_checkPending)
        return;
    m_checkPending = true;
    // After the layout has settled, so the heights are the real ones.
    QTimer::singleShot(0, this, [this] {
        m_checkPending = false;
        checkEdge();
    });
}

void LoadMoreList::checkEdge()
{
    if (!m_hasMore || m_loading)
        return;
    const QScrollBar *bar = verticalScrollBar();
    m_content->layout()->activate();
    const int contentHeight = m_content->sizeHint().height();
    // The scroll bar's range may still be the one from before the latest rows went in; the content's own
    // height is already the new one.
    const int maximum = std::max(0, contentHeight - viewport()->height());
    // Where the view is about to be put back to (rows went in above it) counts, not where it is this instant.
    const int value = m_keepFromBottom >= 0 ? maximum - m_keepFromBottom : std::min(bar->value(), maximum);
    if (!rule.shouldLoad(m_edge == Edge::Start, std::max(0, value), maximum, viewport()->height(), contentHeight))
        return;
    // A page that brought no rows but claims more must not make an unfilled list ask in a loop: the next ask
    // then waits for the user to scroll.
    if (contentHeight <= viewport()->height() && m_rowsAtAsk == rowCount())
        return;
    m_rowsAtAsk = rowCount();
    m_loading = true;
    updateBusy();
    Q_EMIT loadMore();
}

void LoadMoreList::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    scheduleCheck();
}

bool LoadMoreList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        scheduleCheck();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace ui
