/*
 * Shows one extension with its picture, name and actions, and passes what the user does to the
 * ExtenDetailPageState. The state decides which controls exist and supplies their texts; the page
 * starts its coroutines detached and learns of results through two signals, changed, which runs
 * render(), and closeRequested, which pops the page. The picture goes its own way, through
 * refreshAvatar(). Since the page can be closed while a coroutine waits, the coroutines here hold
 * a QPointer and test it before they touch the page again.
 */
#include "widgets/myContact/exten_detail_page.h"

#include "core/async.h"
#include "core/console.h"
#include "globals/services.h"
#include "models/myContact/extension_model.h"
#include "ui/avatar.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <platform/file_selector.h>

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 430;
constexpr int kAvatarRadius = 50;
const QColor kDanger(0xD3, 0x2F, 0x2F);

// The scheme's colours are written into the style sheet once, so a button keeps them for its
// lifetime. With danger set the text colour is "#d32f2f".
QPushButton *cardButton(const QString &text, const char *name, QWidget *parent, bool danger)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(52);
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 16px; background: %1; border: none;"
                                         " border-radius: 12px; color: %2; font-size: 16px; }"
                                         "QPushButton:hover { background: %3; }")
                              .arg(theme::scheme().surfaceContainerLow.name(),
                                   danger ? kDanger.name() : theme::scheme().onSurface.name(),
                                   theme::scheme().surfaceContainerHigh.name()));
    return button;
}

QWidget *infoCard(const QString &title, const QString &subtitle, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("extensionCard"));
    card->setProperty("surface", QStringLiteral("card"));
    auto *lines = new QVBoxLayout(card);
    lines->setContentsMargins(16, 10, 16, 10);
    auto *t = new ui::Label(title, card);
    theme::setTextStyle(t, theme::TextStyle::TitleMedium);
    auto *s = new ui::Label(card);
    // Set before the text, so markup in the subtitle appears as typed characters.
    s->setTextFormat(Qt::PlainText);
    s->setText(subtitle);
    theme::setTextStyle(s, theme::TextStyle::BodyMedium);
    lines->addWidget(t);
    lines->addWidget(s);
    return card;
}

} // namespace

