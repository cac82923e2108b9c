#include "widgets/chat/chat_page.h"

#include "widgets/chat/chat_message_list.h"
#include "widgets/chat/chat_node.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "ui/avatar.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/user_avatar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kAvatarRadius = 20;

} // namespace

CvChatPage::CvChatPage(CvInboxModel row, CvContactModel contact, HomePageContext context, QWidget *parent)
    : QWidget(parent), m_state(new CvChatPageState(std::move(row), std::move(contact), std::move(context), this))
{
    setObjectName(QStringLiteral("CvChatPage"));
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Header: back arrow on the left, the peer's name and avatar at the right end.
    auto *header = new QFrame(this);
    header->setProperty("surface", QStringLiteral("appBar"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 6, 12, 6);
    headerRow->setSpacing(10);
    m_back = new QToolButton(header);
    m_back->setObjectName(QStringLiteral("chatBack"));
    m_back->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/arrow_back_ios.svg"), 22, theme::scheme().onSurface));
    m_back->setIconSize(QSize(22, 22));
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(m_back);
    headerRow->addStretch();
    m_name = new ui::Label(header);
    m_name->setObjectName(QStringLiteral("chatPeerName"));
    // The name is the node's (or the peer's own) text: never rich text.
    m_name->setTextFormat(Qt::PlainText);
    QFont nameFont = m_name->font();
    nameFont.setPixelSize(18);
    m_name->setFont(nameFont);
    m_name->setText(m_state->_contact.name);
    headerRow->addWidget(m_name);
    m_avatar = new ui::Avatar(kAvatarRadius, header);
    m_avatar->setBackground(QColor(0xBD, 0xBD, 0xBD));
    headerRow->addWidget(m_avatar);
    outer->addWidget(header);
    connect(m_back, &QToolButton::clicked, this, &CvChatPage::goBack);
    chat::showWhenFound(m_avatar, m_state->picture(users::avatarAddress(m_state->_contact.to)),
                        QStringLiteral("chat page: avatar probe"));

    m_list = new ChatMessageList(m_state, this);
    outer->addWidget(m_list, 1);

    auto *divider = new QFrame(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(theme::scheme().outlineVariant.name()));
    outer->addWidget(divider);

    auto *composer = new QFrame(this);
    composer->setProperty("surface", QStringLiteral("card"));
    auto *composerRow = new QHBoxLayout(composer);
    composerRow->setContentsMargins(12, 6, 8, 6);
    m_field = new QLineEdit(composer);
    m_field->setObjectName(QStringLiteral("messageField"));
    m_field->setPlaceholderText(QStringLiteral("Send a message"));
    m_field->setFrame(false);
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(16);
    m_field->setFont(fieldFont);
    composerRow->addWidget(m_field, 1);
    m_send = new QToolButton(composer);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/send.svg"), 24, theme::scheme().secondary));
    m_send->setIconSize(QSize(24, 24));
    m_send->setAutoRaise(true);
    m_send->setCursor(Qt::PointingHandCursor);
    composerRow->addWidget(m_send);
    outer->addWidget(composer);

    // The keyboard is in the conversation from the start: typing writes the message, Escape goes back.
    ui::focusWhenShown(m_field);
    setFocusPolicy(Qt::ClickFocus);
    m_state->field.bind(m_field);
    m_send->setEnabled(m_state->composing);
    connect(m_state, &CvChatPageState::changed, this, [this] { m_send->setEnabled(m_state->composing); });
    connect(m_send, &QToolButton::clicked, this, &CvChatPage::submit);
    connect(m_field, &QLineEdit::returnPressed, this, &CvChatPage::submit);

    m_state->initState();
}

CvChatPage::~CvChatPage() { m_state->dispose(); }

void CvChatPage::goBack()
{
    // Opened over the hub (from compose), the inbox is right below: closing the page goes back to it; the
    // hub's own page 13 asks the hub for the inbox instead.
    if (ui::Navigator::popFrom(this))
        return;
    m_state->backToInbox();
}

void CvChatPage::keyPressEvent(QKeyEvent *event)
{
    // Over the hub Escape is the navigator's; as the hub's own page it does what the back arrow does.
    if (event->key() == Qt::Key_Escape && !ui::Route::containing(this)) {
        event->accept();
        goBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CvChatPage::submit()
{
    if (!m_state->composing)
        return;
    m_state->_handleSubmitted(m_field->text());
    // Off the field, but still in the page, where Escape is heard.
    m_field->clearFocus();
    setFocus(Qt::OtherFocusReason);
}
