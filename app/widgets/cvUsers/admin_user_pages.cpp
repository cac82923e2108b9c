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
    if (icon) {
        QAction *end = field->addAction(fieldIcon(icon), QLineEdit::TrailingPosition);
        if (action)
            *action = end;
    }
    return field;
}

} // namespace

AdminUserFormPage::AdminUserFormPage(AdminUserFormState::Mode mode, std::shared_ptr<SipJoinModel> node,
                                     std::shared_ptr<CvUserModel> user, QWidget *parent)
    : QWidget(parent), m_state(new AdminUserFormState(mode, std::move(node), std::move(user), this))
{
    const bool add = mode == AdminUserFormState::Mode::Add;
    setObjectName(add ? QStringLiteral("AdminAddUserPage") : QStringLiteral("AdminEditUserPage"));

    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("formCanvas"));
    canvas->setAutoFillBackground(true);
    QPalette white = canvas->palette();
    white.setColor(QPalette::Window, Qt::white);
    canvas->setPalette(white);
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(kSpace, kSpace, kSpace, kSpace);
    auto *columnHost = new QWidget(canvas);
    columnHost->setMaximumWidth(add ? kAddWidth : kEditWidth);
    centre->addWidget(columnHost);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(40);

    auto addItem = [column](QWidget *item, bool spaceAfter = true) {
        column->addWidget(item);
        if (spaceAfter)
            column->addSpacing(kSpace);
    };

    QLineEdit *email = nullptr;
    if (add) {
        email = lineField("emailField", QStringLiteral("Enter email addres."), m_state->email, "email", columnHost);
        addItem(users::labelledField(QStringLiteral("Email address"), email, columnHost));
    }

    QAction *roleAction = nullptr;
    m_roleField = lineField("roleField", QStringLiteral("Enter Role/Group."), m_state->role, "group", columnHost, &roleAction);
    roleAction->setObjectName(QStringLiteral("roleMenuButton"));
    roleAction->setToolTip(QStringLiteral("Roles"));
    connect(roleAction, &QAction::triggered, this, &AdminUserFormPage::_showPopupRoles);
    QWidget *roleBox = users::labelledField(QStringLiteral("Role/Group"), m_roleField, columnHost);

    QWidget *extenBox = nullptr;
    QWidget *extenField = nullptr;
    if (add) {
        QLineEdit *exten = lineField("extenField", QStringLiteral("(Optional) Extension#."), m_state->exten, "numbers", columnHost);
        extenBox = users::labelledField(QStringLiteral("Extension"), exten, columnHost);
        extenField = exten;
    } else {
        auto *exten = new users::MultiLineField(m_state->exten, 5, columnHost);
        exten->setObjectName(QStringLiteral("extenField"));
        exten->setPlaceholderText(QStringLiteral("(Optional) Extension#."));
        extenBox = users::labelledField(QStringLiteral("Extension"), exten, columnHost);
        extenField = exten;
    }

    auto *names = new QWidget(columnHost);
    auto *namesRow = new QHBoxLayout(names);
    namesRow->setContentsMargins(0, 0, 0, 0);
    namesRow->setSpacing(kSpace);
    QLineEdit *first = lineField("firstnameField", QStringLiteral("Enter Firstname."), m_state->firstname, nullptr, names);
    QLineEdit *last = lineField("lastnameField", QStringLiteral("Enter Lastname."), m_state->lastname, "abc", names);
    namesRow->addWidget(users::labelledField(QStringLiteral("Firstname"), first, names), 1);
    namesRow->addWidget(users::labelledField(QStringLiteral("Lastname"), last, names), 1);

    if (add) {
        addItem(roleBox);
        addItem(extenBox);
        addItem(names);
    } else {
        addItem(roleBox);
        addItem(names);
        addItem(extenBox);
    }

    // The e-mail to the user.
    m_sendEmail = new QCheckBox(QStringLiteral("Email user when done."), columnHost);
    m_sendEmail->setObjectName(QStringLiteral("sendEmailBox"));
    m_sendEmail->setChecked(m_state->sendEmail);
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
    QLineEdit *subject = lineField("subjectField", QStringLiteral("Enter email subject."), m_state->subject, nullptr, columnHost);
    column->addWidget(users::labelledField(QStringLiteral("Email subject"), subject, columnHost));
    column->addSpacing(kSpace);
    auto *bodyField = new users::MultiLineField(m_state->body, 3, columnHost);
    bodyField->setObjectName(QStringLiteral("bodyField"));
    bodyField->setPlaceholderText(QStringLiteral("Enter email body."));
    column->addWidget(users::labelledField(QStringLiteral("Email body"), bodyField, columnHost));
    column->addSpacing(kSpace);

    // Submit, refresh, close.
    auto *buttons = new QWidget(columnHost);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(10);
    m_submit = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Submit"), buttons);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    buttonRow->addWidget(m_submit);
    m_submitBusy = new ui::BusyIndicator(24, buttons);
    m_submitBusy->setObjectName(QStringLiteral("submitBusy"));
    QSizePolicy keep = m_submitBusy->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_submitBusy->setSizePolicy(keep);
    m_submitBusy->hide();
    buttonRow->addWidget(m_submitBusy);
    buttonRow->addSpacing(kSpace - 10);
    m_refresh = users::roundIconButton(ui::svgIcon(QStringLiteral(":/assets/icons/refresh.svg"), 20, theme::scheme().onSurface),
                                       QStringLiteral("Clear"), 40, buttons, Qt::white);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    m_close = users::roundIconButton(ui::icons::close(theme::scheme().onSurface, 20), QStringLiteral("Close"), 40, buttons, Qt::white);
    m_close->setObjectName(QStringLiteral("closeButton"));
    buttonRow->addWidget(m_refresh);
    buttonRow->addWidget(m_close);
    buttonRow->addStretch();
    column->addWidget(buttons);
    column->addSpacing(kSpace);

    if (add) {
        m_messageTile = users::card(columnHost, "messageTile");
        auto *tileColumn = new QVBoxLayout(m_messageTile);
        tileColumn->setContentsMargins(16, 10, 16, 10);
        m_messageText = new ui::Label(m_messageTile);
        m_messageText->setObjectName(QStringLiteral("messageText"));
        m_messageText->setWordWrap(true);
        m_messageText->setStyleSheet(QStringLiteral("color: %1;").arg(theme::scheme().error.name()));
        tileColumn->addWidget(m_messageText);
        m_messageTile->hide();
        column->addWidget(m_messageTile);
    }
    column->addStretch();

    connect(m_submit, &QPushButton::clicked, m_state, [this] {
        async::detached(m_state->submit(), QStringLiteral("user form: submit"));
    });
    // The fields as they read, top to bottom and left to right (the edit form shows the extensions below
    // the names, though it makes them first).
    const QList<QWidget *> reading = add ? QList<QWidget *>{email, m_roleField, extenField, first, last}
                                         : QList<QWidget *>{m_roleField, first, last, extenField};
    for (int i = 1; i < reading.size(); ++i)
        setTabOrder(reading[i - 1], reading[i]);
    setTabOrder(reading.last(), m_sendEmail);
    ui::FormKeys::install(this, reading + QList<QWidget *>{subject, bodyField}, m_submit);
    connect(m_refresh, &QToolButton::clicked, m_state, &AdminUserFormState::refresh);
    connect(m_close, &QToolButton::clicked, this, [this] { ui::Navigator::popFrom(this); });
    connect(m_state, &AdminUserFormState::changed, this, &AdminUserFormPage::render);
    connect(m_state, &AdminUserFormState::closeRequested, this, [this](std::optional<QString> value) {
        if (value)
            ui::Navigator::popFrom(this, QVariant(*value));
        else
            ui::Navigator::popFrom(this);
    });

    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(canvas);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new ui::PageScaffold(add ? QStringLiteral("Add User/Extension") : QStringLiteral("Edit User/Extension"),
                                          scroll, this));
    _loadRoles();
    render();
}

