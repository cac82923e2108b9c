/*
 * Shows short messages one at a time over the root host, each for its own duration and with an
 * optional action button. The queue holds the state and emits currentChanged whenever it moves on;
 * present() answers by creating, replacing, filling or hiding the single view. The view works out
 * its own place from the host's size, an open sheet and the panels that must stay clear, and moves
 * again when such a panel changes.
 */
#include "ui/snack_bar.h"

#include "ui/navigator.h"
#include "ui/widgets.h"

#include <QCoreApplication>
#include <QFrame>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace ui {

SnackBarQueue::SnackBarQueue(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnackBarQueue::hideCurrent);
}

// Starts the message at once when none is current, so currentChanged goes out before the id is
// returned; otherwise the message waits its turn behind those already pending.
quint64 SnackBarQueue::show(const QString &text, int durationMs, const QString &actionLabel, std::function<void()> onAction)
{
    SnackBarEntry entry{m_nextId++, text, durationMs, actionLabel, std::move(onAction)};
    const quint64 id = entry.id;
    m_pending.append(std::move(entry));
    if (!m_current)
        advance();
    return id;
}

void SnackBarQueue::advance()
{
    // An entry can leave before its time is up, through its action or clear(); its timeout must
    // not cut the next one short.
    m_timer.stop();
    m_current.reset();
    if (!m_pending.isEmpty()) {
        m_current = m_pending.takeFirst();
        // History takes a text when its turn comes, so a message dropped while still pending is
        // not recorded here.
        m_history.append(m_current->text);
        m_timer.start(std::max(0, m_current->durationMs));
    }
    // Also emitted when nothing is left, which is how the view learns to hide.
    Q_EMIT currentChanged();
}

void SnackBarQueue::hideCurrent()
{
    if (m_current)
        advance();
}

void SnackBarQueue::triggerAction()
{
    if (!m_current)
        return;
    // Copied first, because hideCurrent() destroys the entry that owns it. The queue has moved on
    // by the time the action runs, so a message the action shows appears at once if none is
    // waiting.
    auto action = m_current->onAction;
    hideCurrent();
    if (action)
        action();
}

void SnackBarQueue::clear()
{
    // Emptied before advance(), which would otherwise bring up the next waiting message.
    m_pending.clear();
    if (m_current)
        advance();
}

namespace {

class SnackBarView : public QFrame {
public:
    explicit SnackBarView(QWidget *host) : QFrame(host)
    {
        setObjectName(QStringLiteral("snackBar"));
        setProperty("surface", QStringLiteral("snackBar"));
        setFocusPolicy(Qt::NoFocus);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 6, 8, 6);
        row->setSpacing(8);
        m_label = new ui::Label(this);
        m_label->setObjectName(QStringLiteral("snackBarText"));
        m_label->setWordWrap(true);
        m_label->setMinimumHeight(36);
        row->addWidget(m_label, 1);
        m_action = new QPushButton(this);
        m_action->setObjectName(QStringLiteral("snackBarAction"));
        m_action->setFocusPolicy(Qt::NoFocus);
        m_action->setCursor(Qt::PointingHandCursor);
        row->addWidget(m_action);
        connect(m_action, &QPushButton::clicked, this, [] { SnackBars::queue().triggerAction(); });
        OverlayHost::of(host)->addLayer(this, OverlayHost::SnackBarLevel, [](QWidget *w, const QRect &area) {
            static_cast<SnackBarView *>(w)->place(area);
        });
        hide();
    }

    void showEntry(const std::optional<SnackBarEntry> &entry)
    {
        if (!entry) {
            hide();
            return;
        }
        // Text and button come before place(), since the height depends on how the text wraps
        // beside the button.
        m_label->setText(entry->text);
        m_action->setText(entry->actionLabel);
        m_action->setVisible(!entry->actionLabel.isEmpty());
        if (QWidget *host = parentWidget())
            place(host->rect());
        show();
        OverlayHost::of(parentWidget())->restack();
    }

