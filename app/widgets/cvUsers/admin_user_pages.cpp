/*
 * Builds the add form and the edit form from one shared constructor and ties their widgets to an
 * AdminUserFormState, which holds the values and sends the request. Typed text reaches the state
 * through the controller bound to each field; the check box, busy indicator and message tile are
 * brought in step by render() after changed(). Submit starts the state's coroutine without waiting
 * for it, and closeRequested later pops the page with the value it carries, if there is one. The
 * build methods have to run before connectState() and render(), because those two use the widget
 * pointers the builders fill in.
 */
#include "widgets/cvUsers/admin_user_pages.h"

#include "core/async.h"
#include "ui/busy_indicator.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/cvUsers/users_widgets.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kSpace = 20;
const QColor kBlue(0x21, 0x96, 0xF3);
const QColor kRed(0xF4, 0x43, 0x36);

// The name is the base name of an SVG in the resources: "email" loads :/assets/icons/email.svg,
// tinted with the theme's variant surface colour at size 20.
QIcon fieldIcon(const char *name)
{
    return ui::svgIcon(QStringLiteral(":/assets/icons/%1.svg").arg(QString::fromLatin1(name)), 20, theme::scheme().onSurfaceVariant);
}

// An outlined one-line field bound to controller, with an icon at its end (null action when it does nothing).
QLineEdit *lineField(const char *name, const QString &hint, ui::TextController &controller, const char *icon, QWidget *parent,
                     QAction **action = nullptr)
{
    auto *field = new ui::TextField(hint, parent);
    field->setObjectName(QString::fromLatin1(name));
    controller.bind(field);
    // Without an icon no action is made and *action keeps what the caller put there, so a caller
    // that asks for the action must also pass an icon, as the role field does.
    if (icon) {
        QAction *end = field->addAction(fieldIcon(icon), QLineEdit::TrailingPosition);
        if (action)
            *action = end;
    }
    return field;
}

} // namespace

// The state is made as a child of the page, so the page owns it and the raw m_state pointer stays
// valid for as long as the page's own code can run.
AdminUserFormPage::AdminUserFormPage(AdminUserFormState::Mode mode, std::shared_ptr<SipJoinModel> node,
                                     std::shared_ptr<CvUserModel> user, QWidget *parent)
    : QWidget(parent), m_state(new AdminUserFormState(mode, std::move(node), std::move(user), this))
{
    const bool add = mode == AdminUserFormState::Mode::Add;
    setObjectName(add ? QStringLiteral("AdminAddUserPage") : QStringLiteral("AdminEditUserPage"));

    users::CentredColumn page = users::centredColumn("formCanvas", kSpace, add ? kAddWidth : kEditWidth);
    page.layout->addSpacing(40);
    // Both lists hold the inputs in the order they are read on screen. They are kept because the
    // tab order and the form keys below need that order, which is not the order of creation in the
    // edit form.
    const QList<QWidget *> reading = buildUserRows(page.layout, page.host);
    const QList<QWidget *> email = buildEmailRows(page.layout, page.host);
    page.layout->addWidget(buildButtons(page.host));
    page.layout->addSpacing(kSpace);
    if (add)
        page.layout->addWidget(buildMessageTile(page.host));
    page.layout->addStretch();

    // Qt's default tab order follows creation, and the edit form creates the extension field
    // before the names. Linking neighbours corrects that: role to first name, first name to last
    // name, last name to extensions, and then the check box after the last one.
    for (int i = 1; i < reading.size(); ++i)
        setTabOrder(reading[i - 1], reading[i]);
    setTabOrder(reading.last(), m_sendEmail);
    // This needs m_submit, which is null until buildButtons() has run, so it has to stay below the
    // builders.
    ui::FormKeys::install(this, reading + email, m_submit);
    connectState();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::PageScaffold(add ? QStringLiteral("Add User/Extension") : QStringLiteral("Edit User/Extension"),
                                          page.scroll, this));
    _loadRoles();
    // The first call copies the state's starting values into the widgets; later calls come from
    // changed().
    render();
}

