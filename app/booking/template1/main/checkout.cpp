#include "booking/template1/main/checkout.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "booking/template1/main/checkout_state.h"
#include "booking/template1/main/make_payment.h"
#include "booking/template1/main/road_flow_standin.h"
#include "booking/template1/main/road_kit_standins.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace road_standin;

namespace {

constexpr int kDashSpace = 25;

void addDashedLine(QVBoxLayout *col, QWidget *parent, qreal thickness = 1, int space = kDashSpace)
{
    col->addSpacing(space);
    col->addWidget(dottedLine(thickness, parent));
    col->addSpacing(space);
}

} // namespace

Checkout::Checkout(QWidget *parent) : RoadScreen(parent) { redraw(); }

QString Checkout::successorKind() const
{
    return CheckoutState::showsPayment() ? QStringLiteral("MakePayment") : QString();
}

QWidget *Checkout::makeSuccessor(const QString &) { return new MakePayment; }

QWidget *Checkout::buildHeader() { return titleBar(lookedUp(QStringLiteral("Check out")), 40); }

QWidget *Checkout::buildContent()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("checkoutCanvas"));
    canvas->setAttribute(Qt::WA_StyledBackground);
    canvas->setStyleSheet(QStringLiteral("#checkoutCanvas { background: white; }"));
    auto *col = new QVBoxLayout(canvas);
    col->setContentsMargins(16, 0, 16, CheckoutState::kFooterHeight + 100);
    col->setSpacing(0);

    // The cart list.
    auto *heading = new QHBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(text(lookedUp(QStringLiteral("Your cart")), 16, 900, QColor::fromRgb(kText), canvas));
    heading->addWidget(icon(Icon::Cart, 15, QColor::fromRgb(kSecondary), canvas));
    heading->addStretch(1);
    col->addLayout(heading);
    col->addSpacing(10);
    const QList<CheckoutRow> rows = CheckoutState::rows();
    for (int i = 0; i < rows.size(); ++i) {
        const CheckoutRow &r = rows.at(i);
        auto *row = new QWidget(canvas);
        row->setObjectName(QStringLiteral("cartRow_%1").arg(i));
        row->setFixedHeight(CheckoutState::kRowHeight);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        auto *name = text(r.name, 16, 400, QColor::fromRgb(kText), row);
        name->setObjectName(QStringLiteral("roomName"));
        line->addWidget(name);
        auto *quantity = text(r.quantityText, 16, 900, QColor::fromRgb(kText), row);
        quantity->setObjectName(QStringLiteral("quantity"));
        line->addWidget(quantity);
        line->addStretch(1);
        auto *remove = new QPushButton(lookedUp(QStringLiteral("Remove")), row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #F44336;"
                                             " font-size: 16px; font-weight: 700; }"));
        connect(remove, &QPushButton::clicked, this, [this, id = r.roomId] {
            // Back to the rooms: the bookings list's reload replaces the whole booking area.
            if (CheckoutState::remove(id) == CheckoutState::RemoveOutcome::Redraw)
                redraw();
        });
        line->addWidget(remove);
        col->addWidget(row);
    }
    addDashedLine(col, canvas);
    // The coupon place takes no space.
    addDashedLine(col, canvas);

    // The bill block: a fixed display.
    col->addWidget(text(lookedUp(QStringLiteral("Bill Details")), 14, 900, QColor::fromRgb(kText), canvas));
    col->addSpacing(8);
    const QStringList labels = CheckoutState::billLabels();
    for (int i = 0; i < labels.size(); ++i) {
        if (i == labels.size() - 1)
            addDashedLine(col, canvas, 0.2, 16);
        QWidget *row = chargeRow(labels.at(i), CheckoutState::kBillAmount, canvas);
        row->setObjectName(QStringLiteral("billRow_%1").arg(i));
        col->addWidget(row);
        col->addSpacing(8);
    }
    addDashedLine(col, canvas);

    // The cancellation policy; its check box is only a picture.
    col->addWidget(text(lookedUp(QStringLiteral("Cancellation Policy.")), 16, 900, QColor::fromRgb(kText), canvas));
    col->addSpacing(20);
    auto *policy = new QHBoxLayout;
    policy->setSpacing(8);
    policy->addWidget(fixedCheckBox(false, 20, canvas), 0, Qt::AlignTop);
    auto *policyTexts = new QVBoxLayout;
    auto *fee = text(lookedUp(QStringLiteral("100 % cancellation fee will be applicable if you decide to cancel the "
                                             "order anytime after order placement")),
                     12, 400, QColor::fromRgb(kText), canvas);
    fee->setWordWrap(true);
    policyTexts->addWidget(fee);
    auto *waste = text(lookedUp(QStringLiteral("Avoid cancellation as it leads to food wastage")), 10, 400,
                       QColor::fromRgb(kSecondary), canvas);
    waste->setWordWrap(true);
    policyTexts->addWidget(waste);
    policy->addLayout(policyTexts, 1);
    col->addLayout(policy);
    col->addStretch(1);
    scroll->setWidget(canvas);

    // The footer shows no total.
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("footer"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#footer { background: white; }"));
    footer->setFixedHeight(CheckoutState::kFooterHeight);
    auto *buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(16, 16, 16, 16);
    auto *back = new AppThemeButton(lookedUp(QStringLiteral("Back")), [this] {
        CheckoutState::back();
        redraw();
    });
    back->setObjectName(QStringLiteral("back"));
    back->setMinimumWidth(120);
    auto *pay = new AppThemeButton(lookedUp(QStringLiteral("Make payment")), [this] {
        CheckoutState::makePayment();
        redraw();
    });
    pay->setObjectName(QStringLiteral("makePayment"));
    pay->setMinimumWidth(160);
    buttons->addWidget(back);
    buttons->addStretch(1);
    buttons->addWidget(pay);
    return new BottomBarFrame(scroll, footer);
}