    // Takes up to 600 wide, with at least 16 free on each side: an area 400 by 800 at the origin
    // gives w = 368, x = 16 and bottom = 799 - 16 = 783. Sheets and panels can then only raise
    // bottom.
    void place(const QRect &area)
    {
        const int w = std::min(area.width() - 32, 600);
        const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
        // Above an open sheet, so the message hides none of the sheet's controls (when there is room).
        int bottom = area.bottom() - 16;
        if (auto *nav = parentWidget()->findChild<Navigator *>(QStringLiteral("uiNavigator"), Qt::FindDirectChildrenOnly)) {
            if (Route *top = nav->top(); top && top->kind() == Route::Kind::Sheet) {
                const int sheetTop = top->panel()->geometry().top() - 8;
                // With h = 48, a sheet starting at 350 gives 342 and leaves room; one starting at
                // 50 gives 42 - 48 = -6, below 8, so the message stays at the foot and overlaps
                // the sheet.
                if (sheetTop - h >= area.top() + 8)
                    bottom = sheetTop;
            }
        }
        // Above a bottom panel that must stay reachable (it carries the kKeepClearOfSnackBars property),
        // unless a page pushed over it hides it.
        Route *page = nullptr;
        if (auto *nav = parentWidget()->findChild<Navigator *>(QStringLiteral("uiNavigator"), Qt::FindDirectChildrenOnly))
            for (Route *route : nav->routes())
                if (route->kind() == Route::Kind::Page)
                    page = route;
        for (QWidget *panel : parentWidget()->findChildren<QWidget *>()) {
            if (!panel->isVisible() || !panel->property(kKeepClearOfSnackBars).toBool())
                continue;
            if (page && !page->isAncestorOf(panel))
                continue;
            // The panel may grow, move or go while the message stands (a menu wrapping to a second row as the
            // window narrows, entries shown for another role): the message follows it.
            if (!m_watched.contains(panel)) {
                m_watched.append(panel);
                panel->installEventFilter(this);
            }
            const int panelTop = panel->mapTo(parentWidget(), QPoint(0, 0)).y() - 8;
            // Among several panels the highest one that leaves room wins, whatever order they are
            // found in.
            if (panelTop < bottom && panelTop - h >= area.top() + 8)
                bottom = panelTop;
        }
        setGeometry(area.x() + (area.width() - w) / 2, bottom - h, w, h);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            // A hidden message needs no moving, as showEntry() places it afresh.
            if (isVisible() && parentWidget())
                place(parentWidget()->rect());
            break;
        default:
            break;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    QLabel *m_label;
    QPushButton *m_action;
    QList<QPointer<QWidget>> m_watched;
};

// Becomes null when the host is destroyed along with its child view, so present() then builds
// another.
QPointer<SnackBarView> g_view;

void present()
{
    const auto current = SnackBars::queue().current();
    QWidget *host = Navigator::rootHost();
    if (g_view && g_view->parentWidget() != host) {
        delete g_view.data();
    }
    if (!host) {
        return;
    }
    if (!g_view) {
        // No view is built until there is a message to show.
        if (!current)
            return;
        g_view = new SnackBarView(host);
    }
    g_view->showEntry(current);
}

} // namespace

SnackBarQueue &SnackBars::queue()
{
    // Clears itself when the application object deletes its child queue, so a later call makes a
    // new one.
    static QPointer<SnackBarQueue> instance;
    if (!instance) {
        // Lives as long as the application; made on first use.
        instance = new SnackBarQueue(QCoreApplication::instance());
        QObject::connect(instance, &SnackBarQueue::currentChanged, instance, &present);
    }
    return *instance;
}

quint64 SnackBars::show(const QString &text, int durationMs) { return queue().show(text, durationMs); }

QString SnackBars::current()
{
    const auto entry = queue().current();
    return entry ? entry->text : QString();
}

QStringList SnackBars::history() { return queue().history(); }

QWidget *SnackBars::view() { return g_view; }

} // namespace ui
