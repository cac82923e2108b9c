#pragma once
// The new-card form of the payment step: card number, name on card, expiry and security code. It keeps,
// logs and sends nothing: nothing reads the fields, and what is typed goes with the form. Shown by the
// payment screen in place of its list; its back arrow closes the topmost page only when there is one.
//
// Controls by objectName: "title", "titleBack", "field_Card Number", "field_Name on card", "field_(MM/YY)",
// "field_CVV", "proceed".

#include <QWidget>

class AddNewCardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 60;
    static constexpr int kRowRoom = 48;
    explicit AddNewCardScreen(QWidget *parent = nullptr);
};