// Adds the user's rows to column and returns their inputs in reading order. The add form has an
// e-mail field and a one-line extension field; the edit form leaves the e-mail out and takes the
// extensions in a multi-line field. Both branches return at least four inputs, and the
// constructor's reading.last() depends on the list not being empty.
QList<QWidget *> AdminUserFormPage::buildUserRows(QVBoxLayout *column, QWidget *host)
{
    const bool add = m_state->mode() == AdminUserFormState::Mode::Add;
    // Each row brings its own gap of kSpace below it, so the last row already stands clear of the
    // check box that follows.
    auto addItem = [column](QWidget *item) {
        column->addWidget(item);
        column->addSpacing(kSpace);
    };

    QLineEdit *email = nullptr;
    if (add) {
        email = lineField("emailField", QStringLiteral("Enter email addres."), m_state->email, "email", host);
        addItem(users::labelledField(QStringLiteral("Email address"), email, host));
    }

    QAction *roleAction = nullptr;
    // The "group" icon makes lineField() fill roleAction, which is why the lines below use it
    // without a null check.
    m_roleField = lineField("roleField", QStringLiteral("Enter Role/Group."), m_state->role, "group", host, &roleAction);
    roleAction->setObjectName(QStringLiteral("roleMenuButton"));
    roleAction->setToolTip(QStringLiteral("Roles"));
    connect(roleAction, &QAction::triggered, this, &AdminUserFormPage::_showPopupRoles);
    QWidget *roleBox = users::labelledField(QStringLiteral("Role/Group"), m_roleField, host);

    QWidget *extenField = nullptr;
    if (add) {
        extenField = lineField("extenField", QStringLiteral("(Optional) Extension#."), m_state->exten, "numbers", host);
    } else {
        auto *exten = new users::MultiLineField(m_state->exten, 5, host);
        exten->setObjectName(QStringLiteral("extenField"));
        exten->setPlaceholderText(QStringLiteral("(Optional) Extension#."));
        extenField = exten;
    }
    QWidget *extenBox = users::labelledField(QStringLiteral("Extension"), extenField, host);

    auto *names = new QWidget(host);
    auto *namesRow = new QHBoxLayout(names);
    namesRow->setContentsMargins(0, 0, 0, 0);
    namesRow->setSpacing(kSpace);
    QLineEdit *first = lineField("firstnameField", QStringLiteral("Enter Firstname."), m_state->firstname, nullptr, names);
    QLineEdit *last = lineField("lastnameField", QStringLiteral("Enter Lastname."), m_state->lastname, "abc", names);
    // Equal stretch factors let the two name boxes share the width that is left after the 20 pixel
    // gap.
    namesRow->addWidget(users::labelledField(QStringLiteral("Firstname"), first, names), 1);
    namesRow->addWidget(users::labelledField(QStringLiteral("Lastname"), last, names), 1);

    // The fields as they read, top to bottom and left to right (the edit form shows the extensions below
    // the names, though it makes them first).
    addItem(roleBox);
    if (add) {
        addItem(extenBox);
        addItem(names);
        return {email, m_roleField, extenField, first, last};
    }
    addItem(names);
    addItem(extenBox);
    return {m_roleField, first, last, extenField};
}

