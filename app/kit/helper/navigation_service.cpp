/*
 * Opens and closes pages on a navigator looked up at each call, so no pointer to it is kept here.
 * Both opening calls go through push and differ only in the flag it sets on the route; both
 * closing calls pop one route and hand over the result.
 */
#include "kit/helper/navigation_service.h"

#include "ui/navigator.h"

NavigationService &NavigationService::instance()
{
    static NavigationService service;
    return service;
}

ui::RouteResult NavigationService::push(QWidget *page, bool fullscreenDialog)
{
    ui::Navigator *nav = ui::Navigator::root();
    if (!nav) {
        // The page was handed over, so it is deleted here, and the result is completed at once so
        // that a waiting caller still resumes.
        delete page;
        ui::RouteResult none;
        none.complete(std::nullopt);
        return none;
    }
    ui::RouteOptions options;
    options.name = page->objectName();
    auto *route = new ui::Route(ui::Route::Kind::Page, page, std::move(options));
    route->setProperty("fullscreenDialog", fullscreenDialog);
    return nav->pushRoute(route);
}

ui::RouteResult NavigationService::navigate(QWidget *page) { return push(page, false); }

ui::RouteResult NavigationService::fullscreenDialog(QWidget *page) { return push(page, true); }

bool NavigationService::goBack(std::optional<QVariant> result)
{
    ui::Navigator *nav = ui::Navigator::root();
    return nav && nav->pop(std::move(result));
}

bool NavigationService::closePopup(const QWidget *context, std::optional<QVariant> result)
{
    ui::Navigator *nav = context ? ui::Navigator::forWidget(context) : ui::Navigator::root();
    return nav && nav->pop(std::move(result));
}
