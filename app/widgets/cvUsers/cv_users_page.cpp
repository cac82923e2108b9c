/*
 * Draws a PBX node's users as cards under a floating pair of buttons, and leaves loading and
 * navigation to CvUsersPageState. Each changed signal from the state runs render, which rebuilds
 * the cards only when the state's rows differ from the last drawn ones. Clicks go the other way:
 * they start one of the state's coroutines detached, and a result shows through a later changed.
 * The floating group and the busy indicator are in no layout, so keepGroupInside places them after
 * a render, a resize or a move of the group.
 */
#include "widgets/cvUsers/cv_users_page.h"

#include "core/async.h"
#include "models/myContact/cv_user_model.h"
#include "ui/avatar.h"
#include "ui/busy_indicator.h"
#include "ui/draggable_group.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/cvUsers/users_widgets.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kAvatarRadius = 24;
constexpr int kTitleSize = 25;
constexpr int kButtonMargin = 10;

// The corner radius of 28 is half the fixed size of 56, which makes the button round, so the two
// must change together.
QToolButton *floatingButton(const char *name, const QString &tip, const QString &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    button->setFixedSize(56, 56);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(ui::svgIcon(icon, 26, theme::scheme().onPrimaryContainer));
    button->setIconSize(QSize(26, 26));
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 28px; margin: 0; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(theme::scheme().primaryContainer.name(), theme::scheme().primaryContainer.darker(108).name()));
    return button;
}

// One user: picture, title, extension numbers and the information button.
QWidget *userRow(const CvUsersPageState &state, const CvUsersPageState::Row &row, QWidget *parent, QToolButton **info)
{
    QFrame *card = users::card(parent, "userRow");
    auto *line = new QHBoxLayout(card);
    line->setContentsMargins(12, 10, 6, 10);
    line->setSpacing(14);
    auto *avatar = new ui::Avatar(kAvatarRadius, card);
    avatar->setObjectName(QStringLiteral("userAvatar"));
    avatar->setBackground(QColor(0xBD, 0xBD, 0xBD));
    line->addWidget(avatar, 0, Qt::AlignVCenter);
    // The lambda captures nothing and takes its values as parameters, which the coroutine keeps in
    // its own frame; captures would be gone once userRow returns. The QPointer is needed because
    // render can delete the card while the lookup still waits. When no picture is found the grey
    // background stays.
    auto probe = [](QPointer<ui::Avatar> target, QCoro::Task<std::optional<QString>> lookup) -> QCoro::Task<void> {
        const std::optional<QString> found = co_await std::move(lookup);
        if (target && found)
            target->setImageUrl(QUrl(*found));
    };
    async::detached(probe(QPointer<ui::Avatar>(avatar), state.picture(row.avatarUrl)), QStringLiteral("users page: picture"));

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ui::Label(row.title, card);
    title->setObjectName(QStringLiteral("userTitle"));
    QFont big = title->font();
    big.setPixelSize(kTitleSize);
    title->setFont(big);
    texts->addWidget(title);
    if (!row.subtitle.isEmpty()) {
        auto *subtitle = new ui::Label(row.subtitle, card);
        subtitle->setObjectName(QStringLiteral("userSubtitle"));
        theme::setTextStyle(subtitle, theme::TextStyle::BodyMedium);
        subtitle->setStyleSheet(QStringLiteral("color: %1;").arg(theme::scheme().onSurfaceVariant.name()));
        texts->addWidget(subtitle);
    }
    line->addLayout(texts, 1);

    auto *button = new QToolButton(card);
    button->setObjectName(QStringLiteral("userInfo"));
    button->setToolTip(QStringLiteral("Details"));
    button->setAutoRaise(true);
    button->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/info.svg"), 24, theme::scheme().primary));
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(40, 40);
    line->addWidget(button, 0, Qt::AlignVCenter);
    *info = button;
    return card;
}

} // namespace

