/*
 * Shows pages, sheets and dialogs as full-size child widgets laid over a host, and hands each
 * one's result back through its slot. A push registers the route with the host's navigator, adds
 * it as a layer of the host's overlay object and gives it the keyboard; closing completes the
 * slot, takes the layer away and passes the keyboard on. The overlay object refits layers when the
 * host is resized and keeps them above its other children, snack bars over routes. Navigator and
 * overlay object are children of the host, found by object name, so a host has one of each, made
 * on first use.
 */
#include "ui/navigator.h"

#include "ui/theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

namespace {

// Cleared by itself when the host is destroyed; rootHost() then goes back to the fallback below.
QPointer<QWidget> g_rootHost;

// The active window wins; otherwise the first visible top-level widget that is no popup, tooltip
// or splash screen. Null when the program shows no such window.
QWidget *fallbackRootHost()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = w->windowType();
        if (w->isVisible() && type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen)
            return w;
    }
    return nullptr;
}

// The frame holding a sheet's or dialog's content follows the content's height for the width it gets.
int preferredHeight(QWidget *panel, int width)
{
    if (QLayout *layout = panel->layout()) {
        if (layout->hasHeightForWidth())
            return layout->totalHeightForWidth(width);
        return layout->totalSizeHint().height();
    }
    return panel->sizeHint().height();
}

} // namespace

// ---------------------------------------------------------------------------------------------- Route

Route::Route(Kind kind, QWidget *content, RouteOptions options)
    : m_kind(kind), m_content(content), m_options(std::move(options))
{
    setObjectName(m_options.name.isEmpty() ? QStringLiteral("route") : m_options.name);
    setFocusPolicy(Qt::StrongFocus);
    // Mouse events the route leaves unhandled stop here and do not reach the host underneath.
    setAttribute(Qt::WA_NoMousePropagation);
    if (m_kind == Kind::Page) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (content)
            layout->addWidget(content);
    } else {
        m_panel = new QFrame(this);
        m_panel->setObjectName(QStringLiteral("routePanel"));
        m_panel->setProperty("surface", m_kind == Kind::Sheet ? QStringLiteral("sheet") : QStringLiteral("dialog"));
        auto *layout = new QVBoxLayout(m_panel);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        if (content)
            layout->addWidget(content);
        // Content that changes its size posts a LayoutRequest to the panel; the filter answers it
        // by placing the panel again.
        m_panel->installEventFilter(this);
    }
}

// A route deleted without close() still answers, with no value, and leaves its navigator. This
// runs while the object is still a whole Route, because remove() reads its fields. After close()
// the navigator no longer lists it and remove() returns at once.
Route::~Route()
{
    m_slot.complete(std::nullopt);
    if (m_navigator)
        m_navigator->remove(this);
}

Route *Route::containing(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *route = qobject_cast<Route *>(const_cast<QWidget *>(w)))
            return route;
    }
    return nullptr;
}

void Route::close(std::optional<QVariant> result)
{
    if (m_closing)
        return;
    // Set before the slot completes: code run by the result may call close() again, and top() and
    // routes() must already pass this route over.
    m_closing = true;
    m_slot.complete(std::move(result));
    hide();
    if (m_navigator)
        m_navigator->remove(this);
    Q_EMIT closed();
    // Deferred because close() is also called from the route's own mouse and key handlers, which
    // are still running.
    deleteLater();
}

void Route::layoutPanel()
{
    if (!m_panel)
        return;
    const QRect area = rect();
    if (m_kind == Kind::Sheet) {
        // A sheet sits at the bottom, centred, and leaves 72 pixels free above unless it is full
        // height. With maxWidth 640 in an area of 400 by 800, content 900 high gives w = 400 and h
        // = 728, placed at y = 72.
        const int w = std::min(area.width(), m_options.maxWidth);
        const int cap = m_options.fullHeight ? area.height() : std::max(0, area.height() - 72);
        const int h = std::min(preferredHeight(m_panel, w), cap);
        m_panel->setGeometry((area.width() - w) / 2, area.height() - h, w, h);
    } else {
        const int hint = m_panel->sizeHint().width();
        // The width is the smallest of the hint, maxWidth and the area less 48, but not under 280
        // unless the area itself is narrower. With a large hint and maxWidth, an area 300 wide
        // gives 252, raised to 280; an area 200 wide gives 152, raised to 200.
        const int w = std::max(std::min({hint, m_options.maxWidth, area.width() - 48}), std::min(280, area.width()));
        const int h = std::min(preferredHeight(m_panel, w), std::max(0, area.height() - 48));
        m_panel->setGeometry((area.width() - w) / 2, (area.height() - h) / 2, w, h);
    }
    // Floating layers that keep clear of the panel (the snack bar) follow it.
    if (OverlayHost *overlays = OverlayHost::find(parentWidget()))
        overlays->relayout(OverlayHost::SnackBarLevel);
}

