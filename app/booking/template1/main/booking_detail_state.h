#pragma once
// The booking detail's logic, without a window: GET_MYBOOKINGDETAIL, what the status of the booking shows
// (chip, action button, date), CHECKIN, which joins the room's PBX node, makes it the selected node and asks
// the hub for its extensions ("action=joined"), CHECKOUT, which leaves the node and reloads, and the call
// button, which does the joining part at any time. BookingDetail draws it and redraws at every changed().
//
// Lives on the UI thread; the view owns it. Check-in, check-out and the call button share one pending flag:
// a tap while one of them runs is ignored, so a double click gives one request and one "action=joined".
// No join record is made for an empty room host (the placeholder booking has one), and the call button is
// off until a booking with a host has loaded. Follow-up work after a network step runs only while the state
// lives; the joins it creates stay in Globals::sip_joins.

#include "records/hotel_model.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

// What a booking status shows on the status panel.
struct BookingStatusView {
    enum class Action { None, CheckInDisabled, CheckIn, CheckOut, Rate, Rebook };
    enum class Date { None, CheckIn, CheckOut };

    bool hasChip = false;
    QString chipText;
    QColor chipColor;
    bool hasButton = false;
    QString buttonTitle;
    Action action = Action::None;
    Date date = Date::None; // the text beside the button

    static constexpr QRgb kUpcomingColor = 0xFF208E7D;
    static constexpr QRgb kCompletedColor = 0xFF00B16A;
    static constexpr QRgb kCancelledColor = 0xFFF44336; // the toolkit's standard red

    static BookingStatusView of(int status);
    bool operator==(const BookingStatusView &) const = default;
};

class BookingDetailState : public QObject {
    Q_OBJECT
public:
    explicit BookingDetailState(QString bookingId, QObject *parent = nullptr);
    ~BookingDetailState() override;

    const QString &bookingId() const { return m_bookingId; }

    // Loads the booking (at set-up, and after a check-out).
    void load();

    bool isLoading() const { return m_loading; }
    bool isFailed() const { return m_failed; }
    // Whether a check-in, check-out or call is running (taps are then ignored).
    bool isPending() const { return m_pending; }
    const HotelModel &hotel() const { return m_hotel; }
    const HotelBookingModel &booking() const { return m_booking; }
    BookingStatusView statusView() const { return BookingStatusView::of(m_booking.status); }
    // The text beside the action button ("" when the status shows none).
    QString dateText() const;
    // The call button works once a booking with a room host has loaded.
    bool callEnabled() const;

    // The action button of the status panel: check-in (status 2), check-out (status 3), the review form
    // (status 4); nothing for the others.
    void runAction();
    void checkIn();
    void checkOut();
    void call();
    // "Ok" on the empty screen: the bookings page reloads.
    void emptyOk();

    // The console labels of the three joins.
    static constexpr const char *kLoadJoinLabel = "from Widget bookingStatusAndDetail() 104:";
    static constexpr const char *kCheckInJoinLabel = "from _checkIn():";

Q_SIGNALS:
    void changed();
    // "Rate": the view opens the review form.
    void rateRequested();

private:
    QCoro::Task<void> loadNow();
    QCoro::Task<void> checkInNow();
    QCoro::Task<void> checkOutNow();
    QCoro::Task<void> callNow();
    // Joins the room's node unless Globals::sip_joins already holds it (nothing for an empty host).
    QCoro::Task<void> joinRoomNode(QString label);
    // Joins the node, selects it and tells the hub; gives whether the hub was told.
    QCoro::Task<bool> showRoomExtensions();
    void failed();

    QString m_bookingId;
    bool m_loading = true;
    bool m_failed = false;
    bool m_pending = false;
    bool m_loaded = false; // a reply's booking is shown (not the placeholder)
    HotelModel m_hotel;
    HotelBookingModel m_booking;
};
