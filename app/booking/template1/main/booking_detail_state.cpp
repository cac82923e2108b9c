/*
 * Runs the booking's requests and the joining of its room node as coroutines on the UI thread, and
 * reports each step through changed(). Loading, check-in and check-out first set their flags and
 * emit, then start the network part from a zero timer, so the loading view can appear before the
 * work begins. The joining goes through joinRoomNode(), which loading uses alone, while check-in
 * and the call button use it inside showRoomExtensions(). The object can be deleted during any
 * wait, so a coroutine that still needs its members checks a QPointer to itself after each
 * co_await.
 */
#include "booking/template1/main/booking_detail_state.h"

#include "booking/flow/booking_flow_state.h"
#include "booking/flow/hotel_request.h"
#include "core/bus_actions.h"
#include "core/console.h"
#include "globals/globals.h"
#include "core/logger.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QTimer>

#include <exception>

namespace {

const QString kApproved = QStringLiteral("APPROVED");

// The second line carries the name of the calling method, given by the caller, in the place of a
// stack trace.
void logError(const std::exception &e, const char *where)
{
    consoleLog(QStringLiteral("129.1: ex=%1").arg(QString::fromUtf8(e.what())));
    consoleLog(QStringLiteral("129.2: stacktrace=%1").arg(QString::fromLatin1(where)));
}

// The reply's "data", {} when absent; anything but an object is a malformed reply.
const Json &replyData(const Json &result)
{
    // The function returns a reference, so the empty object has to be static. In the other case
    // the reference points into the caller's result, which must live as long as it is used.
    static const Json empty = Json::object();
    if (!result.contains("data") || result["data"].is_null())
        return empty;
    const Json &data = result["data"];
    if (!data.is_object())
        throw json::TypeError("the reply's data is not an object");
    return data;
}

} // namespace

// Turns a status number into what the panel shows. Both upcoming statuses look alike and differ
// only in the action: the unconfirmed one gets CheckInDisabled, the confirmed one CheckIn.
BookingStatusView BookingStatusView::of(int status)
{
    BookingStatusView view;
    auto chip = [&view](const char *text, QRgb color) {
        view.hasChip = true;
        view.chipText = QString::fromLatin1(text);
        view.chipColor = QColor(color);
    };
    auto button = [&view](const char *title, Action action, Date date) {
        view.hasButton = true;
        view.buttonTitle = QString::fromLatin1(title);
        view.action = action;
        view.date = date;
    };
    switch (status) {
    case HotelBookingModel::kUpcoming:
        chip("Upcoming", kUpcomingColor);
        button("Check in", Action::CheckInDisabled, Date::CheckIn);
        break;
    case HotelBookingModel::kUpcomingConfirmed:
        chip("Upcoming", kUpcomingColor);
        button("Check in", Action::CheckIn, Date::CheckIn);
        break;
    case HotelBookingModel::kCheckedIn:
        chip("Checked in", kUpcomingColor);
        button("Check out", Action::CheckOut, Date::CheckOut);
        break;
    case HotelBookingModel::kCompleted:
        chip("Completed", kCompletedColor);
        button("Rate", Action::Rate, Date::None);
        break;
    case HotelBookingModel::kCancelled:
        chip("Cancelled", kCancelledColor);
        button("Rebook", Action::Rebook, Date::None);
        break;
    // An unknown status keeps the defaults: no chip, no button, no date and Action::None, so
    // runAction() does nothing for it.
    default:
        break;
    }
    return view;
}

BookingDetailState::BookingDetailState(QString bookingId, QObject *parent)
    : QObject(parent), m_bookingId(std::move(bookingId)), m_hotel(HotelModel::empty()), m_booking(HotelBookingModel::empty())
{
}

BookingDetailState::~BookingDetailState() = default;

QString BookingDetailState::dateText() const
{
    // Passes on the date string held in the booking record, without parsing or formatting it.
    switch (statusView().date) {
    case BookingStatusView::Date::CheckIn:
        return m_booking.checkInDateStr;
    case BookingStatusView::Date::CheckOut:
        return m_booking.checkOutDateStr;
    case BookingStatusView::Date::None:
        break;
    }
    return QString();
}

bool BookingDetailState::callEnabled() const { return m_loaded && !m_booking.room.sip_hostname.isEmpty(); }

