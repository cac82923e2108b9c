#include "booking/template1/main/add_new_card.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "kit/helper/translation.h"
#include "booking/template1/main/road_parts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace road_parts;

AddNewCardScreen::AddNewCardScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("addNewCardScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#addNewCardScreen { background: white; }"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The form is part of the payment screen, not a page: its back arrow closes a page above, if there is one.
    col->addWidget(backBar(kit::tr(QStringLiteral("Add Card")), this));
    // The bar draws its arrow and title in a row that floats just under its own 60: keep the form below it.
    col->addSpacing(kRowRoom);

    auto *form = new QVBoxLayout;
    form->setContentsMargins(16, 0, 16, 16);
    form->setSpacing(10);
    form->addWidget(textField(kit::tr(QStringLiteral("Card Number")), QStringLiteral("1234-5678-1234-5678"), this));
    form->addWidget(textField(kit::tr(QStringLiteral("Name on card")), QStringLiteral("Alex"), this));
    auto *pair = new QHBoxLayout;
    pair->setSpacing(20);
    pair->addWidget(textField(kit::tr(QStringLiteral("(MM/YY)")), QStringLiteral("10/20"), this), 1);
    pair->addWidget(textField(kit::tr(QStringLiteral("CVV")), QStringLiteral("123"), this), 1);
    form->addLayout(pair);
    auto *save = new QHBoxLayout;
    save->setSpacing(8);
    save->addWidget(fixedCheckBox(true, this));
    save->addWidget(text(kit::tr(QStringLiteral("Securely save card details")), 14, 400, QColor::fromRgb(kText), this), 1);
    form->addLayout(save);
    auto *proceed = new AppThemeButton(kit::tr(QStringLiteral("Proceed to payment")).toUpper(), [] {});
    proceed->setObjectName(QStringLiteral("proceed"));
    form->addWidget(proceed);
    form->addStretch(1);
    col->addLayout(form, 1);
}
