/*
 * Keeps the list of call windows and works out where each is drawn. Lookups are linear searches by
 * uuid; open reuses a window or builds the content and hands it to add, and the sizing methods go
 * through setMaximised so that record and widget agree. On removal the entry leaves the list
 * before its widget is disposed of. Nothing here rebuilds the hub's view: callers have to do that
 * after a change.
 */
#include "home/call_windows.h"

#include "home/home_pages.h"
#include "sip/user_agent.h"
#include "widgets/myPhone/call_screen_widget.h"

namespace {

// deleteLater puts the deletion off to the event loop, so a widget can be removed from within one
// of its own handlers. The QPointer is null if the widget is already gone, and nothing happens
// then.
void dispose(const QPointer<CallScreenWidget> &widget)
{
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
}

} // namespace

CallWindows::~CallWindows() { clear(); }

CallWindows::Opened CallWindows::open(const QString &uuid, QPointer<sip::Call> call, bool autoAnswer,
                                     std::shared_ptr<SipModel> account)
{
    // A record whose widget has been destroyed does not count as open, so the call gets a new
    // screen.
    if (CallScreen *screen = findMutable(uuid); screen && screen->widget && screen->call == call)
        return Opened::Updated;
    HomePageContext context;
    HomePages::fillSignedIn(context);
    add(uuid, new CallScreenWidget(call, uuid, autoAnswer, std::move(account), std::move(context)), call);
    return Opened::New;
}

void CallWindows::add(const QString &uuid, CallScreenWidget *widget, QPointer<sip::Call> call)
{
    CallScreen screen;
    screen.widget = widget;
    screen.call = std::move(call);
    // Assigning in place keeps the window's position in the drawing order; only a new uuid goes to
    // the end.
    if (CallScreen *old = findMutable(uuid)) {
        if (old->widget != screen.widget)
            dispose(old->widget);
        *old = screen;
    } else {
        m_windows.append({uuid, screen});
    }
    setMaximised(*findMutable(uuid), true);
}

bool CallWindows::remove(const QString &uuid)
{
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        if (m_windows[i].first == uuid) {
            // Copied out first, because removeAt destroys the entry.
            const QPointer<CallScreenWidget> widget = m_windows[i].second.widget;
            m_windows.removeAt(i);
            dispose(widget);
            return true;
        }
    }
    return false;
}

void CallWindows::clear()
{
    const auto windows = m_windows;
    m_windows.clear();
    for (const auto &entry : windows)
        dispose(entry.second.widget);
}

const CallScreen *CallWindows::find(const QString &uuid) const
{
    for (const auto &entry : m_windows)
        if (entry.first == uuid)
            return &entry.second;
    return nullptr;
}

CallScreen *CallWindows::findMutable(const QString &uuid)
{
    for (auto &entry : m_windows)
        if (entry.first == uuid)
            return &entry.second;
    return nullptr;
}

QStringList CallWindows::uuids() const
{
    QStringList out;
    for (const auto &entry : m_windows)
        out << entry.first;
    return out;
}

void CallWindows::setMaximised(CallScreen &screen, bool maximised)
{
    screen.maximised = maximised;
    if (screen.widget && screen.widget->isMaximised() != maximised)
        screen.widget->setMaximised(maximised);
}

bool CallWindows::minimise(const QString &uuid, int windowWidth)
{
    CallScreen *screen = findMutable(uuid);
    if (!screen)
        return false;
    setMaximised(*screen, false);
    // Every window takes a slot, maximised or not. With a width of 500 the first goes to x = 300
    // and the second to 100; the third would land at -100 and so starts a row at (300, 200).
    const qreal right = qreal(windowWidth) - kMiniatureSize;
    qreal x = right;
    qreal y = 0;
    bool first = true;
    for (auto &entry : m_windows) {
        if (!first) {
            x -= kMiniatureSize;
            if (x < 0) {
                // A row below the first: above the top edge it would be out of the window.
                x = right;
                y += kMiniatureSize;
            }
        }
        first = false;
        entry.second.position = QPointF(x, y);
    }
    return true;
}

bool CallWindows::maximise(const QString &uuid)
{
    CallScreen *screen = findMutable(uuid);
    if (!screen)
        return false;
    setMaximised(*screen, true);
    // A later shrinkInPlace therefore leaves the miniature in the top-left corner.
    screen->position = QPointF(0, 0);
    return true;
}

bool CallWindows::shrinkInPlace(const QString &uuid)
{
    CallScreen *screen = findMutable(uuid);
    if (!screen)
        return false;
    setMaximised(*screen, false);
    return true;
}

bool CallWindows::dragBy(const QString &uuid, const QPointF &delta)
{
    CallScreen *screen = findMutable(uuid);
    if (!screen || screen->maximised)
        return false;
    screen->position += delta;
    return true;
}

QRectF CallWindows::geometry(const QString &uuid, const QSize &windowSize) const
{
    const CallScreen *screen = find(uuid);
    if (!screen)
        return QRectF();
    if (screen->maximised)
        return QRectF(QPointF(0, 0), QSizeF(windowSize));
    return QRectF(screen->position, QSizeF(kMiniatureSize, kMiniatureSize));
}
