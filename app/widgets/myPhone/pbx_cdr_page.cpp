/*
 * Draws the call records page from PBXCDRPageState and sends clicks back to it. The constructor
 * builds the fixed parts, and from then on render brings tabs, rows, paging buttons and the busy
 * indicator in line with the state whenever it signals a change. The rows are a pool of CdrRowCard
 * widgets that grows to the longest list seen so far and hides the cards it does not need. A card
 * looks up its own picture in the background and drops an answer that arrives after it has moved
 * on to another address.
 */
#include "widgets/myPhone/pbx_cdr_page.h"

#include "core/async.h"
#include "core/console.h"
#include "ui/avatar.h"
#include "ui/busy_indicator.h"
#include "ui/scroll_column.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QColor kTabUnderline(0x21, 0x96, 0xF3);
const QColor kAnswered(0x2E, 0x7D, 0x32);
const QColor kUnanswered(0xD3, 0x2F, 0x2F);
constexpr int kAvatarRadius = 22;
constexpr int kIconSize = 26;

// Missed leaves the switch and shares the last return, so a value outside the enum gets an icon
// too. With no default label, compilers can point out a new enumerator that lacks a case.
QString iconPath(PBXCDRPageState::RowIcon icon)
{
    switch (icon) {
    case PBXCDRPageState::RowIcon::Forwarded:
        return QStringLiteral(":/assets/icons/phone_forwarded.svg");
    case PBXCDRPageState::RowIcon::Callback:
        return QStringLiteral(":/assets/icons/phone_callback.svg");
    case PBXCDRPageState::RowIcon::Missed:
        break;
    }
    return QStringLiteral(":/assets/icons/phone_missed.svg");
}

QLabel *plainLabel(QWidget *parent, int pixelSize)
{
    auto *label = new ui::Label(parent);
    // Names and numbers come from the node's records: never rich text.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    return label;
}

// A corner radius of half the side turns the square into a circle: a diameter of 40 gives a radius
// of 20 and an icon of 20 pixels. The theme's colours are read once, here, and written into the
// style sheet as fixed values.
QToolButton *roundButton(const QString &icon, int diameter, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setFixedSize(diameter, diameter);
    button->setIcon(ui::svgIcon(icon, diameter / 2, theme::scheme().onPrimaryContainer));
    button->setIconSize(QSize(diameter / 2, diameter / 2));
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: %2px; }"
                                         "QToolButton:hover { background: %3; }")
                              .arg(theme::scheme().primaryContainer.name())
                              .arg(diameter / 2)
                              .arg(theme::scheme().primaryContainer.darker(108).name()));
    return button;
}

} // namespace

// One record: avatar, other party, time-ago and duration, and the direction icon; a click redials.
class CdrRowCard : public QFrame {
public:
    // state: where the avatars' pictures are asked for.
    CdrRowCard(PBXCDRPageState *state, QWidget *parent) : QFrame(parent), m_state(state)
    {
        setObjectName(QStringLiteral("cdrRow"));
        setProperty("surface", QStringLiteral("card"));
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(14);
        avatar = new ui::Avatar(kAvatarRadius, this);
        avatar->setBackground(QColor(0xBD, 0xBD, 0xBD));
        row->addWidget(avatar, 0, Qt::AlignVCenter);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        title = plainLabel(this, 20);
        title->setObjectName(QStringLiteral("cdrTitle"));
        texts->addWidget(title);
        time = plainLabel(this, 15);
        time->setObjectName(QStringLiteral("cdrTime"));
        texts->addWidget(time, 0, Qt::AlignLeft);
        duration = plainLabel(this, 15);
        duration->setObjectName(QStringLiteral("cdrDuration"));
        texts->addWidget(duration, 0, Qt::AlignRight);
        row->addLayout(texts, 1);

        icon = new ui::Label(this);
        icon->setObjectName(QStringLiteral("cdrIcon"));
        icon->setFixedSize(kIconSize, kIconSize);
        row->addWidget(icon, 0, Qt::AlignVCenter);
    }

    // Refills the card for another record. Texts and colours are set on each call, but icon and
    // avatar only when they differ: render runs on each change of the state and would otherwise
    // draw the same SVG and ask for the same picture again.
    void setRow(const PBXCDRPageState::Row &row, int index)
    {
        m_index = index;
        title->setText(row.title);
        const QColor titleColor = row.answered ? QColor(Qt::black) : kUnanswered;
        title->setStyleSheet(QStringLiteral("color: %1;").arg(titleColor.name()));
        time->setText(row.timeText);
        duration->setText(row.durationText);
        // An answered call of zero seconds has an empty duration text, so its label is hidden as
        // well.
        duration->setVisible(row.answered && !row.durationText.isEmpty());
        // m_icon starts as Missed, so without m_iconSet a card whose first record is a missed call
        // would look unchanged and get no icon. Comparing the icon covers its colour too, because
        // rowFor chooses Missed exactly when the call was not answered.
        if (row.icon != m_icon || !m_iconSet) {
            icon->setPixmap(ui::svgPixmap(iconPath(row.icon), kIconSize, row.answered ? kAnswered : kUnanswered));
            m_icon = row.icon;
            m_iconSet = true;
        }
        if (row.avatarAddress != m_avatarAsked) {
            // Noted before the probe starts, because the probe compares against it. A probe still
            // running for the previous record finds another address here and discards its picture.
            // The image is reset at once so that the new record does not carry the old party's
            // face meanwhile.
            m_avatarAsked = row.avatarAddress;
            avatar->setImageUrl(QUrl());
            probeAvatar(row.avatarAddress);
        }
    }

