#pragma once
// Pages, sheets and dialogs opened over the current screen, inside the program's one window.
//
// A Navigator belongs to a host widget (normally the root view) and keeps a stack of routes. Each route is a
// child of the host that covers it and lies above the host's other children: a page is opaque, a sheet or a
// dialog lays a scrim over what is below and shows its panel. Pushing a route gives an awaitable of its
// result, so a screen writes
//
//     QPointer<MyScreen> self(this);
//     const std::optional<QVariantMap> result = co_await ui::Navigator::root()->push<QVariantMap>(new SignUpPage);
//     if (!self) co_return;          // the screen closed while the page was open
//
// A route closes with a result (ui::Navigator::popFrom(widgetInsideIt, value)), without one (back, Escape,
// a tap on the scrim), or because it was destroyed; in every case its awaiter resumes exactly once, on a
// later turn of the event loop.
//
// The root navigator is reachable without a widget: logic code calls Navigator::root(). The root view binds
// itself with setRootHost(); until something is bound, the application's active (or first visible) window
// serves as the root.

#include "ui/route_result.h"

#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ui {

struct RouteOptions {
    // Escape closes the route without a result, and so does a tap on the scrim of a sheet or dialog.
    bool dismissible = true;
    // A sheet may take the whole height; otherwise at most 9/16 of it.
    bool fullHeight = false;
    // Widest a sheet or dialog panel gets.
    int maxWidth = 640;
    // A name tests and logs can find the route by.
    QString name;
};

class Navigator;

class Route : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Page, Sheet, Dialog };

    Route(Kind kind, QWidget *content, RouteOptions options);
    ~Route() override;

    Kind kind() const { return m_kind; }
    QWidget *content() const { return m_content; }
    // The frame around the content of a sheet or dialog (the route itself for a page).
    QWidget *panel() const { return m_panel ? static_cast<QWidget *>(m_panel) : const_cast<Route *>(this); }
    const RouteOptions &options() const { return m_options; }
    bool isClosing() const { return m_closing; }

    // Completes the result, removes the route from its navigator and deletes it later.
    void close(std::optional<QVariant> result = std::nullopt);

    // The route that holds widget (the widget itself when it is a route), or null.
    static Route *containing(const QWidget *widget);

    RouteResult slot() const { return m_slot; }

Q_SIGNALS:
    void closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class Navigator;
    void layoutPanel();

    Kind m_kind;
    QPointer<QWidget> m_content;
    QFrame *m_panel = nullptr;
    RouteOptions m_options;
    RouteResult m_slot;
    QPointer<Navigator> m_navigator;
    QPointer<QWidget> m_focusBefore;
    bool m_closing = false;
};

template<typename T>
QCoro::Task<std::optional<T>> awaitResult(RouteResult awaiter)
{
    co_return resultAs<T>(co_await awaiter);
}

class Navigator : public QObject {
    Q_OBJECT
public:
    // The navigator of a host widget, made on first use (a child of the host).
    static Navigator *of(QWidget *host);
    // The root navigator; null only when there is no window at all.
    static Navigator *root();
    static void setRootHost(QWidget *host);
    static QWidget *rootHost();
    // The navigator a widget lives under: the one whose route holds it, else the root's when the widget is in
    // the root host, else its window's.
    static Navigator *forWidget(const QWidget *widget);

    QWidget *host() const { return m_host; }

    // Shows the route at once and gives an awaiter of its result. The navigator takes the route.
    RouteResult pushRoute(Route *route);

    // A full page over the current screen.
    template<typename T = QVariant>
    QCoro::Task<std::optional<T>> push(QWidget *page, RouteOptions options = {})
    {
        return awaitResult<T>(pushRoute(new Route(Route::Kind::Page, page, std::move(options))));
    }

    // Closes the top route; false when there is none.
    bool pop(std::optional<QVariant> result = std::nullopt);
    // Closes the route that holds widget; false when the widget is in none.
    static bool popFrom(const QWidget *widget, std::optional<QVariant> result = std::nullopt);
    // Closes every route, newest first, without results.
    void popAll();

    int depth() const;
    Route *top() const;
    QList<Route *> routes() const;

Q_SIGNALS:
    void routesChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Navigator(QWidget *host);
    friend class Route;
    void remove(Route *route);
    void focusTop();

    QPointer<QWidget> m_host;
    QList<QPointer<Route>> m_routes;
};

// Keeps widgets that float above a host's content (routes, the snack bar) on top of it and informs them of
// the host's size. Navigator and the snack bar view share one per host.
class OverlayHost : public QObject {
    Q_OBJECT
public:
    enum Level { RouteLevel = 0, SnackBarLevel = 1 };

    static OverlayHost *of(QWidget *host);
    // The host's overlay manager when it has one (never makes one).
    static OverlayHost *find(const QWidget *host);
    QWidget *host() const { return m_host; }

    void addLayer(QWidget *widget, Level level, std::function<void(QWidget *, const QRect &)> layout);
    void removeLayer(QWidget *widget);
    void restack();
    void relayout();
    void relayout(Level level);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit OverlayHost(QWidget *host);
    void scheduleRestack();

    struct Layer {
        QPointer<QWidget> widget;
        Level level;
        std::function<void(QWidget *, const QRect &)> layout;
    };
    QPointer<QWidget> m_host;
    QList<Layer> m_layers;
    bool m_restackPending = false;
    bool m_restacking = false;
};

} // namespace ui
