#pragma once
// Finding and driving call windows as a person does: the buttons a window shows, a real tap on one, and the
// window a hub shows for a call. Shared by the call-window, end-to-end and demo tests.

#include "home/home_page_widget.h"
#include "widgets/action_button.h"
#include "widgets/myPhone/call_screen_widget.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>
#include <QTest>

namespace testenv {

// What each shown button says of itself (part), one text per row: "a,b|c,d".
template<typename Part>
QString buttonRows(const CallScreenWidget &window, Part part)
{
    QStringList rows;
    for (const QList<ActionButton *> &row : window.buttonRows()) {
        QStringList texts;
        for (ActionButton *b : row)
            texts << part(b);
        rows << texts.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('|'));
}

// The names of the buttons shown: "Accept,hangup|...".
inline QString rowNames(const CallScreenWidget &window)
{
    return buttonRows(window, [](const ActionButton *b) { return b->objectName(); });
}

// The titles under the buttons, in the same form.
inline QString rowTitles(const CallScreenWidget &window)
{
    return buttonRows(window, [](const ActionButton *b) { return b->title(); });
}

// A real tap on the round part of a shown button. False when no such button is shown.
inline bool tap(const CallScreenWidget &window, const QString &name)
{
    ActionButton *b = window.button(name);
    if (!b || !b->isVisible())
        return false;
    QTest::mouseClick(b->button(), Qt::LeftButton);
    return true;
}

// The one call window inside hub, once there is exactly one (a replaced window goes on a later turn); null
// when that has not come within timeoutMs.
inline QPointer<CallScreenWidget> onlyCallWindow(const QWidget *hub, int timeoutMs)
{
    if (!QTest::qWaitFor([&] { return hub->findChildren<CallScreenWidget *>().size() == 1; }, timeoutMs))
        return nullptr;
    return hub->findChildren<CallScreenWidget *>().first();
}

// The hub's window for the call under uuid, once it is shown and the only one left; null when that has not
// come within timeoutMs.
inline QPointer<CallScreenWidget> callWindowFor(const HomePageWidget *hub, const QString &uuid, int timeoutMs)
{
    auto window = [&]() -> CallScreenWidget * {
        const CallScreen *screen = hub->state()->_callScreens.find(uuid);
        return screen ? screen->widget.data() : nullptr;
    };
    if (!QTest::qWaitFor([&] { return window() && window()->isVisible(); }, timeoutMs))
        return nullptr;
    if (!onlyCallWindow(hub, timeoutMs))
        return nullptr;
    return window();
}

} // namespace testenv