    int index() const { return m_index; }
    // Receives the index of the last setRow; the page sets it after construction, and an empty
    // function is skipped.
    std::function<void(int)> onTap;

    // The widgets below are children of the card and are deleted with it by Qt.
    ui::Avatar *avatar;
    QLabel *title;
    QLabel *time;
    QLabel *duration;
    QLabel *icon;

protected:
    // A click counts on release and only inside the card, so pressing, dragging off and letting go
    // does nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap(m_index);
        QFrame::mouseReleaseEvent(event);
    }

private:
    void probeAvatar(const QString &address)
    {
        if (address.isEmpty())
            return;
        // The lambda captures nothing and takes all it needs as parameters: those are kept in the
        // coroutine's frame, whereas captures would vanish with the lambda object as soon as
        // probeAvatar returns.
        auto probe = [](QPointer<CdrRowCard> self, QCoro::Task<std::optional<QString>> picture, QString address) -> QCoro::Task<void> {
            // The card can be deleted during this wait; self is then null. An empty result leaves
            // the avatar without a picture.
            const std::optional<QString> found = co_await std::move(picture);
            // The row may show another record by now.
            if (self && found && self->m_avatarAsked == address)
                self->avatar->setImageUrl(QUrl(*found));
        };
        async::detached(probe(QPointer<CdrRowCard>(this), m_state->picture(address), address),
                        QStringLiteral("pbx_cdr_page: avatar probe"));
    }

    PBXCDRPageState *m_state;
    // -1 until the first setRow; tapRow ignores it.
    int m_index = -1;
    PBXCDRPageState::RowIcon m_icon = PBXCDRPageState::RowIcon::Missed;
    bool m_iconSet = false;
    QString m_avatarAsked;
};

