/*
 * Loads the hotels for the dashboard and keeps the stay dates and the chosen hotel in Globals.
 * initState sets the stay and calls load, which raises isLoading and starts runLoad as a detached
 * coroutine; that fills hotels, drops the flag and emits changed. chooseHotel moves the booking
 * flow on, and shows turns flow and flag into the screen to draw. Listeners read the state on
 * changed, so writes come before the emit.
 */
#include "dashboard_state.h"

#include "booking/flow/booking_flow_state.h"
#include "booking/flow/flow_slot.h"
#include "booking/models/booking_messages.h"
#include "booking/models/money_text.h"
#include "core/async.h"
#include "globals/common.h"
#include "core/console.h"
#include "globals/globals.h"
#include "models/user/session_model.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

DashboardState::DashboardState(QObject *parent) : QObject(parent) {}

void DashboardState::initState()
{
    // Calendar days: the stay is today to tomorrow whatever the clock and the zone (24 hours after a time
    // can fall on the same day where a day has 25 hours).
    const QDate today = QDate::currentDate();
    Globals::set_selected_booking_checkin_date(today);
    // addDays carries over month and year ends: a check-in on 31 December gives a check-out on 1
    // January.
    Globals::set_selected_booking_checkout_date(today.addDays(1));
    load();
}

void DashboardState::load()
{
    // Set before the emit, so a listener that asks shows gets Loading at once, unless the flow
    // already shows a hotel.
    isLoading = true;
    Q_EMIT changed();
    async::detached(runLoad(), QStringLiteral("dashboard: GET_HOTELS"));
}

QCoro::Task<void> DashboardState::runLoad()
{
    QPointer<DashboardState> self(this);
    m_running = true;
    // Lets load return before the request is made. The state can be destroyed during this wait or
    // the one for the reply, so self is tested after each co_await before a member is touched.
    co_await async::nextTurn();
    if (!self)
        co_return;
    try {
        Json body = Json::object();
        body["action"] = "GET_HOTELS";
        body["session"] = Globals::session ? Globals::session->toJson() : Json::object();
        const Json result = co_await httpApi(QStringLiteral("hotel"), body, this);
        if (!self)
            co_return;
        if (result.contains("statusCode") && result["statusCode"] == 200) {
            // A named object makes both branches below lvalues, so data refers to one of them
            // without a copy; it has to live as long as data.
            const Json empty = Json::object();
            const Json &data = result.contains("data") && !result["data"].is_null() ? result["data"] : empty;
            if (!data.is_object())
                throw json::TypeError("the reply's data is not an object");
            // All or nothing: a reply that does not convert leaves the list as it was.
            QList<HotelModel> loaded;
            // A 200 reply without hotels leaves loaded empty, so the assignment below clears the
            // list; another status keeps the old one.
            if (!data.contains("hotels") || data["hotels"].is_null()) {
                consoleLog(QStringLiteral("109: Got null!"));
            } else {
                const Json &list = data["hotels"];
                if (!list.is_array())
                    throw json::TypeError("\"hotels\" is not a list");
                for (const Json &entry : list) {
                    if (!entry.is_object())
                        throw json::TypeError("a hotel is not an object");
                    loaded << HotelModel::fromJson(entry);
                }
            }
            hotels = loaded;
            consoleLog(QStringLiteral("109: Good here"));
        } else {
            consoleLog(QStringLiteral("114: Got 500!"));
            ui::SnackBars::show(booking::genericErrorText(), booking::kSnackBarMs);
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        consoleLog(QStringLiteral("129.1: ex=") + QString::fromUtf8(e.what()));
        consoleLog(QStringLiteral("129.2: stacktrace=") + QStringLiteral("DashboardState::runLoad"));
        ui::SnackBars::show(booking::genericErrorText(), booking::kSnackBarMs);
    }
    if (!self)
        co_return;
    m_running = false;
    isLoading = false;
    Q_EMIT changed();
}

DashboardState::Shows DashboardState::shows() const
{
    // The flow is asked first: once it is on a hotel, a running load does not bring the loading
    // indicator back.
    switch (booking::flow::choose(booking::flow::Screen::Dashboard, booking::flow::current(), booking::hostContextFromGlobals())) {
    case booking::flow::Screen::HotelDetail:
        return Shows::HotelDetail;
    case booking::flow::Screen::SelectRoom:
        return Shows::SelectRoom;
    default:
        return isLoading ? Shows::Loading : Shows::Dashboard;
    }
}

QString DashboardState::datesText()
{
    return booking::shownDate(Globals::selected_booking_checkin_date()) + QStringLiteral(" - ")
           + booking::shownDate(Globals::selected_booking_checkout_date());
}

void DashboardState::takeRange(const QDate &start, const QDate &end)
{
    Globals::set_selected_booking_checkin_date(start);
    Globals::set_selected_booking_checkout_date(end);
    Q_EMIT changed();
}

void DashboardState::takeDay(const QDate &day) { Globals::set_selected_booking_checkin_date(day); }

void DashboardState::chooseHotel(const HotelModel &hotel)
{
    // The hotel is in Globals before the flow runs, and changed comes last, so a redraw finds both
    // in place.
    Globals::my_cart.items.clear();
    Globals::selected_booking_hotel = hotel;
    booking::flow::run(booking::flow::Trigger::DashboardHotel);
    Q_EMIT changed();
}