ExtenDetailPage::ExtenDetailPage(std::shared_ptr<ExtensionModel> exten, const ExtensionsContext &context, QWidget *parent)
    : QWidget(parent), m_state(new ExtenDetailPageState(std::move(exten), context, this))
{
    setObjectName(QStringLiteral("ExtenDetailPage"));
    // Read once: which controls exist is settled here, and render() changes their state but adds
    // or removes none.
    const ExtenDetailPageState::Controls controls = m_state->controls();

    auto *body = new QWidget;
    QVBoxLayout *column = ui::centredColumn(body, kMaxWidth, QMargins(16, 16, 16, 16));
    // Parent for the widgets below: the widget the column layout really belongs to, which need not
    // be body itself.
    QWidget *columnHost = column->parentWidget();
    column->setSpacing(12);

    auto *head = new QFrame(columnHost);
    head->setProperty("surface", QStringLiteral("card"));
    auto *headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(16, 16, 16, 16);
    headColumn->setSpacing(8);
    m_avatar = new ui::Avatar(kAvatarRadius, head);
    m_avatar->setBackground(QColor(0xBD, 0xBD, 0xBD));
    headColumn->addWidget(m_avatar, 0, Qt::AlignHCenter);
    if (controls.upload) {
        m_upload = ui::makeButton(ui::ButtonVariant::Tonal, QStringLiteral("Upload"), head);
        m_upload->setObjectName(QStringLiteral("uploadButton"));
        headColumn->addWidget(m_upload, 0, Qt::AlignHCenter);
        connect(m_upload, &QPushButton::clicked, this, [this] {
            async::detached(_showCvPickerMacOs(), QStringLiteral("exten_detail_page"));
        });
    }
    headColumn->addSpacing(20);
    if (controls.nameField) {
        m_nameField = new QLineEdit(m_state->shownName(), head);
        m_nameField->setObjectName(QStringLiteral("nameField"));
        m_nameField->setAlignment(Qt::AlignCenter);
        m_nameField->setStyleSheet(QStringLiteral("QLineEdit { font-size: 16px; border: 2px solid #FF9800; border-radius: 12px;"
                                                  " padding: 8px; }"));
        headColumn->addWidget(m_nameField);
        // editingFinished comes on Return and also on leaving the field, so the name needs no save
        // button.
        connect(m_nameField, &QLineEdit::editingFinished, this, [this] {
            async::detached(_onNameEdited(), QStringLiteral("exten_detail_page"));
        });
    } else {
        auto *name = new ui::Label(head);
        name->setObjectName(QStringLiteral("shownName"));
        // The name is data, so it is shown literally, as in infoCard().
        name->setTextFormat(Qt::PlainText);
        name->setText(m_state->shownName());
        name->setAlignment(Qt::AlignCenter);
        theme::setTextStyle(name, theme::TextStyle::TitleLarge);
        headColumn->addWidget(name);
    }
    column->addWidget(head);

    column->addSpacing(8);
    auto *actions = new QHBoxLayout;
    QPushButton *chat = ui::makeButton(ui::ButtonVariant::Outlined, QStringLiteral("Chat"), columnHost);
    chat->setObjectName(QStringLiteral("chatButton"));
    chat->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/chat.svg"), 20, theme::scheme().primary));
    QPushButton *call = ui::makeButton(ui::ButtonVariant::Outlined, QStringLiteral("Call"), columnHost);
    call->setObjectName(QStringLiteral("callButton"));
    call->setIcon(ui::svgIcon(QStringLiteral(":/assets/icons/call.svg"), 20, theme::scheme().primary));
    actions->addWidget(chat);
    actions->addWidget(call);
    column->addLayout(actions);
    column->addSpacing(8);

    column->addWidget(infoCard(QStringLiteral("Extension"), m_state->extension().number, columnHost));
    m_blockCard = cardButton(m_state->blockText(), "blockCard", columnHost, true);
    column->addWidget(m_blockCard);
    connect(m_blockCard, &QPushButton::clicked, this, [this] {
        async::detached(m_state->toggleBlock(), QStringLiteral("exten_detail_page"));
    });
    // The flag picks the object name only; the caption comes from the state, and both variants run
    // the same handler.
    m_deleteCard = cardButton(m_state->deleteText(), controls.deleteCard ? "deleteCard" : "removeCard", columnHost, true);
    column->addWidget(m_deleteCard);
    connect(m_deleteCard, &QPushButton::clicked, this, [this] {
        async::detached(_deleteOrRemove(), QStringLiteral("exten_detail_page"));
    });
    if (controls.publicBox) {
        m_public = new QCheckBox(QStringLiteral("Public"), columnHost);
        m_public->setObjectName(QStringLiteral("publicBox"));
        m_public->setChecked(m_state->isPublic());
        column->addWidget(m_public);
        // clicked and not toggled: render() calls setChecked(), which would emit toggled and send
        // the state's own value back to it.
        connect(m_public, &QCheckBox::clicked, this, [this](bool on) {
            async::detached(m_state->setPublic(on), QStringLiteral("exten_detail_page"));
        });
    }
    column->addStretch();

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::PageScaffold(m_state->title(), scroll, this));
    // Connected once the cards exist, because render() uses m_blockCard without a null test.
    connect(m_state, &ExtenDetailPageState::changed, this, &ExtenDetailPage::render);
    // The state merely asks to be closed; the page knows its navigator and hands the result on to
    // whoever opened it.
    connect(m_state, &ExtenDetailPageState::closeRequested, this,
            [this](const QVariant &result) { ui::Navigator::popFrom(this, result); });
    refreshAvatar();
}

void ExtenDetailPage::render()
{
    const bool busy = m_state->isBusy();
    // m_public is null when the state offers no public box, hence the test. The casts give the
    // list one common type.
    for (QWidget *control : {static_cast<QWidget *>(m_blockCard), static_cast<QWidget *>(m_deleteCard),
                             static_cast<QWidget *>(m_public)})
        if (control)
            control->setEnabled(!busy);
    m_blockCard->setText(m_state->blockText());
    // A click has already flipped the box by itself; reading the state again puts it back if the
    // value there did not change.
    if (m_public)
        m_public->setChecked(m_state->isPublic());
}

