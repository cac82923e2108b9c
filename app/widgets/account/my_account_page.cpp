/*
 * Draws two pages over state objects that hold the logic: each constructor builds the fixed frame,
 * connects the state's changed signal to render(), and render() copies the state into the widgets.
 * Presses go the other way, as coroutines started with async::detached. The account view swaps its
 * whole body when the kind of content changes, while the removal page is built once and only
 * toggles its button and busy mark. The removal page reports its outcome to the page below through
 * the navigator, as the text "logout".
 */
#include "widgets/account/my_account_page.h"

#include "core/async.h"
#include "ui/busy_indicator.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/account/account_parts.h"
#include "widgets/account/account_requests.h"
#include "widgets/account/my_account_edit_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QColor kDanger(0xD3, 0x2F, 0x2F);
const QColor kWallpaperBlue(0x21, 0x96, 0xF3);

// A row with an icon and a text button, as the view's Edit and Delete Account.
QWidget *iconButtonRow(const QString &icon, const QColor &iconColor, const QString &text, const char *name,
                       QWidget *parent, QPushButton **button)
{
    // The row is the return value, so the button comes back through *button for the caller to
    // connect; both are owned by way of parent.
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 0, 8, 0);
    line->setSpacing(8);
    auto *mark = new ui::Label(row);
    mark->setPixmap(ui::svgPixmap(icon, 24, iconColor));
    line->addWidget(mark);
    *button = ui::makeButton(ui::ButtonVariant::Text, text, row);
    (*button)->setObjectName(QString::fromLatin1(name));
    line->addWidget(*button);
    // The stretch takes the spare width, so the icon and the button stay together at the left.
    line->addStretch(1);
    return row;
}

} // namespace

