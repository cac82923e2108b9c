/*
 * Keeps one list of bookings for the current status filter and fetches it again for each tab
 * action and each reload message. The filter itself is the global bookingsTabStatus, so it
 * outlasts this object and is read when a request is built. reload() raises the loading flag and a
 * generation number and announces the change. load() then runs on a later event loop turn, waits
 * for the reply and drops it if the number has moved on. The UI follows through changed(), and
 * dispose() makes late callbacks and replies do nothing.
 */
#include "booking/template1/tabs/my_bookings_state.h"

#include "booking/flow/booking_flow_state.h"
#include "booking/flow/hotel_request.h"
#include "core/bus_actions.h"
#include "core/console.h"
#include "globals/globals.h"
#include "kit/components/bars/tab_controller.h"
#include "kit/helper/translation.h"

#include <QPointer>
#include <QTimer>

#include <exception>

// m_tabs must stay declared before m_tabListener in the class: members are initialised in
// declaration order, and the listener is built from the controller.
MyBookingsState::MyBookingsState(QObject *parent)
    : QObject(parent), m_tabs(new BKTabController(kTabCount, 0, this)),
      m_tabListener(new TabListener(m_tabs, [this](int index) { tabAction(index); }))
{
}

MyBookingsState::~MyBookingsState() { dispose(); }

void MyBookingsState::initState()
{
    // A second call finds the subscription active and only reloads, so one bus message is never
    // handled twice.
    if (!m_subscription.isActive()) {
        QPointer<MyBookingsState> self(this);
        m_subscription = Globals::app().bookingsStreamController->listen([self](const QString &message) {
            if (self)
                self->onBookingsMessage(message);
        });
    }
    reload();
}

void MyBookingsState::dispose()
{
    // The flag covers the time between dispose() and destruction, when a QPointer to this object
    // is still set but a reply must no longer change it.
    m_disposed = true;
    m_subscription.cancel();
}

QStringList MyBookingsState::tabTitles()
{
    return {kit::tr(QStringLiteral("Upcoming")), kit::tr(QStringLiteral("Completed")), kit::tr(QStringLiteral("Cancelled"))};
}

QList<int> MyBookingsState::statusesFor(int tabStatus)
{
    switch (tabStatus) {
    case kUpcomingTab:
        return {HotelBookingModel::kUpcoming, HotelBookingModel::kUpcomingConfirmed, HotelBookingModel::kCheckedIn};
    case kCompletedTab:
        return {HotelBookingModel::kCompleted};
    case kCancelledTab:
        return {HotelBookingModel::kCancelled};
    default:
        // An unknown filter gives an empty list, which load() sends as an empty "status" array.
        return {};
    }
}

int MyBookingsState::tabStatus() { return Globals::bookingsTabStatus.value_or(kUpcomingTab); }

int MyBookingsState::lastTabIndex() const { return m_tabListener->lastTabIndex(); }

// Stores the filter as tab index plus one: tab 1 stores 2, which statusesFor() turns into [4]. An
// index outside 0 to 2 keeps the present filter but still reloads.
void MyBookingsState::tabAction(int index)
{
    consoleLog(QStringLiteral("Tab %1 pressed again!").arg(index));
    switch (index) {
    case 0:
        Globals::bookingsTabStatus = kUpcomingTab;
        break;
    case 1:
        Globals::bookingsTabStatus = kCompletedTab;
        break;
    case 2:
        Globals::bookingsTabStatus = kCancelledTab;
        break;
    default:
        break;
    }
    reload();
}

bool MyBookingsState::pageShowsBookings(int index) const
{
    // With filter 2, only page 1 can show the list. After a tab action the filter is new while
    // m_bookings still holds the old list until the reply; isLoading() is true for that span.
    return !m_bookings.isEmpty() && tabStatus() == index + 1;
}

void MyBookingsState::reload()
{
    if (m_disposed)
        return;
    m_loading = true;
    const quint64 generation = ++m_generation;
    Q_EMIT changed();
    // The timer has this object as its context, so it is dropped if the object is destroyed first.
    // Two reloads in one turn send two requests, with generations 1 and 2, and the reply to 1 is
    // ignored.
    QTimer::singleShot(0, this, [this, generation] { load(generation); });
}

QCoro::Task<void> MyBookingsState::load(quint64 generation)
{
    // The coroutine can resume after the object is gone, so the lambda tests the guard before it
    // reads any member.
    QPointer<MyBookingsState> self(this);
    // A reply for a page that closed, or one that a later reload superseded, changes nothing.
    const auto current = [&] { return self && !self->m_disposed && self->m_generation == generation; };
    Json data = Json::object();
    Json statuses = Json::array();
    for (int status : statusesFor(tabStatus()))
        statuses.push_back(status);
    data["status"] = statuses;
    try {
        const Json result = co_await booking::hotelRequest(QStringLiteral("GET_MYBOOKINGS"), data, this);
        if (!current())
            co_return;
        // Emptied before the reply is judged, so that an error reply or a malformed body does not
        // leave the previous filter's bookings on show. The version moves with it, even when the
        // new list is empty too.
        m_bookings.clear();
        ++m_listVersion;
        if (booking::isOk(result)) {
            // A reply without "data" counts as an empty object and ends as an empty list, with no
            // error shown.
            const Json &body = result.contains("data") ? result["data"] : Json::object();
            if (!body.is_object())
                throw json::TypeError("the reply is not an object");
            if (!body.contains("mybookings")) {
                consoleLog(QStringLiteral("109: Got null!"));
            } else {
                const Json &list = body["mybookings"];
                if (!list.is_array())
                    throw json::TypeError("\"mybookings\" is not a list");
                // Read all before showing any: a bad entry leaves the list empty, not half filled.
                QList<HotelBookingModel> read;
                for (const Json &entry : list)
                    read.append(HotelBookingModel::fromJson(entry));
                m_bookings = read;
            }
            consoleLog(QStringLiteral("109: Good here"));
        } else {
            consoleLog(QStringLiteral("114: Got 500!"));
            booking::showGenericError();
        }
    } catch (const std::exception &e) {
        // The failure of a superseded request stays silent too; the later request still owns the
        // loading flag.
        if (!current())
            co_return;
        consoleLog(QStringLiteral("129.1: ex=%1").arg(QString::fromUtf8(e.what())));
        consoleLog(QStringLiteral("129.2: stacktrace=%1").arg(QStringLiteral("MyBookingsState::load")));
        booking::showGenericError();
    }
    m_loading = false;
    Q_EMIT changed();
}

void MyBookingsState::addBooking()
{
    booking::flow::run(booking::flow::Trigger::AddBooking);
    Q_EMIT changed();
}

void MyBookingsState::openBooking(int index)
{
    // The index is a position in the present list, which a reload may have shortened since the
    // tap's card was made.
    if (index < 0 || index >= m_bookings.size())
        return;
    booking::flow::run(booking::flow::Trigger::BookingCard, index);
    Q_EMIT changed();
}

void MyBookingsState::onBookingsMessage(const QString &message)
{
    consoleLog(QStringLiteral("bookings bus: %1").arg(message));
    const QString action = bus::action(bus::parse(message));
    if (action == bus::actions::kReload || action == bus::actions::kReloadBookings) {
        // Set before reload(), which emits changed() at once, so that this redraw already sees no
        // booking selected.
        Globals::selected_booking_index = -1;
        reload();
    } else if (action == bus::actions::kShowExtensions) {
        Globals::selected_booking_index = -1;
        Q_EMIT changed();
    }
}