void ExtenDetailPage::refreshAvatar()
{
    // The lambda captures nothing and gets the pointer as a parameter, which is copied into the
    // coroutine's frame. The lambda object dies when refreshAvatar() returns, so a capture would
    // dangle after the first suspension.
    auto probe = [](QPointer<ExtenDetailPage> self) -> QCoro::Task<void> {
        const std::optional<QString> found = co_await self->m_state->avatarPicture();
        // Without a found picture the avatar is left as it is.
        if (self && found)
            self->m_avatar->setImageUrl(QUrl(*found));
    };
    async::detached(probe(QPointer<ExtenDetailPage>(this)), QStringLiteral("exten_detail_page"));
}

QCoro::Task<void> ExtenDetailPage::_onNameEdited()
{
    QPointer<ExtenDetailPage> self(this);
    if (!m_nameField)
        co_return;
    // Read before setText() overwrites it: for "  Ann " the field turns to "Ann" while rename()
    // still receives the text as typed. setText() does not emit editingFinished, so this does not
    // start itself again.
    const QString typed = m_nameField->text();
    // The field shows the name trimmed at once, while a rename may still be on its way.
    m_nameField->setText(typed.trimmed());
    co_await m_state->rename(typed);
}

QCoro::Task<void> ExtenDetailPage::_deleteOrRemove(bool confirmed)
{
    QPointer<ExtenDetailPage> self(this);
    // Stops a second click while an action is running, before any question is shown.
    if (m_state->isBusy())
        co_return;
    // Asked first: a delete on the node cannot be undone, and a stray tap on a red card should not do it.
    if (!confirmed) {
        // Kept in a variable because the same text is both the button's caption and the value the
        // answer is compared with.
        const QString yes = m_state->deleteAnswer();
        QStringList choices;
        choices << QStringLiteral("Cancel") << yes;
        const std::optional<QString> answer = co_await ui::showAlert(m_state->shownName(), m_state->deleteQuestion(), choices);
        // A dialog closed without a choice gives an empty optional, which is unequal to yes and so
        // counts as Cancel. The busy test is repeated because another action may have started
        // while the question was open; self is tested first, as the rest reads through it.
        if (!self || answer != yes || self->m_state->isBusy())
            co_return;
    }
    // Nothing of the page is used after this wait, so no further test of self is needed.
    co_await m_state->deleteOrRemove();
}

QCoro::Task<bool> ExtenDetailPage::_showCvPickerMacOs()
{
    QPointer<ExtenDetailPage> self(this);
    platform::FileSelector *selector = services::get<platform::FileSelector>();
    // Without a file dialog the upload ends as false, with a line in the console and no message on
    // the page.
    if (!selector) {
        consoleLog(QStringLiteral("1065: ex=no open-file dialog on this desktop"));
        co_return false;
    }
    try {
        platform::FileSelector::TypeGroup images;
        images.label = QStringLiteral("images");
        // The dialog is given PNG as its one file type.
        images.extensions = QStringList{QStringLiteral("png")};
        QList<platform::FileSelector::TypeGroup> groups;
        groups.append(images);
        const std::optional<QString> path = co_await selector->openFile(std::move(groups));
        // An empty path means no file was chosen; that ends quietly, like a page closed in the
        // meantime.
        if (!self || !path)
            co_return false;
        const bool ok = co_await m_state->uploadAvatar(*path);
        if (self && ok) {
            // The state is told first, because refreshAvatar() asks it for the picture straight
            // away.
            self->m_state->pictureReplaced();
            self->refreshAvatar();
        }
        // Returned even if the page has gone, as the upload itself has finished by then.
        co_return ok;
    } catch (const std::exception &e) {
        // Errors of the dialog and of the upload both end here, are logged and turn into false
        // below.
        consoleLog(QStringLiteral("1065: ex=%1").arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}
