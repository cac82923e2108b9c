#include "booking/template1/main/add_new_card.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "booking/template1/main/road_flow_standin.h"
#include "booking/template1/main/road_kit_standins.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace road_standin;

AddNewCardScreen::AddNewCardScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("addNewCardScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#addNewCardScreen { background: white; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The form is part of the payment screen, not a page: going back closes a page above it, if any.
    col->addWidget(titleBar(lookedUp(QStringLiteral("Add Card")), kBarHeight, [] {
        if (ui::Navigator *nav = ui::Navigator::root(); nav && nav->depth() > 0)
            nav->pop();
    }, this));

    auto *form = new QVBoxLayout;
    form->setContentsMargins(16, 0, 16, 16);
    form->setSpacing(10);
    form->addWidget(textField(lookedUp(QStringLiteral("Card Number")), QStringLiteral("1234-5678-1234-5678"), this));
    form->addWidget(textField(lookedUp(QStringLiteral("Name on card")), QStringLiteral("Alex"), this));
    auto *pair = new QHBoxLayout;
    pair->setSpacing(20);
    pair->addWidget(textField(lookedUp(QStringLiteral("(MM/YY)")), QStringLiteral("10/20"), this), 1);
    pair->addWidget(textField(lookedUp(QStringLiteral("CVV")), QStringLiteral("123"), this), 1);
    form->addLayout(pair);
    auto *save = new QHBoxLayout;
    save->setSpacing(8);
    save->addWidget(fixedCheckBox(true, 20, this));
    save->addWidget(text(lookedUp(QStringLiteral("Securely save card details")), 14, 400, QColor::fromRgb(kText), this), 1);
    form->addLayout(save);
    auto *proceed = new AppThemeButton(lookedUp(QStringLiteral("Proceed to payment")).toUpper(), [] {});
    proceed->setObjectName(QStringLiteral("proceed"));
    form->addWidget(proceed);
    form->addStretch(1);
    col->addLayout(form, 1);
}
