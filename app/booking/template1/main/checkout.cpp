/*
 * Builds the checkout step of the booking flow as one scrolling page of cart rows, bill lines and
 * cancellation policy, with a footer that holds the back and payment buttons. The rows, labels and
 * sizes come from static members of CheckoutState, and the widgets keep no copy of the cart. A tap
 * first calls CheckoutState and then redraw(), so the page is drawn again from the changed data;
 * removing a room redraws only when the outcome asks for it.
 */
#include "booking/template1/main/checkout.h"

#include "booking/template1/main/checkout_state.h"
#include "kit/helper/translation.h"
#include "booking/template1/main/road_parts.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace road_parts;

namespace {

constexpr int kDashSpace = 25;

// Puts the same space above and below the line, so the default call adds 25 on each side of it.
void addDashedLine(QVBoxLayout *col, QWidget *parent, qreal thickness = 1, int space = kDashSpace)
{
    col->addSpacing(space);
    col->addWidget(dottedLine(thickness, parent));
    col->addSpacing(space);
}

} // namespace

// The first drawing is started here because, while the RoadScreen constructor runs, virtual calls
// do not reach this class's build methods yet.
Checkout::Checkout(QWidget *parent) : RoadScreen(booking::flow::Screen::Checkout, parent) { redraw(); }

QWidget *Checkout::buildHeader() { return titleBar(kit::tr(QStringLiteral("Check out"))); }

QWidget *Checkout::buildContent()
{
    // The bottom margin is the footer's height plus 100, so the end of the policy text can be
    // scrolled well clear of the footer.
    const ScrollPage page = scrollPage(QStringLiteral("checkoutCanvas"), QMargins(16, 0, 16, CheckoutState::kFooterHeight + 100), 0);
    QScrollArea *scroll = page.scroll;
    QWidget *canvas = page.canvas;
    QVBoxLayout *col = page.column;

    // The cart list.
    auto *heading = new QHBoxLayout;
    heading->setSpacing(4);
    heading->addWidget(text(kit::tr(QStringLiteral("Your cart")), 16, 900, QColor::fromRgb(kText), canvas));
    heading->addWidget(icon(BKIcon::cart, 15, QColor::fromRgb(kSecondary), canvas));
    heading->addStretch(1);
    col->addLayout(heading);
    col->addSpacing(10);
    const QList<CheckoutRow> rows = CheckoutState::rows();
    for (int i = 0; i < rows.size(); ++i) {
        const CheckoutRow &r = rows.at(i);
        auto *row = new QWidget(canvas);
        // The row name carries its index, as in "cartRow_0", but the names of the parts inside
        // repeat in every row, so look them up within their row.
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
        // The stretch keeps the name and quantity together on the left and pushes the remove
        // button to the right edge.
        line->addStretch(1);
        auto *remove = new QPushButton(kit::tr(QStringLiteral("Remove")), row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setFlat(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #F44336;"
                                             " font-size: 16px; font-weight: 700; }"));
        // The room id is copied into the lambda because r refers to the local list, which is gone
        // by the time of a click.
        connect(remove, &QPushButton::clicked, this, [this, id = r.roomId] {
            // Back to the rooms: the bookings list's reload replaces the whole booking area.
            if (CheckoutState::remove(id) == CheckoutState::RemoveOutcome::Redraw)
                redraw();
        });
        line->addWidget(remove);
        col->addWidget(row);
    }
    // This line and the next one stand 50 apart: 25 below the first and 25 above the second.
    addDashedLine(col, canvas);
    // The coupon place takes no space.
    addDashedLine(col, canvas);

    // The bill block: a fixed display.
    col->addWidget(text(kit::tr(QStringLiteral("Bill Details")), 14, 900, QColor::fromRgb(kText), canvas));
    col->addSpacing(8);
    const QStringList labels = CheckoutState::billLabels();
    for (int i = 0; i < labels.size(); ++i) {
        // The last label is set apart by a thinner line with 16 on each side. With four labels it
        // comes before billRow_3, and the 8 added after the row above makes the upper gap 24.
        if (i == labels.size() - 1)
            addDashedLine(col, canvas, 0.2, 16);
        QWidget *row = chargeRow(labels.at(i), canvas);
        row->setObjectName(QStringLiteral("billRow_%1").arg(i));
        col->addWidget(row);
        col->addSpacing(8);
    }
    addDashedLine(col, canvas);

    // The cancellation policy; its check box is only a picture.
    col->addWidget(text(kit::tr(QStringLiteral("Cancellation Policy.")), 16, 900, QColor::fromRgb(kText), canvas));
    col->addSpacing(20);
    auto *policy = new QHBoxLayout;
    policy->setSpacing(8);
    // The policy text wraps to several lines; top alignment keeps the box beside the first one.
    policy->addWidget(fixedCheckBox(false, canvas), 0, Qt::AlignTop);
    auto *policyTexts = new QVBoxLayout;
    auto *fee = text(kit::tr(QStringLiteral("100 % cancellation fee will be applicable if you decide to cancel the "
                                             "order anytime after order placement")),
                     12, 400, QColor::fromRgb(kText), canvas);
    // Without wrapping, this long sentence would force the page to its full width.
    fee->setWordWrap(true);
    policyTexts->addWidget(fee);
    auto *waste = text(kit::tr(QStringLiteral("Avoid cancellation as it leads to food wastage")), 10, 400,
                       QColor::fromRgb(kSecondary), canvas);
    waste->setWordWrap(true);
    policyTexts->addWidget(waste);
    policy->addLayout(policyTexts, 1);
    col->addLayout(policy);
    // Takes up any height left over, so the blocks stay together at the top of a tall window.
    col->addStretch(1);

    // The footer shows no total.
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("footer"));
    footer->setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the white background from being applied to the buttons inside the
    // footer.
    footer->setStyleSheet(QStringLiteral("#footer { background: white; }"));
    // Uses the same constant as the page's bottom margin, so a change of the footer's height moves
    // both.
    footer->setFixedHeight(CheckoutState::kFooterHeight);
    // Both callbacks let CheckoutState act first and redraw afterwards, so the new drawing already
    // reflects the result.
    QHBoxLayout *buttons = backAndForward(
        [this] {
            CheckoutState::back();
            redraw();
        },
        kit::tr(QStringLiteral("Make payment")), QStringLiteral("makePayment"),
        [this] {
            CheckoutState::makePayment();
            redraw();
        });
    buttons->setContentsMargins(16, 16, 16, 16);
    footer->setLayout(buttons);
    return new BottomBarFrame(scroll, footer);
}
