#pragma once
// TEMPORARY stand-in for the booking flow's values and steps until the flow's own module is merged: the flow
// texts of the road's screens and the forward and back steps, with the same meaning.

#include "globals/globals.h"

#include <QString>

namespace road_standin {

inline const QString kSelectRoom = QStringLiteral("BOOKING_SCREEN_SELECT_ROOM");
inline const QString kEnterGuestInformation = QStringLiteral("BOOKING_SCREEN_ENTER_GUEST_INFORMATION");
inline const QString kCheckout = QStringLiteral("BOOKING_SCREEN_CHECKOUT");
inline const QString kMakePayment = QStringLiteral("BOOKING_SCREEN_MAKEPAYMENT");

inline bool isCurrent(const QString &value) { return Globals::bookingNextScreen.value_or(QString()) == value; }

inline void forward(const QString &value)
{
    Globals::bookingPreviousScreen = Globals::bookingNextScreen;
    Globals::bookingNextScreen = value;
}

inline void back()
{
    Globals::bookingNextScreen = Globals::bookingPreviousScreen;
    Globals::bookingPreviousScreen = QString();
}

// The kit's translation lookup: no translation is registered, so a text shows as written.
inline QString lookedUp(const QString &text) { return text; }

} // namespace road_standin
