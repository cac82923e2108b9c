/*
 * Shows the account edit form and keeps it in step with a state object that does the loading,
 * saving and uploading. The constructor lays out the scaffold, connects the state's signals and
 * starts the load. From then on changed() leads to render(), which swaps the body when the kind of
 * content changes and otherwise just moves busy marks and enabled flags. Typed text does not pass
 * through the page: the fields are bound to text controllers held by the state, which reads them
 * for the save request. Submit and the avatar tap start coroutines on the state, and results come
 * back as signals.
 */
#include "widgets/account/my_account_edit_page.h"

#include "core/async.h"
#include "ui/busy_indicator.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/account/account_parts.h"
#include "widgets/account/account_requests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The wallpaper's place when the account has none: a dark translucent box.
const QColor kNoWallpaper(0, 0, 0, 0x60);

// The field is returned without a parent, so the caller has to place it in a card or layout. The
// controller belongs to the state, not to the field: a form that is built again binds new fields
// to the same controllers.
ui::TextField *boundField(ui::TextController &controller, const char *name, const QString &hint = {}, bool obscured = false)
{
    auto *field = new ui::TextField(hint);
    field->setObjectName(QString::fromLatin1(name));
    field->setObscured(obscured);
    controller.bind(field);
    return field;
}

ui::Label *heading(const QString &text, QWidget *parent)
{
    auto *l = new ui::Label(text, parent);
    l->setObjectName(QStringLiteral("formHeading"));
    l->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold;"));
    return l;
}

} // namespace

MyAccountEditPage::MyAccountEditPage(std::shared_ptr<SessionModel> session, QWidget *parent)
    : QWidget(parent), m_state(new MyAccountEditPageState(std::move(session), this))
{
    setObjectName(QStringLiteral("MyAccountEditPage"));
    auto *holder = new QWidget;
    // The holder takes one body at a time, either the form or what loadBody() gives; render()
    // swaps them here.
    m_bodyLayout = new QVBoxLayout(holder);
    m_bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ui::PageScaffold(m_state->title(), holder, this);
    outer->addWidget(m_scaffold);

    // The signals are connected before initState() runs, so a changed() emitted while the load
    // starts is not lost.
    connect(m_state, &MyAccountEditPageState::changed, this, &MyAccountEditPage::render);
    connect(m_state, &MyAccountEditPageState::saved, this, [this] { ui::Navigator::popFrom(this); });
    connect(m_state, &MyAccountEditPageState::avatarChanged, this, [this] {
        if (m_pictures)
            m_pictures->reloadAvatar();
    });
    // Gives the page its first body from the state's starting values, before the load has had a
    // chance to report.
    render();
    m_state->initState();
}

void MyAccountEditPage::render()
{
    m_scaffold->titleLabel()->setText(m_state->title());
    const std::optional<AccountSections> sections = m_state->sections();
    const account::LoadShown next = account::loadShown(m_state->loading, m_state->error, sections.has_value());
    // Redraws during a save or an upload arrive with the same kind of content, Loaded after
    // Loaded, and must not rebuild the form, or its widgets and the cursor in them would be
    // replaced under the user. A missing body covers the first call, when there is nothing to keep
    // yet.
    if (next != m_shown || !m_body) {
        m_shown = next;
        if (m_body)
            m_body->deleteLater();
        // Dereferencing sections relies on loadShown() answering Loaded just when it was told that
        // sections has a value.
        m_body = next == account::LoadShown::Loaded ? buildForm(*sections)
                                                    : account::loadBody(next, "editBusy", m_bodyLayout->parentWidget());
        if (m_body)
            m_bodyLayout->addWidget(m_body);
    }
    // What changes while the form is shown: a save or an upload on its way.
    if (m_submit)
        m_submit->setEnabled(!m_state->saving);
    // These pointers are null until a form has been built and become null again once its widgets
    // are deleted, so they are tested on each redraw.
    if (m_saveBusy)
        m_saveBusy->setVisible(m_state->saving);
    if (m_pictures) {
        m_pictures->setAvatarBusy(m_state->uploading);
        m_pictures->setAvatarTappable(!m_state->uploading);
    }
}