// Ends a load and switches the view to the empty screen. m_failed stays set until a later load
// succeeds, and m_pending is not touched here.
void BookingDetailState::failed()
{
    m_loading = false;
    m_failed = true;
    Q_EMIT changed();
}

void BookingDetailState::load()
{
    // Without an id there is nothing to ask for, so the failure is reported before load() returns
    // and no request is sent.
    if (m_bookingId.isEmpty()) {
        failed();
        return;
    }
    m_loading = true;
    Q_EMIT changed();
    // Going through the event loop lets the loading view be painted first. With this object as the
    // timer's context, the call is dropped if the object is deleted before then.
    QTimer::singleShot(0, this, [this] { loadNow(); });
}

QCoro::Task<void> BookingDetailState::loadNow()
{
    // The pointer lives in the coroutine's frame, not in the object, so it can still be read after
    // the object is deleted; no member may be touched before it has been checked.
    QPointer<BookingDetailState> self(this);
    try {
        Json data = Json::object();
        data["booking_id"] = json::s(m_bookingId);
        const Json result = co_await booking::hotelRequest(QStringLiteral("GET_MYBOOKINGDETAIL"), data, this);
        if (!self)
            co_return;
        if (!booking::isOk(result)) {
            failed();
            co_return;
        }
        const Json &reply = replyData(result);
        const Json &bookingJson = json::asObject(reply, "booking");
        const Json &hotelJson = json::asObject(reply, "hotel");
        // Both records need an id; a reply that lacks either one is treated like a failed request.
        if (!json::present(hotelJson, "id") || !json::present(bookingJson, "id")) {
            consoleLog(QStringLiteral("109: Got null!"));
            failed();
            co_return;
        }
        // Both read before either is shown: a bad hotel leaves the placeholder booking too.
        HotelBookingModel bookingRead = HotelBookingModel::fromJson(bookingJson);
        // If this read throws, neither member has been assigned yet, and the catch below reports
        // the failure.
        HotelModel hotelRead = HotelModel::fromJson(hotelJson);
        m_booking = bookingRead;
        m_hotel = hotelRead;
        m_loaded = true;
        // A guest who is already checked in gets the room's node joined as part of loading, and
        // the loading view stays until that ends. The node is only joined here; the hub is not
        // told, unlike after a check-in.
        if (m_booking.status == HotelBookingModel::kCheckedIn) {
            co_await joinRoomNode(QString::fromLatin1(kLoadJoinLabel));
            if (!self)
                co_return;
        }
        m_loading = false;
        m_failed = false;
        Q_EMIT changed();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        logError(e, "BookingDetailState::load");
        failed();
    }
}

// The label is taken by value because a coroutine may outlive its caller's string. No member is
// used after the wait at the end, so no check for deletion is needed here.
QCoro::Task<void> BookingDetailState::joinRoomNode(QString label)
{
    const QString host = m_booking.room.sip_hostname;
    if (host.isEmpty()) {
        consoleLog(QStringLiteral("Booking %1: the room names no node; nothing to join.").arg(m_booking.id));
        co_return;
    }
    if (Globals::sip_joins.value(host))
        co_return; // a known node is used as it is
    auto join = std::make_shared<SipJoinModel>(host, kApproved);
    // The record is stored before the wait, so a second call for the same host finds it and does
    // not start another join.
    Globals::sip_joins.insert(host, join);
    co_await join->join(std::move(label), true);
}

QCoro::Task<bool> BookingDetailState::showRoomExtensions()
{
    QPointer<BookingDetailState> self(this);
    // A copy of the host is kept because m_booking may be replaced during the waits below.
    const QString host = m_booking.room.sip_hostname;
    co_await joinRoomNode(QString::fromLatin1(kCheckInJoinLabel));
    if (!self || host.isEmpty())
        co_return false;
    // Looked up again because joinRoomNode() returns nothing: the record may be the one it just
    // made or one that was there before.
    const std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(host);
    if (!join)
        co_return false;
    const bool shown = co_await sipActions::showExtensions(join);
    if (!self)
        co_return false;
    if (!shown) {
        Logger::appendLogs(QStringLiteral("Booking %1: the room's node %2 could not be joined.").arg(m_booking.id, host), 2);
        co_return false;
    }
    // The hub is told only after showExtensions() has succeeded; the earlier exits return false
    // without posting.
    bus::post(Globals::app().homeStreamController, bus::actions::kJoined);
    co_return true;
}

