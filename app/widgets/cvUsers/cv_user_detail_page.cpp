/*
 * Lays out one user's page as a column of cards and rows and keeps it in step with a
 * CvUserDetailPageState. The constructor asks the state once which controls the viewer gets, so
 * the edit button and the block and remove rows are either built or absent for the life of the
 * page. What can change later, namely the extension rows, the block text and the busy marks, is
 * redrawn by render() after changed(). Clicks start the state's coroutines without waiting for
 * them, and closeRequested pops the page with its value. The picture is looked up on its own and
 * reaches the avatar when an address is found.
 */
#include "widgets/cvUsers/cv_user_detail_page.h"

#include "core/async.h"
#include "models/user/signed_in_reads.h"
#include "models/myContact/cv_user_model.h"
#include "ui/avatar.h"
#include "ui/busy_indicator.h"
#include "ui/display_text.h"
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

constexpr int kMargin = 20;
constexpr int kSpace = 20;
constexpr int kActionsHeight = 70;

// The font comes in by value, so the caller's font stays as it was and its family and weight carry
// over to the result.
QFont sized(QFont font, int px)
{
    font.setPixelSize(px);
    return font;
}

} // namespace

CvUserDetailPage::CvUserDetailPage(std::shared_ptr<CvUserModel> user, std::shared_ptr<SipJoinModel> node,
                                   std::shared_ptr<SessionModel> session, QWidget *parent)
    : QWidget(parent), m_state(new CvUserDetailPageState(std::move(user), std::move(node), std::move(session), this))
{
    setObjectName(QStringLiteral("CvUserDetailPage"));
    const CvUserDetailPageState::Controls controls = m_state->controls();

    users::CentredColumn page = users::centredColumn("detailBody", kMargin, kMaxWidth);
    // A braced list is evaluated from left to right, so the three cards are created in the order
    // they are shown, each followed by a gap of 20.
    for (QWidget *card : {buildHead(page.host, controls.edit), buildActions(page.host), buildExtensionsCard(page.host)}) {
        page.layout->addWidget(card);
        page.layout->addSpacing(kSpace);
    }
    buildDangerRows(page.layout, page.host, controls);
    page.layout->addStretch();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::PageScaffold(QString(), page.scroll, this));

    connect(m_state, &CvUserDetailPageState::changed, this, &CvUserDetailPage::render);
    connect(m_state, &CvUserDetailPageState::closeRequested, this,
            [this](const QString &value) { ui::Navigator::popFrom(this, QVariant(value)); });

    // The lambda captures nothing and takes the page and the address as parameters on purpose. A
    // coroutine copies its parameters into its own frame, whereas captures stay in the lambda
    // object, which is gone when the constructor returns.
    auto probe = [](QPointer<CvUserDetailPage> self, QString url) -> QCoro::Task<void> {
        const std::optional<QString> found = co_await signedIn::pictureAddress(url);
        // The QPointer is null if the page was destroyed during the lookup. Without an address the
        // avatar is left as it is.
        if (self && found)
            self->m_avatar->setImageUrl(QUrl(*found));
    };
    async::detached(probe(QPointer<CvUserDetailPage>(this), m_state->avatarUrl()), QStringLiteral("user detail: picture"));
    // Makes the first extension rows, so it has to come after buildExtensionsCard() has set the
    // card and its layout.
    render();
}

// Builds the card with picture, names and, for a viewer who may edit, the button. Otherwise m_edit
// stays null and editButton() returns null.
QWidget *CvUserDetailPage::buildHead(QWidget *host, bool editable)
{
    QFrame *head = users::card(host, "headCard");
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(16, 16, 16, 16);
    headColumn->setSpacing(6);
    m_avatar = new ui::Avatar(kAvatarRadius, head);
    m_avatar->setObjectName(QStringLiteral("detailAvatar"));
    m_avatar->setBackground(QColor(0xBD, 0xBD, 0xBD));
    headColumn->addWidget(m_avatar, 0, Qt::AlignHCenter);
    // Selectable, so drawn by QLabel itself: the names go through displayText() here.
    auto *name = new ui::Label(ui::displayText(m_state->shownName()), head);
    name->setObjectName(QStringLiteral("detailName"));
    auto *username = new ui::Label(ui::displayText(m_state->user()->username), head);
    username->setObjectName(QStringLiteral("detailUsername"));
    // Both lines get the same look: size 20, grey, wrapped, and selectable with the mouse so that
    // a name can be copied.
    for (ui::Label *line : {name, username}) {
        line->setFont(sized(line->font(), 20));
        line->setStyleSheet(QStringLiteral("color: %1;").arg(users::kGrey.name()));
        line->setWordWrap(true);
        line->setTextInteractionFlags(Qt::TextSelectableByMouse);
        headColumn->addWidget(line);
    }
    if (editable) {
        m_edit = users::iconTextButton(QStringLiteral(":/assets/icons/edit.svg"), QStringLiteral("Edit"), head);
        m_edit->setObjectName(QStringLiteral("editButton"));
        headColumn->addWidget(m_edit, 0, Qt::AlignLeft);
        connect(m_edit, &QToolButton::clicked, m_state, &CvUserDetailPageState::edit);
    }
    return head;
}