// Builds the form for a loaded account and returns its scroll widget, which the caller adds to the
// body layout. On the way it sets m_pictures, m_submit and m_saveBusy, which render() adjusts
// straight afterwards.
QWidget *MyAccountEditPage::buildForm(const AccountSections &s)
{
    MyAccountEditPageState &st = *m_state;
    account::ScrollColumn page = account::makeScrollColumn(20, m_bodyLayout->parentWidget());
    QVBoxLayout *column = page.layout;

    m_pictures = new account::PictureBlock(s.wallpaper, s.avatar, kNoWallpaper, page.column);
    m_pictures->setAvatarTappable(true);
    connect(m_pictures, &account::PictureBlock::avatarTapped, this, [this] {
        async::detached(m_state->_showPickerMacOs(), QStringLiteral("my_account_edit_page: avatar"));
    });
    column->addWidget(m_pictures, 0, Qt::AlignHCenter);
    column->addSpacing(account::kGap);

    column->addWidget(account::personalCard(s.fullName, s.sexAndBirth, s.address, s.address2, page.column));
    column->addSpacing(account::kGap);

    // Without this card the company controllers have no field on the page, yet they still hold the
    // loaded text, and buildUpdateData() goes on comparing them with the account.
    if (s.business) {
        auto *company = new account::SectionCard(QStringLiteral("COMPANY/BUSINESS INFO"), page.column);
        company->setObjectName(QStringLiteral("companyCard"));
        // value(0) answers an empty company list with a default entry, where plain indexing would
        // be out of range.
        company->addTile(s.company.value(0).value, QStringLiteral("Company/Business name"));
        company->addInput(boundField(st.companyJobTitle, "jobTitleField"), QStringLiteral("Job title"));
        company->addInput(boundField(st.companyAddress, "companyAddressField"), QStringLiteral("Company/business address"));
        company->addInput(boundField(st.companyAddress2, "companyAddress2Field"), QStringLiteral("Apt,Suite,Unit#"));
        column->addWidget(company);
        column->addSpacing(10);
    }

    auto *contact = new account::SectionCard(QStringLiteral("CONTACT INFO"), page.column);
    contact->setObjectName(QStringLiteral("contactCard"));
    contact->addInput(boundField(st.phoneNumber, "phoneField"), QStringLiteral("Phone#"));
    column->addWidget(contact);
    column->addSpacing(account::kGap);

    column->addWidget(heading(QStringLiteral("Change Password"), page.column));
    column->addSpacing(8);
    column->addWidget(boundField(st.oldPassword, "oldPasswordField", QStringLiteral("Old Password"), true));
    column->addSpacing(8);
    column->addWidget(boundField(st.newPassword, "newPasswordField", QStringLiteral("New Password"), true));
    column->addSpacing(account::kGap);

    column->addWidget(heading(QStringLiteral("Change Address"), page.column));
    column->addSpacing(8);
    column->addWidget(boundField(st.address, "addressField", QStringLiteral("Address")));
    column->addSpacing(account::kGap);

    auto *closing = new QWidget(page.column);
    auto *closingLines = new QVBoxLayout(closing);
    closingLines->setContentsMargins(0, 0, 0, 0);
    closingLines->setSpacing(10);
    auto *note = new ui::Label(st.settings.notes_end, closing);
    note->setObjectName(QStringLiteral("notesEnd"));
    note->setWordWrap(true);
    theme::setTextStyle(note, theme::TextStyle::BodyMedium);
    // A hidden note takes no room in the layout, so the 10 pixel gap before the button row goes
    // with it.
    note->setVisible(!st.settings.notes_end.isEmpty());
    closingLines->addWidget(note);
    auto *submitRow = new QHBoxLayout;
    submitRow->setSpacing(12);
    m_submit = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Submit"), closing);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    submitRow->addWidget(m_submit);
    auto *busy = new ui::BusyIndicator(24, closing);
    busy->setObjectName(QStringLiteral("saveBusy"));
    // Its visibility is left to render(), which sets it from the saving flag once the form is
    // built.
    m_saveBusy = busy;
    submitRow->addWidget(busy);
    submitRow->addStretch(1);
    closingLines->addLayout(submitRow);
    column->addWidget(closing);
    column->addStretch(1);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        async::detached(m_state->_handleUpdateMyAccount(), QStringLiteral("my_account_edit_page: Submit"));
    });
    // The search has to come after the fields are added: it finds those already parented under the
    // column, so a field added below this point would be missing from the key handling.
    QList<QWidget *> fields;
    for (ui::TextField *field : page.column->findChildren<ui::TextField *>())
        fields << field;
    ui::FormKeys::install(page.column, fields, m_submit);
    return page.scroll;
}