void BookingDetailState::runAction()
{
    // The action is worked out from the booking's status at the moment of the tap, not from what
    // the button showed when it was drawn.
    switch (statusView().action) {
    case BookingStatusView::Action::CheckIn:
        checkIn();
        break;
    case BookingStatusView::Action::CheckOut:
        checkOut();
        break;
    case BookingStatusView::Action::Rate:
        Q_EMIT rateRequested();
        break;
    case BookingStatusView::Action::None:
    case BookingStatusView::Action::CheckInDisabled:
    case BookingStatusView::Action::Rebook:
        break;
    }
}

void BookingDetailState::checkIn()
{
    if (m_pending)
        return;
    if (m_booking.id.isEmpty()) {
        failed();
        return;
    }
    // The flag is set before the timer starts, so a second tap that arrives ahead of the request
    // is already ignored.
    m_pending = true;
    m_loading = true;
    Q_EMIT changed();
    QTimer::singleShot(0, this, [this] { checkInNow(); });
}

QCoro::Task<void> BookingDetailState::checkInNow()
{
    QPointer<BookingDetailState> self(this);
    try {
        Json data = Json::object();
        data["booking_id"] = json::s(m_booking.id);
        const Json result = co_await booking::hotelRequest(QStringLiteral("CHECKIN"), data, this);
        if (!self)
            co_return;
        if (booking::isOk(result)) {
            const Json &reply = replyData(result);
            if (!json::present(reply, "id")) {
                consoleLog(QStringLiteral("109: Got null!"));
                ui::SnackBars::show(QStringLiteral("Error 501."));
            } else {
                // Here the reply's data is the booking itself, while the load reply keeps it under
                // "booking". The hotel record stays as loaded.
                m_booking = HotelBookingModel::fromJson(reply);
                m_loaded = true;
                // The node is joined only if the service really reports the booking as checked in;
                // a successful reply with another status just updates the panel.
                if (m_booking.status == HotelBookingModel::kCheckedIn) {
                    co_await showRoomExtensions();
                    if (!self)
                        co_return;
                } else {
                    Q_EMIT changed();
                }
            }
        } else {
            ui::SnackBars::show(QStringLiteral("Error 502."));
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        logError(e, "BookingDetailState::checkIn");
        booking::showGenericError();
    }
    // Success, refusal and error all end here with the booking still on display. Only a deleted
    // object leaves earlier. Without this reset the buttons would stay blocked by m_pending.
    m_loading = false;
    m_pending = false;
    Q_EMIT changed();
}

void BookingDetailState::checkOut()
{
    if (m_pending)
        return;
    m_pending = true;
    m_loading = true;
    Q_EMIT changed();
    QTimer::singleShot(0, this, [this] { checkOutNow(); });
}

QCoro::Task<void> BookingDetailState::checkOutNow()
{
    QPointer<BookingDetailState> self(this);
    try {
        Json data = Json::object();
        data["booking_id"] = json::s(m_booking.id);
        const Json result = co_await booking::hotelRequest(QStringLiteral("CHECKOUT"), data, this);
        if (!self)
            co_return;
        if (booking::isOk(result)) {
            // The node is left only after the service has accepted the check-out, so a refused one
            // keeps the connection.
            co_await sipActions::disconnectExtension(m_booking.room.sip_hostname);
            if (!self)
                co_return;
            // The reload does not clear this flag, so it has to be released before load() takes
            // over.
            m_pending = false;
            load(); // the booking as the service now reports it
            co_return;
        }
        booking::showGenericError();
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        logError(e, "BookingDetailState::checkOut");
        booking::showGenericError();
    }
    m_loading = false;
    m_pending = false;
    Q_EMIT changed();
}

void BookingDetailState::call()
{
    // The disabled button is not relied on: call() is public and checks the same conditions
    // itself.
    if (m_pending || !callEnabled())
        return;
    // Only the pending flag is set, not the loading one, so the booking stays visible with the
    // call button greyed out. With no loading view to paint, callNow() starts directly.
    m_pending = true;
    Q_EMIT changed();
    callNow();
}

QCoro::Task<void> BookingDetailState::callNow()
{
    QPointer<BookingDetailState> self(this);
    co_await showRoomExtensions();
    if (!self)
        co_return;
    m_pending = false;
    Q_EMIT changed();
}

// Only hands the tap to the booking flow; nothing in this object changes.
void BookingDetailState::emptyOk() { booking::flow::run(booking::flow::Trigger::DetailEmptyOk); }
