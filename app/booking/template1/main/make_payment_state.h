#pragma once
// The logic of the payment step, without a window. Any payment method books the rooms of the cart with one
// ADD_BOOKING request to the central service (no payment is taken and the method is not sent); "Cancel"
// hands the booking area back to the bookings list. The card form sends and keeps nothing.
//
// One booking at a time: the tap that starts a booking marks it in flight before it returns, so further taps
// (also on a payment screen made anew meanwhile) send nothing until it has ended. The booking task does not
// belong to the screen: closed meanwhile, it still reports its result (the home bus on success, a snack bar
// otherwise); only the screen's final redraw is skipped. UI thread only.

#include "core/json_util.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

class MakePaymentState : public QObject {
    Q_OBJECT
public:
    static constexpr int kFooterHeight = 80;
    static constexpr int kTitleBarHeight = 40;
    static inline const QString kAddNewCardView = QStringLiteral("AddNewCardScreen");

    explicit MakePaymentState(QObject *parent = nullptr);

    // A booking or a cancel is under way: the loader replaces the body.
    bool isLoading() const { return m_loading; }
    // "AddNewCardScreen" once the add-card row was tapped (for the life of the state), else empty.
    QString shownView() const { return m_shownView; }

    // The payment list's report, for any method: shows the loader and, on the next turn of the event loop,
    // sends the booking. Does nothing while a booking is in flight.
    void pay();
    // "Cancel": shows the loader and posts "action=reload" on the home bus (the hub's redraw replaces the
    // booking flow). Nothing is sent.
    void cancel();
    // The add-card row: the card form replaces the payment list.
    void showAddNewCard();

    static bool bookingInFlight();

    enum class Outcome {
        Booked,    // status 200
        Failed,    // any other status (500 after the time-out), a connection error, a bad cart
        EmptyCart, // nothing in the cart: nothing was sent
    };
    // The ADD_BOOKING body for the cart as it is now: one "data" object per cart row, in cart order.
    static Json bookingBody();
    // Sends the booking for the cart; never throws (a failure is logged and gives Failed).
    static QCoro::Task<Outcome> sendBooking();

    // What the user is told when the cart is empty (no request goes out).
    static inline const QString kEmptyCartText = QStringLiteral("Your cart is empty: choose a room first.");

Q_SIGNALS:
    // Redraw.
    void changed();

private:
    static QCoro::Task<void> runBooking(QPointer<MakePaymentState> screen);

    bool m_loading = false;
    QString m_shownView;
};
