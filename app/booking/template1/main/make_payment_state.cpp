/*
 * Runs the booking behind the payment step. pay marks the booking as started and queues
 * runBooking, which awaits sendBooking and turns its outcome into a flow step or a snack bar. The
 * in-flight flag is shared by all instances, while the loading flag belongs to one screen, so the
 * first can outlast the second.
 */
#include "booking/template1/main/make_payment_state.h"

#include "booking/flow/booking_flow_state.h"
#include "booking/models/booking_messages.h"
#include "booking/models/money_text.h"
#include "core/async.h"
#include "globals/common.h"
#include "core/console.h"
#include "globals/globals.h"
#include "models/user/session_model.h"
#include "ui/snack_bar.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
// A plain bool is enough because it is read and written on the UI thread only.
bool g_bookingInFlight = false;
} // namespace

MakePaymentState::MakePaymentState(QObject *parent) : QObject(parent) {}

bool MakePaymentState::bookingInFlight() { return g_bookingInFlight; }

void MakePaymentState::pay()
{
    if (g_bookingInFlight)
        return;
    // Set before changed is emitted, so a slot that calls pay again already gets turned away.
    g_bookingInFlight = true;
    m_loading = true;
    Q_EMIT changed();
    // The application is the context, not this object, so the booking still starts if the screen
    // is destroyed before the timer fires. The QPointer is then null.
    QTimer::singleShot(0, QCoreApplication::instance(), [screen = QPointer<MakePaymentState>(this)] {
        async::detached(runBooking(screen), QStringLiteral("ADD_BOOKING"));
    });
}

void MakePaymentState::cancel()
{
    // Only this screen's loader is switched on; the shared booking flag is not touched, so a
    // cancel does not block a later booking.
    m_loading = true;
    Q_EMIT changed();
    booking::flow::run(booking::flow::Trigger::PaymentCancel);
}

void MakePaymentState::showAddNewCard()
{
    m_shownView = kAddNewCardView;
    Q_EMIT changed();
}

// Two cart rows with quantities 1 and 3 give two objects, not four; the hotel id and dates are
// repeated in both.
Json MakePaymentState::bookingBody()
{
    const std::string hotelId = json::s(Globals::selected_booking_hotel.id);
    const std::string checkin = json::s(booking::sentDate(Globals::selected_booking_checkin_date()));
    const std::string checkout = json::s(booking::sentDate(Globals::selected_booking_checkout_date()));
    Json data = Json::array();
    for (const auto &[roomId, item] : Globals::my_cart.items) {
        Json row = Json::object();
        row["hotel_id"] = hotelId;
        row["room_id"] = json::s(roomId);
        row["quantity"] = item.quantity;
        row["checkin_date"] = checkin;
        row["checkout_date"] = checkout;
        data.push_back(std::move(row));
    }
    Json body = Json::object();
    body["action"] = "ADD_BOOKING";
    // A session must exist by now, since it is dereferenced here.
    body["session"] = Globals::session->toJson();
    body["data"] = std::move(data);
    return body;
}

QCoro::Task<MakePaymentState::Outcome> MakePaymentState::sendBooking()
{
    if (Globals::my_cart.items.isEmpty())
        co_return Outcome::EmptyCart;
    try {
        // The body is built inside the try, so an exception from building it also ends as Failed.
        const Json result = co_await httpApi(QStringLiteral("hotel"), bookingBody());
        const auto status = result.find("statusCode");
        // Only the integer 200 counts as booked; a missing status or the text "200" gives Failed.
        co_return (status != result.end() && status->is_number_integer() && status->get<int>() == 200)
            ? Outcome::Booked
            : Outcome::Failed;
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("129.1: ADD_BOOKING ex=") + QString::fromUtf8(e.what()));
        consoleLog(QStringLiteral("129.2: ADD_BOOKING stacktrace=(not available)"));
    }
    co_return Outcome::Failed;
}

QCoro::Task<void> MakePaymentState::runBooking(QPointer<MakePaymentState> screen)
{
    // Also catches what the flow step or a snack bar throws, so the cleanup below still runs.
    try {
        switch (co_await sendBooking()) {
        case Outcome::Booked:
            booking::flow::run(booking::flow::Trigger::BookingMade);
            break;
        case Outcome::EmptyCart:
            ui::SnackBars::show(kEmptyCartText, booking::kSnackBarMs);
            break;
        case Outcome::Failed:
            ui::SnackBars::show(booking::genericErrorText(), booking::kSnackBarMs);
            break;
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("ADD_BOOKING: ") + QString::fromUtf8(e.what()));
    }
    // Without this reset, pay would return at once for the rest of the program's run.
    g_bookingInFlight = false;
    // Tested only after the await and the flow step, as the screen may have been destroyed during
    // either.
    if (screen) {
        screen->m_loading = false;
        Q_EMIT screen->changed();
    }
}