QList<QWidget *> AdminUserFormPage::buildEmailRows(QVBoxLayout *column, QWidget *host)
{
    m_sendEmail = new QCheckBox(QStringLiteral("Email user when done."), host);
    m_sendEmail->setObjectName(QStringLiteral("sendEmailBox"));
    // The starting value is set before toggled is connected, so it is not written back to the
    // state.
    m_sendEmail->setChecked(m_state->sendEmail);
    // The style sheet gets its colours from _getColor(): %1 is the idle red #f44336, %2 the blue
    // #2196f3 used for hover, pressed and focus. The checked rule adds only the tick image, so a
    // ticked box keeps the fill of its current state.
    m_sendEmail->setStyleSheet(QStringLiteral("QCheckBox { font-size: 14px; spacing: 10px; }"
                                              "QCheckBox::indicator { width: 18px; height: 18px; border-radius: 3px; background: %1; }"
                                              "QCheckBox::indicator:hover { background: %2; }"
                                              "QCheckBox::indicator:pressed { background: %2; }"
                                              "QCheckBox::indicator:focus { background: %2; }"
                                              "QCheckBox::indicator:checked { image: url(:/assets/icons/check_white.svg); }")
                                   .arg(_getColor(false, false, false).name(), _getColor(true, false, false).name()));
    connect(m_sendEmail, &QCheckBox::toggled, m_state, [this](bool on) { m_state->sendEmail = on; });
    column->addWidget(m_sendEmail);
    column->addSpacing(8);
    QLineEdit *subject = lineField("subjectField", QStringLiteral("Enter email subject."), m_state->subject, nullptr, host);
    column->addWidget(users::labelledField(QStringLiteral("Email subject"), subject, host));
    column->addSpacing(kSpace);
    auto *body = new users::MultiLineField(m_state->body, 3, host);
    body->setObjectName(QStringLiteral("bodyField"));
    body->setPlaceholderText(QStringLiteral("Enter email body."));
    column->addWidget(users::labelledField(QStringLiteral("Email body"), body, host));
    column->addSpacing(kSpace);
    return {subject, body};
}

QWidget *AdminUserFormPage::buildButtons(QWidget *host)
{
    auto *buttons = new QWidget(host);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    m_submit = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Submit"), buttons);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    buttonRow->addWidget(m_submit);
    m_submitBusy = new ui::BusyIndicator(24, buttons);
    m_submitBusy->setObjectName(QStringLiteral("submitBusy"));
    // The hidden indicator keeps its place in the row, so the refresh and close buttons do not
    // jump sideways when a request starts or ends.
    QSizePolicy keep = m_submitBusy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_submitBusy->setSizePolicy(keep);
    m_submitBusy->hide();
    buttonRow->addWidget(m_submitBusy);
    // The row's own spacing of 10 plus these 20 - 10 = 10 pixels leaves 20 between the indicator
    // and the refresh button.
    buttonRow->addSpacing(kSpace - 10);
    m_refresh = users::roundIconButton(ui::svgIcon(QStringLiteral(":/assets/icons/refresh.svg"), 20, theme::scheme().onSurface),
                                       QStringLiteral("Clear"), 40, buttons, Qt::white);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_close = users::roundIconButton(ui::icons::close(theme::scheme().onSurface, 20), QStringLiteral("Close"), 40, buttons, Qt::white);
    m_close->setObjectName(QStringLiteral("closeButton"));
    buttonRow->addWidget(m_refresh);
    buttonRow->addWidget(m_close);
    buttonRow->addStretch();
    return buttons;
}

// Called for the add form only. In the edit form m_messageTile and m_messageText stay null, so
// code that uses them has to check first, as render() does.
QWidget *AdminUserFormPage::buildMessageTile(QWidget *host)
{
    m_messageTile = users::card(host, "messageTile");
    auto *tileColumn = new QVBoxLayout(m_messageTile);
    tileColumn->setContentsMargins(16, 10, 16, 10);
    m_messageText = new ui::Label(m_messageTile);
    m_messageText->setObjectName(QStringLiteral("messageText"));
    m_messageText->setWordWrap(true);
    m_messageText->setStyleSheet(QStringLiteral("color: %1;").arg(theme::scheme().error.name()));
    tileColumn->addWidget(m_messageText);
    // Hidden until render() finds a message to show, so an untouched form has no empty tile.
    m_messageTile->hide();
    return m_messageTile;
}

