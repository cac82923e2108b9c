#pragma once
// What the extensions benchmarks share: the account whose node link carries the presence frames, and the
// extensions page in a 1000 x 700 window of the private X server, loaded with all its extensions.

#include "home/signed_in_extensions.h"

#include "globals/globals.h"
#include "globals/wssclient.h"
#include "models/sip/sip_model.h"
#include "widgets/myContact/extension_tiles_view.h"
#include "widgets/myContact/extensions_grid_view.h"

#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

namespace benchgrid {

// The registered account on the node link at host, selected; null when the link did not come up.
inline std::shared_ptr<SipModel> linkAccount(const QString &host)
{
    std::shared_ptr<SipModel> account = jt::registeredAccount(host, QStringLiteral("1001"));
    Globals::sips = {account};
    Globals::sipSelected = account;
    if (!QTest::qWaitFor([&] { return account->wsClient() && account->wsClient()->state == WSClient::Connected; }, 20000))
        return nullptr;
    return account;
}

struct GridWindow {
    std::unique_ptr<QWidget> window;
    ExtensionsGridView *page = nullptr;
};

// The page as the hub makes it, shown; beforeShow runs once the page is in the window. Gives no page when
// the window was not shown or the page did not hold `extensions` extensions within a minute. settleMs: the
// first paint, and the pictures of the tiles on the screen asked for.
inline GridWindow openGridWindow(int extensions, int settleMs, const std::function<void(QWidget *)> &beforeShow = {})
{
    GridWindow grid;
    grid.window = std::make_unique<QWidget>();
    grid.window->resize(1000, 700);
    auto *page = new ExtensionsGridView(signedInExtensions(), grid.window.get());
    page->setGeometry(grid.window->rect());
    if (beforeShow)
        beforeShow(grid.window.get());
    grid.window->show();
    if (!QTest::qWaitForWindowExposed(grid.window.get())
        || !QTest::qWaitFor([&] { return page->userTiles()->entries().size() == extensions; }, 60000))
        return grid;
    QTest::qWait(settleMs);
    grid.page = page;
    return grid;
}

// Ends the account's link and leaves no account selected.
inline void closeAccount(const std::shared_ptr<SipModel> &account)
{
    if (account)
        account->stop();
    Globals::sips.clear();
    Globals::sipSelected = std::make_shared<SipModel>();
}

} // namespace benchgrid
