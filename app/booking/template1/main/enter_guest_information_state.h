#pragma once
// The logic of the guest-information step, without a window: what its panels show, read anew from the
// booking selections of Globals on every draw, and its two buttons. The guest fields keep nothing: no guest
// detail is read, stored or sent. UI thread only; nothing here can fail.

#include <QString>

struct GuestInformationView {
    // Hotel panel.
    QString hotelImage;
    QString hotelName;
    QString rating;
    QString reviewsLabel; // "1k+" or "0"
    QString address;
    QString total; // "$240.0"
    QString checkInDate;  // "Thu, Mar 5"
    QString checkInTime;
    QString checkOutDate;
    QString checkOutTime;
    QString nights;      // always "1", whatever the dates
    QString nightsLabel; // "Night"
    // Room panel: the room chosen last, even when the cart holds more.
    QString roomImage;
    QString roomName;
    // Bottom bar: the same total twice, the first one struck through.
    QString usdTotal; // "USD 240.0"

    bool operator==(const GuestInformationView &) const = default;
};

class EnterGuestInformationState {
public:
    // True when the flow has moved on: this step's place shows the checkout instead.
    static bool showsCheckout();

    static GuestInformationView view();

    // The badge's reviews label: "1k+" for a whole decimal number of 1000 or more, "0" for anything else.
    static QString reviewsLabel(const QString &reviews);

    // "Check out": forward to the checkout (always enabled).
    static void checkOut();
    // "Back": restores the previous flow value. This step goes on showing itself; the restored value takes
    // effect when an enclosing booking screen is drawn next.
    static void back();
};
