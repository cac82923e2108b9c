/*
 * Shows the payment step as a fixed title bar with an exchangeable body below it. Taps call into
 * MakePaymentState, which changes its values and emits changed; redraw then replaces the body with
 * the loader, the card form or the payment list. No widget here decides by itself what is shown
 * next, so a new view needs a state value and a branch in redraw.
 */
#include "booking/template1/main/make_payment.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "booking/template1/main/add_new_card.h"
#include "kit/helper/translation.h"
#include "booking/template1/main/road_parts.h"
#include "booking/template1/main/road_screen.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace road_parts;

namespace {

// A row that reacts to a tap anywhere on it.
class TappableRow : public QWidget {
public:
    // An empty callback is allowed: the row then keeps the normal cursor and ignores taps.
    TappableRow(std::function<void()> onTap, QWidget *parent) : QWidget(parent), m_onTap(std::move(onTap))
    {
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on release and only inside the row, so dragging off before letting go cancels the tap.
    // In a row 300 px wide, x = 299 still counts and x = 300 does not.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_onTap && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// Takes over lead and trail by making them children of the row. lead must not be null, as it is
// used without a test; trail may be null and is then left out.
QWidget *titledRow(QWidget *lead, const QString &title, const QString &subtitle, QWidget *trail,
                   std::function<void()> onTap, QWidget *parent)
{
    auto *row = new TappableRow(std::move(onTap), parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    lead->setParent(row);
    line->addWidget(lead);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(title, 14, 700, QColor::fromRgb(kText), row));
    // Longer subtitles get the larger font. Untranslated, "Save and Pay via Cards" has 22
    // characters and is drawn at 12 px, while "Select from a list of banks" has 27 and is drawn at
    // 14 px.
    texts->addWidget(text(subtitle, subtitle.size() > 25 ? 14 : 12, 400, QColor::fromRgb(kSecondary), row));
    line->addLayout(texts, 1);
    if (trail) {
        trail->setParent(row);
        line->addWidget(trail);
    }
    return row;
}

} // namespace

MakePayment::MakePayment(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("makePayment"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#makePayment { background: white; }"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The title bar is added once, outside m_body, so redraws leave it alone.
    m_layout->addWidget(titleBar(kit::tr(QStringLiteral("Make payment")), this));
    // The first draw below is called directly because the state emits nothing when it is created.
    connect(&m_state, &MakePaymentState::changed, this, &MakePayment::redraw);
    redraw();
}

void MakePayment::redraw()
{
    // A redraw can start from a tap on a row inside the old body, whose handler is still running.
    // deleteLater keeps that row alive until the handler has returned, and hiding it first stops
    // the old body from showing beside the new one.
    if (m_body) {
        m_body->hide();
        m_layout->removeWidget(m_body);
        m_body->deleteLater();
    }
    // Loading is tested first, so the loader wins even when the card form has been chosen.
    if (m_state.isLoading())
        m_body = loader(this);
    else if (m_state.shownView() == MakePaymentState::kAddNewCardView)
        m_body = new AddNewCardScreen(this);
    else
        m_body = paymentView();
    m_layout->addWidget(m_body, 1);
}

QWidget *MakePayment::paymentView()
{
    // The bottom margin is 80 + 100 = 180 px, which leaves empty space after the last row when
    // scrolled to the end.
    const ScrollPage page = scrollPage(QStringLiteral("paymentCanvas"), QMargins(16, 0, 16, MakePaymentState::kFooterHeight + 100), 0);
    QScrollArea *scroll = page.scroll;
    QWidget *canvas = page.canvas;
    QVBoxLayout *col = page.column;
    // Which method was chosen is not used.
    col->addWidget(paymentSection([this] { m_state.pay(); }, canvas));
    col->addSpacing(16);
    col->addWidget(dottedLine(1, canvas));
    col->addSpacing(16);

    auto *plus = text(QStringLiteral("+"), 16, 700, QColor::fromRgb(kAccent));
    plus->setFixedSize(30, 30);
    plus->setAlignment(Qt::AlignCenter);
    // A radius of 15 px is half the fixed 30 px side, which turns the border into a circle.
    plus->setStyleSheet(QStringLiteral("color: #208E7D; border: 1px solid #208E7D; border-radius: 15px;"));
    QWidget *addCard = titledRow(plus, kit::tr(QStringLiteral("ADD NEW CARD")),
                                 kit::tr(QStringLiteral("Save and Pay via Cards")), nullptr,
                                 [this] { m_state.showAddNewCard(); }, canvas);
    addCard->setObjectName(QStringLiteral("addNewCard"));
    col->addWidget(addCard);
    col->addSpacing(16);
    col->addWidget(dottedLine(1, canvas));
    col->addSpacing(16);

    auto *bank = text(QStringLiteral("\u25A4"), 20, 400, QColor::fromRgb(0xFF5F5F60));
    bank->setFixedSize(20, 20);
    QColor arrow = QColor::fromRgb(0xFFB8BFCE);
    arrow.setAlphaF(0.5);
    // The empty callback makes this row display only: no hand cursor and no action on release.
    QWidget *netBanking = titledRow(bank, kit::tr(QStringLiteral("Netbanking")),
                                    kit::tr(QStringLiteral("Select from a list of banks")),
                                    icon(BKIcon::nextArrow, 18, arrow), {}, canvas);
    netBanking->setObjectName(QStringLiteral("netBanking"));
    col->addWidget(netBanking);
    col->addStretch(1);

    // Built without a parent and passed to BottomBarFrame together with the scroll area, so it
    // does not scroll with the list.
    auto *footer = new QWidget;
    footer->setObjectName(QStringLiteral("paymentFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#paymentFooter { background: white; }"));
    footer->setFixedHeight(MakePaymentState::kFooterHeight);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    auto *cancel = new AppThemeButton(kit::tr(QStringLiteral("Cancel")), [this] { m_state.cancel(); });
    cancel->setObjectName(QStringLiteral("cancel"));
    row->addWidget(cancel);
    return new BottomBarFrame(scroll, footer, this);
}
