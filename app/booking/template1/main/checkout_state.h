#pragma once
// The logic of the checkout, without a window: the cart's rows as the list shows them, their removal, the
// fixed bill block and the two buttons. The cart is Globals::my_cart, read anew on every draw.
// UI thread only; nothing here can fail.

#include <QList>
#include <QString>
#include <QStringList>

struct CheckoutRow {
    QString roomId;
    QString name;
    QString quantityText; // " (1 Rooms)"
    bool operator==(const CheckoutRow &) const = default;
};

class CheckoutState {
public:
    static constexpr int kRowHeight = 40;
    static constexpr int kFooterHeight = 80;

    // True when the flow has moved on: the checkout's body shows the payment screen below its title bar.
    static bool showsPayment();

    static QList<CheckoutRow> rows();

    enum class RemoveOutcome {
        Redraw,      // rooms with a price remain: the list loses the row
        BackToRooms, // the total is now 0: the flow went back to the room selection and the bookings list was
                     // asked to reload ("action=reload" on the bookings bus); the checkout is not redrawn
    };
    // "Remove" on the row of roomId.
    static RemoveOutcome remove(const QString &roomId);

    // The bill block's labels, in order; every amount reads kBillAmount whatever the cart holds.
    static QStringList billLabels();
    static inline const QString kBillAmount = QStringLiteral("$10");

    // "Make payment": forward to the payment screen (always enabled, also with an empty cart).
    static void makePayment();
    // "Back": restores the previous flow value; the checkout goes on showing itself.
    static void back();
};