AdminUserFormPage::~AdminUserFormPage() { m_state->dispose(); }

QColor AdminUserFormPage::_getColor(bool pressed, bool hovered, bool focused)
{
    return pressed || hovered || focused ? kBlue : kRed;
}

void AdminUserFormPage::_loadRoles()
{
    m_roleMenu = new QMenu(this);
    m_roleMenu->setObjectName(QStringLiteral("roleMenu"));
    m_roleMenu->setStyleSheet(QStringLiteral("QMenu { background: white; border: 1px solid %1; border-radius: 6px; padding: 4px 0; }"
                                             "QMenu::item { min-height: %2px; padding: 0 24px; font-size: 15px; color: %3; }"
                                             "QMenu::item:selected { background: %4; }")
                                  .arg(theme::scheme().outlineVariant.name())
                                  .arg(kRoleItemHeight - 8)
                                  .arg(theme::scheme().onSurface.name(), theme::scheme().surfaceContainerHigh.name()));
    for (const SipRoleModel &choice : AdminUserFormState::roles()) {
        QAction *entry = m_roleMenu->addAction(choice.label);
        entry->setData(choice.value);
        connect(entry, &QAction::triggered, m_state, [this, choice] { m_state->chooseRole(choice); });
    }
}

void AdminUserFormPage::_showPopupRoles()
{
    m_roleMenu->popup(m_roleField->mapToGlobal(QPoint(0, 0)));
}

void AdminUserFormPage::render()
{
    const bool busy = m_state->submitting();
    m_submit->setEnabled(!busy);
    m_submitBusy->setVisible(busy);
    if (m_sendEmail->isChecked() != m_state->sendEmail)
        m_sendEmail->setChecked(m_state->sendEmail);
    if (m_messageTile) {
        m_messageText->setText(m_state->message);
        m_messageTile->setVisible(!m_state->message.isEmpty());
    }
}

AdminAddUserPage::AdminAddUserPage(std::shared_ptr<SipJoinModel> node, QWidget *parent)
    : AdminUserFormPage(AdminUserFormState::Mode::Add, std::move(node), {}, parent)
{
}

AdminEditUserPage::AdminEditUserPage(std::shared_ptr<SipJoinModel> node, std::shared_ptr<CvUserModel> user, QWidget *parent)
    : AdminUserFormPage(AdminUserFormState::Mode::Edit, std::move(node), std::move(user), parent)
{
}
