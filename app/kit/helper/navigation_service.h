#pragma once
// Page changes without a widget at hand, over the program's root navigator (ui::Navigator::root(), which
// the root view binds at start). Kit parts and booking screens open and close pages only through this.
// One instance for the process, made on first use. UI thread only.
//
//     const std::optional<QVariant> r = co_await NavigationService::instance().navigate(new ReviewsPage);
//     ... inside ReviewsPage: NavigationService::instance().goBack(QStringLiteral("reload"));

#include "ui/route_result.h"

#include <QVariant>

#include <optional>

class QWidget;

class NavigationService {
public:
    static NavigationService &instance();

    // Pushes page as a full page onto the root navigator, which takes it. The result is the value the page is
    // closed with (nothing on a plain back). Without any window the page is deleted and the result is nothing.
    ui::RouteResult navigate(QWidget *page);
    // The same as a full-screen dialog page (its route carries the property "fullscreenDialog").
    ui::RouteResult fullscreenDialog(QWidget *page);
    // Pops the top route of the root navigator with result; false, and nothing changes, when none is open.
    bool goBack(std::optional<QVariant> result = std::nullopt);
    // Pops the top route of the navigator that context lives under: a sheet closes itself from inside. False
    // when that navigator has nothing open.
    bool closePopup(const QWidget *context, std::optional<QVariant> result = std::nullopt);

private:
    NavigationService() = default;
    ui::RouteResult push(QWidget *page, bool fullscreenDialog);
};