void AdminUserFormPage::connectState()
{
    // submit() is a coroutine; handing it to async::detached lets the click handler return while
    // the request is still under way.
    connect(m_submit, &QPushButton::clicked, m_state, [this] {
        async::detached(m_state->submit(), QStringLiteral("user form: submit"));
    });
    connect(m_refresh, &QToolButton::clicked, m_state, &AdminUserFormState::refresh);
    // Close stays usable during a request, since render() disables only Submit. It pops the page
    // without a value.
    connect(m_close, &QToolButton::clicked, this, [this] { ui::Navigator::popFrom(this); });
    connect(m_state, &AdminUserFormState::changed, this, &AdminUserFormPage::render);
    // A missing value and a present one take different calls, so whoever pushed the page is not
    // handed an empty string when the form had nothing to return.
    connect(m_state, &AdminUserFormState::closeRequested, this, [this](std::optional<QString> value) {
        if (value)
            ui::Navigator::popFrom(this, QVariant(*value));
        else
            ui::Navigator::popFrom(this);
    });
}

// The state is still alive here, because QObject deletes children later, in the base class
// destructor. Marking it disposed first tells a running submit() that the page is on its way out.
AdminUserFormPage::~AdminUserFormPage() { m_state->dispose(); }

// The three flags are joined before the choice is made, so one of them is enough: (false, true,
// false) gives blue and only (false, false, false) gives red.
QColor AdminUserFormPage::_getColor(bool pressed, bool hovered, bool focused)
{
    return pressed || hovered || focused ? kBlue : kRed;
}

// Builds the role menu once, as a child of the page; _showPopupRoles() opens the same menu each
// time.
void AdminUserFormPage::_loadRoles()
{
    m_roleMenu = new QMenu(this);
    m_roleMenu->setObjectName(QStringLiteral("roleMenu"));
    // Each arg() call fills the lowest numbered marker still left, so the order of the calls
    // matters: the border colour goes to %1, 48 - 8 = 40 to %2, and the last call fills %3 and %4
    // together.
    m_roleMenu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; border-radius: 6px; padding: 4px 0; }"
                                             "QMenu::item { min-height: %2px; padding: 0 24px; font-size: 15px; color: %3; }"
                                             "QMenu::item:selected { background: %4; }")
                                  .arg(theme::scheme().outlineVariant.name())
                                  .arg(kRoleItemHeight - 8)
                                  .arg(theme::scheme().onSurface.name(), theme::scheme().surfaceContainerHigh.name()));
    for (const SipRoleModel &choice : AdminUserFormState::roles()) {
        QAction *entry = m_roleMenu->addAction(choice.label);
        entry->setData(choice.value);
        // The lambda keeps its own copy of choice, because the list returned by roles() is gone
        // once the loop ends while the menu entries live on.
        connect(entry, &QAction::triggered, m_state, [this, choice] { m_state->chooseRole(choice); });
    }
}

void AdminUserFormPage::_showPopupRoles()
{
    // popup() returns at once; the chosen role arrives later through the entry's triggered signal.
    m_roleMenu->popup(m_roleField->mapToGlobal(QPoint(0, 0)));
}

// Copies the state into the widgets and changes nothing else, so it can run after every changed().
void AdminUserFormPage::render()
{
    const bool busy = m_state->submitting();
    m_submit->setEnabled(!busy);
    m_submitBusy->setVisible(busy);
    // When the state has changed the flag itself, setChecked() emits toggled and the handler
    // stores the same value again. That handler emits no changed(), so no loop arises.
    if (m_sendEmail->isChecked() != m_state->sendEmail)
        m_sendEmail->setChecked(m_state->sendEmail);
    if (m_messageTile) {
        m_messageText->setText(m_state->message);
        m_messageTile->setVisible(!m_state->message.isEmpty());
    }
}

// Fixes the mode to Add and passes an empty user; everything else is the shared form.
AdminAddUserPage::AdminAddUserPage(std::shared_ptr<SipJoinModel> node, QWidget *parent)
    : AdminUserFormPage(AdminUserFormState::Mode::Add, std::move(node), {}, parent)
{
}

// Fixes the mode to Edit and hands on the user whose data is to be changed.
AdminEditUserPage::AdminEditUserPage(std::shared_ptr<SipJoinModel> node, std::shared_ptr<CvUserModel> user, QWidget *parent)
    : AdminUserFormPage(AdminUserFormState::Mode::Edit, std::move(node), std::move(user), parent)
{
}