PBXCDRPage::PBXCDRPage(QString ownExtension, HomePageContext context, QWidget *parent)
    : QWidget(parent), m_state(new PBXCDRPageState(std::move(ownExtension), std::move(context), this))
{
    setObjectName(QStringLiteral("PBXCDRPage"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // App bar: the tab bar is its title.
    auto *appBar = new QFrame(this);
    appBar->setProperty("surface", QStringLiteral("appBar"));
    auto *barRow = new QHBoxLayout(appBar);
    barRow->setContentsMargins(12, 8, 12, 8);
    barRow->setSpacing(10);
    barRow->addStretch();
    const QStringList names{QStringLiteral("Recent"), QStringLiteral("Missed"), QStringLiteral("All")};
    for (int i = 0; i < names.size(); ++i) {
        auto *holder = new QWidget(appBar);
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        QPushButton *tab = ui::makeButton(ui::ButtonVariant::Tonal, names.at(i), holder);
        tab->setObjectName(QStringLiteral("tab_%1").arg(i));
        column->addWidget(tab);
        auto *underline = new QFrame(holder);
        underline->setFixedHeight(4);
        underline->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(kTabUnderline.name()));
        // A hidden underline keeps its 4 pixels, so the tab bar does not change height when
        // another tab is chosen.
        QSizePolicy keep = underline->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        underline->setSizePolicy(keep);
        column->addWidget(underline);
        barRow->addWidget(holder);
        m_tabs.append(tab);
        m_underlines.append(underline);
        // The explicit render is needed for Recent and Missed, whose load emits no change at its
        // start: without it the underline and the busy indicator would wait for the reply. For All
        // the state has already signalled, and render just runs twice.
        connect(tab, &QPushButton::clicked, m_state, [this, i] { m_state->_handleTab(i); render(); });
    }
    barRow->addStretch();
    outer->addWidget(appBar);

    // The bottom margin of 80 equals the dial-pad button's 56 pixels plus its distance of 24 from
    // the edge, so the last row can be scrolled clear of it.
    const auto [scroll, columnLayout] = ui::scrollColumn(this, kMaxBodyWidth, QMargins(8, 8, 8, 80));
    QWidget *column = columnLayout->parentWidget();
    columnLayout->setSpacing(8);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(6);
    columnLayout->addLayout(m_rowsLayout);

    m_pagingRow = new QWidget(column);
    auto *paging = new QHBoxLayout(m_pagingRow);
    paging->setContentsMargins(0, 8, 0, 0);
    m_back = roundButton(QStringLiteral(":/assets/icons/arrow_left.svg"), 40, m_pagingRow);
    m_back->setObjectName(QStringLiteral("pageBack"));
    m_forward = roundButton(QStringLiteral(":/assets/icons/call_forward.svg"), 40, m_pagingRow);
    m_forward->setObjectName(QStringLiteral("pageForward"));
    QSizePolicy keepBack = m_back->sizePolicy();
    // On the first or last page one button is hidden; its place stays reserved so that the row
    // keeps its shape. Both buttons are made alike and can share the policy.
    keepBack.setRetainSizeWhenHidden(true);
    m_back->setSizePolicy(keepBack);
    m_forward->setSizePolicy(keepBack);
    paging->addWidget(m_back);
    paging->addStretch();
    paging->addWidget(m_forward);
    columnLayout->addWidget(m_pagingRow);
    columnLayout->addStretch();
    outer->addWidget(scroll, 1);
    // No render here, unlike the tabs: _loadAllPage emits changed itself before the request
    // starts.
    connect(m_back, &QToolButton::clicked, m_state, [this] { m_state->_handlePageUp(); });
    connect(m_forward, &QToolButton::clicked, m_state, [this] { m_state->_handlePageDown(); });

    // Neither this indicator nor the dial-pad button belongs to a layout; placeFloatingButton
    // positions both.
    m_busy = new ui::BusyIndicator(40, this);
    m_busy->setObjectName(QStringLiteral("cdrBusy"));
    m_busy->hide();

    m_dialpad = roundButton(QStringLiteral(":/assets/icons/dialpad.svg"), 56, this);
    m_dialpad->setObjectName(QStringLiteral("dialpad"));
    connect(m_dialpad, &QToolButton::clicked, m_state, [this] {
        // Detached, because the coroutine stays suspended for as long as the dial pad is open.
        async::detached(m_state->_handleDisplayDialpad(), QStringLiteral("pbx_cdr_page: dialpad"));
    });

    // Has to come last: initState can emit changed at once, when it loads the All tab, and render
    // uses the widgets created above. The direct render afterwards covers the tabs that stay
    // silent until their load ends.
    connect(m_state, &PBXCDRPageState::changed, this, &PBXCDRPage::render);
    m_state->initState();
    render();
}

// The state is a child object and is deleted only after this body. Disposing of it first ends its
// bus subscription and keeps finishLoad from signalling a page that is being torn down.
PBXCDRPage::~PBXCDRPage() { m_state->dispose(); }

QList<QWidget *> PBXCDRPage::visibleRows() const
{
    QList<QWidget *> out;
    // isHidden() reports the card's own flag, so the result is right even while the page itself is
    // not on screen; isVisible() would then be false for all cards.
    for (CdrRowCard *row : m_rows)
        if (!row->isHidden())
            out.append(row);
    return out;
}

void PBXCDRPage::render()
{
    for (int i = 0; i < m_tabs.size(); ++i)
        m_underlines.at(i)->setVisible(i == m_state->tabIndex);

    const QList<PBXCDRPageState::Row> rows = m_state->rows();
    while (m_rows.size() < rows.size()) {
        auto *card = new CdrRowCard(m_state, m_rowsLayout->parentWidget());
        // The card supplies its index at the time of the tap, because the same card stands for
        // other records after a reload.
        card->onTap = [this](int index) { m_state->tapRow(index); };
        m_rowsLayout->addWidget(card);
        m_rows.append(card);
    }
    // Cards are reused by position. After 50 records and then 20, cards 0 to 19 are refilled and
    // 20 to 49 hidden, ready for a longer list.
    for (int i = 0; i < m_rows.size(); ++i) {
        CdrRowCard *card = m_rows.at(i);
        if (i < rows.size()) {
            card->setRow(rows.at(i), i);
            card->show();
        } else {
            card->hide();
        }
    }
    m_pagingRow->setVisible(m_state->showPaging());
    m_back->setVisible(m_state->showBackButton());
    m_forward->setVisible(m_state->showForwardButton());
    m_busy->setVisible(m_state->loading);
    placeFloatingButton();
}

void PBXCDRPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloatingButton();
}

// Needed after each resize, since no layout moves these two. The dial-pad button sits 24 pixels
// from the right and bottom edges: on a page 430 wide its x is 430 - 56 - 24 = 350. Raising keeps
// both above the scroll area, the busy indicator topmost.
void PBXCDRPage::placeFloatingButton()
{
    m_dialpad->move(width() - m_dialpad->width() - 24, height() - m_dialpad->height() - 24);
    m_dialpad->raise();
    m_busy->move((width() - m_busy->width()) / 2, (height() - m_busy->height()) / 2);
    m_busy->raise();
}
