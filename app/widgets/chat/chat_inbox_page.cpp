/*
 * Shows the inbox state as widgets and rebuilds the cards on each changed signal. The constructor
 * lays out the fixed parts and starts the first load; render then swaps between the busy indicator
 * and the list and makes one card per row. Taps go the other way, to the state's tapRow by index
 * and to _doCompose. The page keeps no row data, just the card widgets in m_rows, and the compose
 * button floats outside the layout, so its place is computed by hand.
 */
#include "widgets/chat/chat_inbox_page.h"

#include "widgets/myContact/contact_rows.h"

#include "core/async.h"
#include "ui/avatar.h"
#include "ui/busy_indicator.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kAvatarRadius = 24;
constexpr int kComposeDiameter = 56;

} // namespace

CvChatInbox2Page::CvChatInbox2Page(HomePageContext context, QWidget *parent)
    : QWidget(parent), m_state(new CvChatInbox2PageState(std::move(context), this))
{
    setObjectName(QStringLiteral("CvChatInbox2Page"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_busy = new ui::BusyIndicator(36, this);
    m_busy->setObjectName(QStringLiteral("inboxBusy"));
    outer->addWidget(m_busy, 0, Qt::AlignCenter);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listArea = scroll;
    auto *list = new QWidget;
    m_rowsLayout = new QVBoxLayout(list);
    m_rowsLayout->setContentsMargins(16, 16, 16, 16);
    m_rowsLayout->setSpacing(8);
    // The stretch stays the last item and pushes the cards to the top when they do not fill the
    // area.
    m_rowsLayout->addStretch();
    scroll->setWidget(list);
    outer->addWidget(scroll, 1);

    m_compose = new QToolButton(this);
    m_compose->setObjectName(QStringLiteral("compose"));
    m_compose->setFixedSize(kComposeDiameter, kComposeDiameter);
    m_compose->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/edit.svg"), 26, theme::scheme().onPrimaryContainer));
    m_compose->setIconSize(QSize(26, 26));
    m_compose->setCursor(Qt::PointingHandCursor);
    m_compose->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }"
                                            "QToolButton:hover { background: %2; }")
                                 .arg(theme::scheme().primaryContainer.name(),
                                      theme::scheme().primaryContainer.darker(108).name()));
    connect(m_compose, &QToolButton::clicked, m_state,
            [this] { async::detached(m_state->_doCompose(), QStringLiteral("chat inbox: compose")); });

    // Connected before initState, so no change of the first load is missed; the render in between
    // draws the starting state.
    connect(m_state, &CvChatInbox2PageState::changed, this, &CvChatInbox2Page::render);
    render();
    m_state->initState();
}

// The state is a child and is destroyed only after this body, in the base class, so it is told to
// stop while the page's own members still exist.
CvChatInbox2Page::~CvChatInbox2Page() { m_state->dispose(); }

void CvChatInbox2Page::render()
{
    m_busy->setVisible(m_state->loading);
    m_listArea->setVisible(!m_state->loading);
    m_compose->setVisible(!m_state->loading);
    m_compose->raise();
    // Deleting a card also takes it out of the layout. This must not happen inside a card's own
    // tap handler, which would lose the widget it runs in; tapRow therefore has to stay free of a
    // direct changed signal.
    for (QWidget *w : std::as_const(m_rows))
        delete w;
    m_rows.clear();
    if (m_state->loading)
        return;
    QWidget *list = m_rowsLayout->parentWidget();
    const QList<CvChatInbox2PageState::Row> rows = m_state->rowsShown();
    for (int i = 0; i < rows.size(); ++i) {
        const CvChatInbox2PageState::Row &row = rows.at(i);
        // The index stays valid because a load that replaces the state's rows emits changed in the
        // same turn, which rebuilds the cards; tapRow checks the range as well.
        auto *card = new TapCard([this, i] { m_state->tapRow(i); }, list);
        card->setObjectName(QStringLiteral("inboxRow"));
        card->setProperty("surface", QStringLiteral("card"));
        card->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(card);
        line->setContentsMargins(12, 10, 12, 10);
        line->setSpacing(14);
        auto *avatar = new ui::Avatar(kAvatarRadius, card);
        avatar->setBackground(QColor(0xBD, 0xBD, 0xBD));
        line->addWidget(avatar, 0, Qt::AlignVCenter);
        chat::showWhenFound(avatar, m_state->picture(row.avatarAddress), QStringLiteral("chat inbox: avatar probe"));

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *titleRow = new QVBoxLayout;
        titleRow->setSpacing(0);
        titleRow->addWidget(plainRowLabel(row.title, 20, card, "rowTitle"));
        titleRow->addWidget(plainRowLabel(row.timeText, 13, card, "rowTime"), 0, Qt::AlignRight);
        texts->addLayout(titleRow);
        QLabel *subtitle = plainRowLabel(row.subtitle, 15, card, "rowSubtitle");
        subtitle->setWordWrap(true);
        texts->addWidget(subtitle);
        line->addLayout(texts, 1);

        auto *arrow = new ui::Label(card);
        arrow->setPixmap(ui::svgPixmap(QStringLiteral(":/assets/icons/arrow_forward.svg"), 22, theme::scheme().onSurfaceVariant));
        line->addWidget(arrow, 0, Qt::AlignVCenter);

        // Inserts before the stretch: with no cards yet the count is 1 and the card goes to 0,
        // with two cards the count is 3 and it goes to 2.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, card);
        m_rows.append(card);
    }
    placeFloatingButton();
}

void CvChatInbox2Page::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloatingButton();
}

void CvChatInbox2Page::placeFloatingButton()
{
    // Keeps 16 pixels to the right and bottom edges: a page of 400 by 700 puts the button at 328,
    // 628. raise is needed because the list area covers the same spot.
    m_compose->move(width() - kComposeDiameter - 16, height() - kComposeDiameter - 16);
    m_compose->raise();
}