QWidget *CvUserDetailPage::buildActions(QWidget *host)
{
    // Chat and Call: shown, with nothing behind them yet.
    QFrame *actions = users::card(host, "actionsCard");
    actions->setFixedHeight(kActionsHeight);
    auto *actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(8, 4, 8, 4);
    actionRow->setSpacing(10);
    actionRow->addStretch();
    QToolButton *chat = users::iconTextButton(QStringLiteral(":/assets/icons/chat.svg"), QStringLiteral("Chat"), actions);
    chat->setObjectName(QStringLiteral("chatButton"));
    QToolButton *call = users::iconTextButton(QStringLiteral(":/assets/icons/call.svg"), QStringLiteral("Call"), actions);
    call->setObjectName(QStringLiteral("callButton"));
    actionRow->addWidget(chat);
    actionRow->addWidget(call);
    actionRow->addStretch();
    return actions;
}

QWidget *CvUserDetailPage::buildExtensionsCard(QWidget *host)
{
    // Filled by render(): the extensions change when one is deleted.
    QFrame *extensions = users::card(host, "extensionsCard");
    m_extensionsCard = extensions;
    m_extensionsLayout = new QVBoxLayout(extensions);
    m_extensionsLayout->setContentsMargins(8, 6, 8, 6);
    m_extensionsLayout->setSpacing(0);
    // 12 is the sum of the card's top and bottom margins, 6 + 6, which is what remains when the
    // user has no extensions.
    extensions->setMinimumHeight(12);
    return extensions;
}

// Adds only the rows that controls allows. A row that is left out keeps its pointer null, and
// render() checks for that; an administrator looking at another user gets both rows, someone
// looking at their own entry gets neither.
void CvUserDetailPage::buildDangerRows(QVBoxLayout *column, QWidget *host, const CvUserDetailPageState::Controls &controls)
{
    if (controls.block) {
        m_block = new users::TileButton(m_state->blockText(), users::kDanger, host);
        m_block->setObjectName(QStringLiteral("blockRow"));
        column->addWidget(m_block);
        // A second click during a running block request sends nothing: send() finds the key
        // already in the running set and returns false.
        connect(m_block, &QPushButton::clicked, m_state, [this] {
            async::detached(m_state->_blockCaller(), QStringLiteral("user detail: block"));
        });
    }
    if (controls.remove) {
        column->addSpacing(8);
        m_remove = new users::TileButton(QStringLiteral("Remove this user"), users::kDanger, host);
        m_remove->setObjectName(QStringLiteral("removeRow"));
        column->addWidget(m_remove);
        connect(m_remove, &QPushButton::clicked, m_state, [this] {
            async::detached(m_state->_adminDeleteUser(), QStringLiteral("user detail: remove"));
        });
    }
}

// The state is a child and outlives this body, so it can still be told here that the page is
// closing. Coroutines that resume later then stay silent.
CvUserDetailPage::~CvUserDetailPage() { m_state->dispose(); }

// Rebuilds the extension rows from the state and refreshes the texts and busy marks of the danger
// rows. It runs once from the constructor and then after each changed().
void CvUserDetailPage::render()
{
    // Deleting a row takes its label, indicator and button along and removes it from the layout.
    // Pointers obtained from extensionRows() are therefore valid only until the next render().
    qDeleteAll(m_extensionRows);
    m_extensionRows.clear();
    for (const QString &number : m_state->extensionNumbers()) {
        auto *row = new QWidget(m_extensionsCard);
        row->setObjectName(QStringLiteral("extensionRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 4, 0, 4);
        auto *title = new ui::Label(QStringLiteral("#") + number, row);
        title->setObjectName(QStringLiteral("extensionTitle"));
        theme::setTextStyle(title, theme::TextStyle::TitleMedium);
        line->addWidget(title, 1);
        // Busy is tracked per number: while 101 is being deleted only the row of 101 shows the
        // indicator and has its button disabled, and the others stay usable.
        const bool busy = m_state->isBusy(CvUserDetailPageState::Request::DeleteExtension, number);
        if (busy) {
            auto *indicator = new ui::BusyIndicator(22, row);
            indicator->setObjectName(QStringLiteral("deleteBusy"));
            line->addWidget(indicator);
        }
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("deleteExtension"));
        remove->setToolTip(QStringLiteral("Delete"));
        remove->setAutoRaise(true);
        remove->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/delete.svg"), 24, theme::scheme().onSurfaceVariant));
        remove->setIconSize(QSize(24, 24));
        remove->setFixedSize(40, 40);
        remove->setEnabled(!busy);
        line->addWidget(remove);
        // number is copied into the lambda, since the list it refers to ends with the loop while
        // the button waits for a click.
        connect(remove, &QToolButton::clicked, m_state, [this, number] {
            async::detached(m_state->_deleteUserExtension(number), QStringLiteral("user detail: delete extension"));
        });
        m_extensionsLayout->addWidget(row);
        m_extensionRows.append(row);
    }
    // Null when the viewer looks at their own entry. The text is read again each time because it
    // depends on the record's blocked flag.
    if (m_block) {
        m_block->setText(m_state->blockText());
        m_block->setBusy(m_state->isBusy(CvUserDetailPageState::Request::Block));
    }
    if (m_remove)
        m_remove->setBusy(m_state->isBusy(CvUserDetailPageState::Request::DeleteUser));
}