// The order matters: initState can emit changed before it returns, and render uses the column, the
// busy indicator and the floating group, so they are built before the signal is connected. The
// closing render covers a page that was handed no node, where initState has only started a wait.
CvUsersPage::CvUsersPage(const HomePageContext &context, QWidget *parent)
    : QWidget(parent), m_state(new CvUsersPageState(context, this))
{
    setObjectName(QStringLiteral("CvUsersPage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ui::PageScaffold(QString(), buildList(), this);
    outer->addWidget(m_scaffold);

    m_busy = new ui::BusyIndicator(36, this);
    m_busy->setObjectName(QStringLiteral("usersBusy"));
    m_busy->hide();
    buildFloatingGroup();

    connect(m_state, &CvUsersPageState::changed, this, &CvUsersPage::render);
    m_state->initState();
    render();
}

QWidget *CvUsersPage::buildList()
{
    auto *area = new QWidget;
    auto *sides = new QHBoxLayout(area);
    sides->setContentsMargins(0, 0, 0, 0);
    sides->setSpacing(0);
    m_scroll = new QScrollArea(area);
    m_scroll->setObjectName(QStringLiteral("usersList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("usersColumn"));
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(12, 12, 12, 12);
    m_columnLayout->setSpacing(8);
    m_columnLayout->addStretch();
    m_scroll->setWidget(m_column);
    sides->addWidget(m_scroll);
    sides->addStretch(1);
    return area;
}

void CvUsersPage::buildFloatingGroup()
{
    m_group = new ui::DraggableGroup(this);
    m_group->setObjectName(QStringLiteral("floatingGroup"));
    m_group->setContentsMargins(kButtonMargin, kButtonMargin, kButtonMargin, kButtonMargin);
    m_search = floatingButton("searchButton", QStringLiteral("Search extensions"), QStringLiteral(":/assets/icons/search.svg"), m_group);
    m_add = floatingButton("addButton", QStringLiteral("Add a user"), QStringLiteral(":/assets/icons/add.svg"), m_group);
    m_group->addButton(m_search);
    m_group->addButton(m_add);
    // isDragging tells a drag by the user from a move made by keepGroupInside; if the latter set
    // m_groupPlaced, the group would stop following the corner when the page is resized.
    connect(m_group, &ui::DraggableGroup::moved, this, [this] {
        // Once the user has dragged the group it stays where they put it.
        if (m_group->isDragging())
            m_groupPlaced = true;
        keepGroupInside();
    });
    connect(m_search, &QToolButton::clicked, m_state, [this] {
        async::detached(m_state->openSearch(), QStringLiteral("users page: search"));
    });
    connect(m_add, &QToolButton::clicked, m_state, [this] {
        async::detached(m_state->openAdd(), QStringLiteral("users page: add"));
    });
}

// The QWidget base deletes the state along with the other children only after this body; disposing
// first keeps the state from emitting changed into a half destroyed page.
CvUsersPage::~CvUsersPage() { m_state->dispose(); }

void CvUsersPage::render()
{
    m_busy->setVisible(m_state->loading());
    const QList<CvUsersPageState::Row> rows = m_state->rows();
    // A redraw with the same users keeps the cards (and their pictures).
    if (rows != m_drawn) {
        // Rows compare the user by pointer and the texts by value, so a reload that brings new
        // user objects rebuilds the cards even when the texts are equal.
        m_drawn = rows;
        qDeleteAll(m_rows);
        m_rows.clear();
        int at = 0;
        for (const CvUsersPageState::Row &row : rows) {
            QToolButton *info = nullptr;
            QWidget *card = userRow(*m_state, row, m_column, &info);
            // The click handler keeps its own share of the user, who stays alive if a load clears
            // the list before the click.
            const std::shared_ptr<CvUserModel> user = row.user;
            connect(info, &QToolButton::clicked, m_state, [this, user] {
                async::detached(m_state->openDetail(user), QStringLiteral("users page: detail"));
            });
            // Cards go in front of the stretch, which holds them at the top: with three users they
            // take 0 to 2 and the stretch ends at 3.
            m_columnLayout->insertWidget(at++, card);
            m_rows.append(card);
        }
    }
    keepGroupInside();
}

void CvUsersPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // In the hub the page has no way back; pushed over another screen it has.
    m_scaffold->backButton()->setVisible(ui::Route::containing(this) != nullptr);
}

void CvUsersPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A page 1000 wide gives a list of 430, one 300 wide a list of 300.
    m_scroll->setFixedWidth(qMin(width(), CvUsersPageState::kListWidth));
    keepGroupInside();
}

void CvUsersPage::keepGroupInside()
{
    m_busy->move((width() - m_busy->width()) / 2, 80);
    m_busy->raise();
    if (!m_groupPlaced) {
        m_group->adjustSize();
        // Until it is dragged, the group keeps to the bottom right corner: one of 76 by 142 in a
        // page of 800 by 600 goes to x 714, y 408.
        m_group->move(width() - m_group->width() - 10, height() - m_group->height() - kFloatingBottom);
    }
    // The area is at least as high as the group: a page 150 high leaves 100, which qMax raises to
    // 142 for a group of that height.
    const QRect area(0, 0, width(), qMax(m_group->height(), height() - kFloatingBottom));
    const QPoint at = ui::DraggableGroup::clampInto(m_group->pos(), m_group->size(), area);
    if (at != m_group->pos())
        m_group->move(at);
    m_group->raise();
}