// The session is taken from the context once, here; the state is a child of the page and goes with
// it.
MyAccountPage::MyAccountPage(const HomePageContext &context, QWidget *parent)
    : QWidget(parent), m_state(new MyAccountPageState(context.live.sessionNow(), this))
{
    setObjectName(QStringLiteral("MyAccountPage"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new account::TitleBar(m_state->title(), this);
    m_title = bar->titleLabel();
    outer->addWidget(bar);
    m_bodyLayout = new QVBoxLayout;
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    // Stretch 1 gives the body all the height the title bar leaves.
    outer->addLayout(m_bodyLayout, 1);

    m_state->setContext(this);
    // The factories are members of the state they capture, so the raw pointer is good whenever the
    // state calls them. They ask for the session at the moment a page is opened.
    m_state->makeEditPage = [state = m_state] { return new MyAccountEditPage(state->session()); };
    m_state->makeRemovalPage = [state = m_state] { return new VerifyAccountRemovalPage(state->session()); };
    // Connected before initState(), so that a change signalled while loading starts already
    // redraws. The direct render() in between gives the page its first content without waiting for
    // a signal.
    connect(m_state, &MyAccountPageState::changed, this, &MyAccountPage::render);
    render();
    m_state->initState();
}

// Reduces the loading flag, the error and the presence of sections to one LoadShown value and
// replaces the body when that value differs from m_shown. The title is refreshed on each call,
// even when the body stays.
void MyAccountPage::render()
{
    m_title->setText(m_state->title());
    const std::optional<AccountSections> sections = m_state->sections();
    const account::LoadShown next = account::loadShown(m_state->loading, m_state->error, sections.has_value());
    // The loaded account does not change while the view lives: a redraw of the same state keeps what is shown.
    if (next == m_shown && m_body)
        return;
    m_shown = next;
    // deleteLater() keeps the old body alive until control is back in the event loop, so a
    // render() set off from inside that body does not destroy a widget still in use.
    if (m_body)
        m_body->deleteLater();
    // Reading *sections relies on loadShown() answering Loaded only when its last argument is
    // true. The new body may be null: the area then stays empty, and the next render() builds
    // again even for the same value, because the early return also needs a body.
    m_body = next == account::LoadShown::Loaded ? buildLoaded(*sections) : account::loadBody(next, "accountBusy", this);
    if (m_body)
        m_bodyLayout->addWidget(m_body);
}

// Fills one scrolling column from top to bottom and returns its scroll area, which render() puts
// into the body layout. The argument refers to a local of render(), so nothing built here may keep
// a reference to it; the click handlers capture only the page.
QWidget *MyAccountPage::buildLoaded(const AccountSections &s)
{
    account::ScrollColumn page = account::makeScrollColumn(20, this);
    QVBoxLayout *column = page.layout;
    auto *pictures = new account::PictureBlock(s.wallpaper, s.avatar, kWallpaperBlue, page.column);
    column->addWidget(pictures, 0, Qt::AlignHCenter);
    column->addSpacing(account::kGap);

    column->addWidget(account::personalCard(s.fullName, s.sexAndBirth, s.address, s.address2, page.column));
    column->addSpacing(account::kGap);

    // The gap after the company card belongs to this block, so other accounts go from the personal
    // card to the contact card with a single gap.
    if (s.business) {
        auto *company = new account::SectionCard(QStringLiteral("COMPANY/BUSINESS INFO"), page.column);
        company->setObjectName(QStringLiteral("companyCard"));
        for (const AccountInfoRow &row : s.company)
            company->addTile(row.value, row.label);
        column->addWidget(company);
        column->addSpacing(10);
    }

    auto *contact = new account::SectionCard(QStringLiteral("CONTACT INFO"), page.column);
    contact->setObjectName(QStringLiteral("contactCard"));
    for (const AccountInfoRow &row : s.contact)
        contact->addTile(row.value, row.label);
    column->addWidget(contact);

    QPushButton *edit = nullptr;
    QPushButton *remove = nullptr;
    column->addSpacing(account::kGap);
    column->addWidget(iconButtonRow(QStringLiteral(":/assets/icons/edit.svg"), theme::scheme().primary, QStringLiteral("Edit"),
                                    "editButton", page.column, &edit));
    column->addSpacing(account::kGap);
    column->addWidget(iconButtonRow(QStringLiteral(":/assets/icons/delete.svg"), kDanger, QStringLiteral("Delete Account"),
                                    "deleteButton", page.column, &remove));
    // The helper gives both buttons the same text style, so the delete button gets the colour of
    // its icon here, written as "#d32f2f".
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(kDanger.name()));
    // Keeps the content at the top when the window is taller than the column.
    column->addStretch(1);
    // The handler returns once the coroutine is started; openEdit() itself goes on waiting until
    // the edit page closes.
    connect(edit, &QPushButton::clicked, this, [this] { async::detached(m_state->openEdit(), QStringLiteral("my_account_page: Edit")); });
    connect(remove, &QPushButton::clicked, this, [this] {
        async::detached(m_state->_handleRemoveAccount(), QStringLiteral("my_account_page: Delete Account"));
    });
    return page.scroll;
}

VerifyAccountRemovalPage::VerifyAccountRemovalPage(std::shared_ptr<SessionModel> session, QWidget *parent)
    : QWidget(parent), m_state(new VerifyAccountRemovalPageState(std::move(session), this))
{
    setObjectName(QStringLiteral("VerifyAccountRemovalPage"));
    // The column is made without a parent; its scroll area is handed to the PageScaffold further
    // down, after it has been filled.
    account::ScrollColumn page = account::makeScrollColumn(20);
    auto *card = new QFrame(page.column);
    card->setObjectName(QStringLiteral("removalCard"));
    card->setProperty("surface", QStringLiteral("card"));
    auto *lines = new QVBoxLayout(card);
    lines->setContentsMargins(20, 20, 20, 20);
    lines->setSpacing(12);
    auto *icon = new ui::Label(card);
    icon->setPixmap(ui::svgPixmap(QStringLiteral(":/assets/icons/warning.svg"), 40, kDanger));
    lines->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new ui::Label(QStringLiteral("Now just a minute."), card);
    title->setObjectName(QStringLiteral("removalTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold;"));
    lines->addWidget(title);
    auto *text = new ui::Label(QStringLiteral("Are you sure you want to delete your whole account? You'll lose everything. If you're ready "
                                              "and sure, confirm by tapping the button below. Thanks for using Corvane."),
                               card);
    text->setObjectName(QStringLiteral("removalText"));
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("font-size: 18px;"));
    lines->addWidget(text);
    page.layout->addWidget(card);
    page.layout->addSpacing(account::kGap);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(12);
    m_delete = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Delete everything"), page.column);
    m_delete->setObjectName(QStringLiteral("deleteEverything"));
    // The disabled colours must be named here: the plain QPushButton rule covers the disabled
    // state too, and the button would stay red while a request runs.
    m_delete->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }"
                                           "QPushButton:disabled { background: #BDBDBD; color: #757575; }")
                                .arg(kDanger.name()));
    actions->addWidget(m_delete);
    auto *busy = new ui::BusyIndicator(24, page.column);
    busy->setObjectName(QStringLiteral("removalBusy"));
    m_busy = busy;
    actions->addWidget(busy);
    actions->addStretch(1);
    page.layout->addLayout(actions);
    page.layout->addStretch(1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::PageScaffold(QStringLiteral("Remove Account"), page.scroll, this));

    // A second press needs no guard here, since deleteEverything() returns at once while busy is
    // set.
    connect(m_delete, &QPushButton::clicked, this, [this] {
        async::detached(m_state->deleteEverything(), QStringLiteral("verify_account_removal: Delete everything"));
    });
    connect(m_state, &VerifyAccountRemovalPageState::changed, this, &VerifyAccountRemovalPage::render);
    // The text becomes the result of the push that _handleRemoveAccount() awaits, which compares
    // it with "logout". The sign-out has already been posted on the main bus when removed() is
    // emitted.
    connect(m_state, &VerifyAccountRemovalPageState::removed, this,
            [this] { ui::Navigator::popFrom(this, QVariant(QStringLiteral("logout"))); });
    // Sets the starting look: the button enabled and the busy mark hidden.
    render();
}

// One flag drives both widgets, so the button is off exactly while the mark shows. After a
// successful removal the state leaves busy set, and the button stays off until the page has
// closed.
void VerifyAccountRemovalPage::render()
{
    m_delete->setEnabled(!m_state->busy);
    m_busy->setVisible(m_state->busy);
}
