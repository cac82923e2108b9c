#pragma once
// The checkout of the booking flow: the cart's rooms with a Remove each, the fixed bill block and the
// cancellation policy, with "Back" and "Make payment". Once "Make payment" was pressed its body shows the
// payment screen below its own title bar. Reads the cart (through CheckoutState) anew on every draw.
//
// Controls by objectName: "title", "cartRow_<index>" (each with "roomName", "quantity", "remove"),
// "billRow_<index>", "back", "makePayment".

#include "booking/template1/main/road_screen.h"

class Checkout : public RoadScreen {
    Q_OBJECT
public:
    explicit Checkout(QWidget *parent = nullptr);

protected:
    QWidget *buildContent() override;
    QWidget *buildHeader() override;
};