void Route::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (m_kind == Kind::Page) {
        p.fillRect(rect(), theme::scheme().surface);
    } else {
        QColor scrim = theme::scheme().scrim;
        scrim.setAlphaF(0.32f);
        p.fillRect(rect(), scrim);
    }
}

void Route::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    // The kind is tested first because a page has no panel. A press that the panel's content
    // ignored arrives here too, and the geometry test keeps it from closing the route.
    if (m_kind != Kind::Page && m_options.dismissible && !m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void Route::keyPressEvent(QKeyEvent *event)
{
    // Escape leaves any route as its back arrow (a page) or a tap beside it (a sheet, a dialog) does: a page
    // pushed over the hub is never a place the keyboard cannot get out of.
    if (event->key() == Qt::Key_Escape && m_options.dismissible) {
        event->accept();
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Route::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPanel();
}

bool Route::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_panel && event->type() == QEvent::LayoutRequest)
        layoutPanel();
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------------------------------ Navigator

Navigator::Navigator(QWidget *host) : QObject(host), m_host(host)
{
    setObjectName(QStringLiteral("uiNavigator"));
}

// Only direct children are searched, so the navigator of a host nested inside this one is not
// taken for its own.
Navigator *Navigator::of(QWidget *host)
{
    if (!host)
        return nullptr;
    if (auto *existing = host->findChild<Navigator *>(QStringLiteral("uiNavigator"), Qt::FindDirectChildrenOnly))
        return existing;
    return new Navigator(host);
}

void Navigator::setRootHost(QWidget *host) { g_rootHost = host; }

QWidget *Navigator::rootHost() { return g_rootHost ? g_rootHost.data() : fallbackRootHost(); }

Navigator *Navigator::root() { return of(rootHost()); }

// The nearest enclosing route decides first, so a push from inside a route lands on the same
// stack. After that comes the root host if it holds the widget, and last the widget's own window.
Navigator *Navigator::forWidget(const QWidget *widget)
{
    if (!widget)
        return root();
    if (Route *route = Route::containing(widget); route && route->m_navigator)
        return route->m_navigator;
    QWidget *rootWidget = rootHost();
    if (rootWidget && (rootWidget == widget || rootWidget->isAncestorOf(widget)))
        return of(rootWidget);
    return of(const_cast<QWidget *>(widget)->window());
}

RouteResult Navigator::pushRoute(Route *route)
{
    // Taken first, since the route may be deleted just below; its destructor then completes the
    // slot with no value.
    auto slot = route->slot();
    if (!m_host) {
        delete route;
        return slot;
    }
    route->m_navigator = this;
    // Must be read before the route is shown and focused, or it would name the wrong widget;
    // remove() gives the keyboard back to it.
    route->m_focusBefore = QApplication::focusWidget();
    route->setParent(m_host);
    m_routes.append(route);
    // The filter sees every event of the application, so it is installed with the first route and
    // removed with the last.
    if (m_routes.size() == 1)
        qApp->installEventFilter(this);
    OverlayHost::of(m_host)->addLayer(route, OverlayHost::RouteLevel, [](QWidget *w, const QRect &area) {
        w->setGeometry(area);
    });
    route->show();
    route->layoutPanel();
    // A page covers the panels a snack bar keeps clear of; the message goes back down.
    OverlayHost::of(m_host)->relayout(OverlayHost::SnackBarLevel);
    route->setFocus(Qt::OtherFocusReason);
    Q_EMIT routesChanged();
    return slot;
}

void Navigator::remove(Route *route)
{
    const int index = m_routes.indexOf(route);
    if (index < 0)
        return;
    // Worked out before the list shrinks. Removing a route from under another must leave the
    // keyboard where it is.
    const bool wasTop = index == m_routes.size() - 1;
    m_routes.removeAt(index);
    m_routes.removeAll(nullptr);
    if (OverlayHost *overlays = OverlayHost::find(m_host)) {
        overlays->removeLayer(route);
        overlays->relayout(OverlayHost::SnackBarLevel);
    }
    if (m_routes.isEmpty())
        qApp->removeEventFilter(this);
    if (wasTop) {
        // The remembered widget gets the keyboard only when no route is left, and only if it still
        // exists and is visible; otherwise the next route down takes it.
        QPointer<QWidget> before = route->m_focusBefore;
        if (Route *next = top())
            next->setFocus(Qt::OtherFocusReason);
        else if (before && before->isVisible())
            before->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT routesChanged();
}

bool Navigator::pop(std::optional<QVariant> result)
{
    Route *route = top();
    if (!route)
        return false;
    route->close(std::move(result));
    return true;
}

// Closes the nearest route around the widget, even when others lie above it. False means there was
// no such route or it was already closing.
bool Navigator::popFrom(const QWidget *widget, std::optional<QVariant> result)
{
    Route *route = Route::containing(widget);
    if (!route || route->isClosing())
        return false;
    route->close(std::move(result));
    return true;
}

void Navigator::popAll()
{
    // Ends because close() marks the route as closing, so top() moves on to the one below. A route
    // pushed while this runs is closed as well.
    while (Route *route = top())
        route->close();
}

int Navigator::depth() const { return int(routes().size()); }

Route *Navigator::top() const
{
    for (int i = int(m_routes.size()) - 1; i >= 0; --i) {
        if (m_routes[i] && !m_routes[i]->isClosing())
            return m_routes[i];
    }
    return nullptr;
}

QList<Route *> Navigator::routes() const
{
    QList<Route *> list;
    for (const auto &route : m_routes) {
        if (route && !route->isClosing())
            list << route;
    }
    return list;
}

void Navigator::focusTop()
{
    if (Route *route = top(); route && !route->isAncestorOf(QApplication::focusWidget()))
        route->setFocus(Qt::OtherFocusReason);
}

bool Navigator::eventFilter(QObject *watched, QEvent *event)
{
    // Keyboard focus must not reach what lies below the top route (Tab would otherwise walk into it).
    if (event->type() == QEvent::FocusIn && m_host) {
        auto *widget = qobject_cast<QWidget *>(watched);
        Route *route = top();
        if (widget && route && m_host->isAncestorOf(widget) && widget != route && !route->isAncestorOf(widget)) {
            // Routes above this one belong to other navigators of nested hosts; leave those alone.
            if (!Route::containing(widget) || Route::containing(widget)->m_navigator != this) {
                QPointer<Navigator> self(this);
                // Waits for the event loop so that focus does not move again inside this focus
                // event. Routes may have closed by then, so focusTop() looks up the top one
                // afresh.
                QTimer::singleShot(0, this, [self] {
                    if (self)
                        self->focusTop();
                });
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

// --------------------------------------------------------------------------------------- OverlayHost

OverlayHost::OverlayHost(QWidget *host) : QObject(host), m_host(host)
{
    setObjectName(QStringLiteral("uiOverlayHost"));
    host->installEventFilter(this);
}

// Never creates one, so callers that only want to refresh existing layers can use it freely; of()
// creates it when absent.
OverlayHost *OverlayHost::find(const QWidget *host)
{
    return host ? host->findChild<OverlayHost *>(QStringLiteral("uiOverlayHost"), Qt::FindDirectChildrenOnly) : nullptr;
}

OverlayHost *OverlayHost::of(QWidget *host)
{
    if (OverlayHost *existing = find(host))
        return existing;
    return new OverlayHost(host);
}

void OverlayHost::addLayer(QWidget *widget, Level level, std::function<void(QWidget *, const QRect &)> layout)
{
    m_layers.append({widget, level, std::move(layout)});
    // Placed at once, so the widget has its geometry before the caller shows it.
    if (m_host) {
        auto &added = m_layers.last();
        added.layout(widget, m_host->rect());
    }
    restack();
}

void OverlayHost::removeLayer(QWidget *widget)
{
    // Drops the entries of destroyed widgets too. The widget itself is neither hidden nor deleted
    // here.
    m_layers.removeIf([widget](const Layer &layer) { return !layer.widget || layer.widget == widget; });
}

void OverlayHost::restack()
{
    m_restacking = true;
    // Whatever is raised last ends on top: layers added as route A, snack bar, route B are raised
    // as A, B, snack bar.
    for (Level level : {RouteLevel, SnackBarLevel}) {
        for (const Layer &layer : std::as_const(m_layers)) {
            if (layer.widget && layer.level == level)
                layer.widget->raise();
        }
    }
    m_restacking = false;
}

void OverlayHost::relayout()
{
    // Routes go first, because snack bars keep clear of panels whose place depends on the route's
    // new size.
    relayout(RouteLevel);
    relayout(SnackBarLevel);
}

void OverlayHost::relayout(Level level)
{
    if (!m_host)
        return;
    const QRect area = m_host->rect();
    for (const Layer &layer : std::as_const(m_layers)) {
        if (layer.widget && layer.level == level)
            layer.layout(layer.widget, area);
    }
}

void OverlayHost::scheduleRestack()
{
    if (m_restackPending)
        return;
    // Several children added in one turn of the event loop share a single restack.
    m_restackPending = true;
    QTimer::singleShot(0, this, [this] {
        m_restackPending = false;
        restack();
    });
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_host) {
        if (event->type() == QEvent::Resize)
            relayout();
        else if (event->type() == QEvent::ChildAdded && !m_restacking)
            // A child the host gains later (a screen swapped in) must stay below the overlays.
            scheduleRestack();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
