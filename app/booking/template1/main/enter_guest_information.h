#pragma once
// The guest information of the booking flow: the hotel with the stay, the room chosen last, the guest
// fields (which keep nothing: every draw gives empty ones) and the cart total, with "Back" and "Check out".
// Once "Check out" was pressed it shows the checkout in its place.
//
// Controls by objectName: "hotelName", "reviewsLabel", "hotelTotal", "checkInDate", "checkOutDate",
// "nights", "roomName", "usdStruck", "usdTotal", "back", "checkOut".

#include "booking/template1/main/road_screen.h"

class EnterGuestInformation : public RoadScreen {
    Q_OBJECT
public:
    explicit EnterGuestInformation(QWidget *parent = nullptr);

protected:
    QString successorKind() const override;
    QWidget *makeSuccessor(const QString &kind) override;
    QWidget *buildContent() override;
};
