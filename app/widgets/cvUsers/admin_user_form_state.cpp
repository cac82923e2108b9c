/*
 * Holds the fields of a form that adds or edits a user and saves them through the node's model.
 * The constructor fills the fields for its mode, and submit normalises and validates them, sends
 * the request and emits closeRequested on success. Failures are reported in a snack bar and leave
 * the form open with its contents. Because submit suspends, it checks for destruction and disposal
 * before it goes on.
 */
#include "widgets/cvUsers/admin_user_form_state.h"

#include "core/async.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

AdminUserFormState::AdminUserFormState(Mode mode, std::shared_ptr<SipJoinModel> node, std::shared_ptr<CvUserModel> user,
                                       QObject *parent)
    : QObject(parent), m_mode(mode), m_sipj(std::move(node)), m_user(std::move(user))
{
    role.setText(kDefaultRole);
    subject.setText(kDefaultSubject);
    body.setText(kDefaultBody);
    if (m_mode == Mode::Edit) {
        // Edit mode reads m_user here and again in submit without a null test, so a missing user
        // is replaced by an empty one.
        if (!m_user)
            m_user = std::make_shared<CvUserModel>();
        sendEmail = false;
        firstname.setText(m_user->firstname);
        lastname.setText(m_user->lastname);
        role.setText(m_user->roleid);
        QString numbers;
        // One number per line: extensions 101 and 102 give "101\n102\n", whose last newline is
        // trimmed on validation. Null entries are skipped.
        for (const std::shared_ptr<ExtensionModel> &e : m_user->extens)
            if (e)
                numbers += e->number + QLatin1Char('\n');
        exten.setText(numbers);
    }
}

AdminUserFormState::~AdminUserFormState() { dispose(); }

QList<SipRoleModel> AdminUserFormState::roles()
{
    // submit sends the lower-cased label, not the second string, so a new role needs a label whose
    // lower case equals its id, as "Admin" and "admin" do.
    return {
        {QStringLiteral("Employee"), QStringLiteral("employee")},
        {QStringLiteral("Customer"), QStringLiteral("customer")},
        {QStringLiteral("Admin"), QStringLiteral("admin")},
        {QStringLiteral("Guest"), QStringLiteral("guest")},
    };
}

void AdminUserFormState::chooseRole(const SipRoleModel &choice) { role.setText(choice.label); }

void AdminUserFormState::refresh()
{
    // Edit mode keeps the names, while the extensions and the role are reset in both modes. The
    // e-mail subject and body are left alone.
    if (m_mode == Mode::Add) {
        email.clear();
        password.clear();
        firstname.clear();
        lastname.clear();
    }
    exten.clear();
    role.setText(kDefaultRole);
}

QString AdminUserFormState::normaliseAndValidate()
{
    message.clear();
    if (m_mode == Mode::Add) {
        firstname.setText(firstname.text().trimmed().toLower());
        lastname.setText(lastname.text().trimmed().toLower());
        email.setText(email.text().trimmed().toLower());
        password = password.trimmed().toLower();
    }
    // Only the ends are trimmed, so the line breaks between extensions survive.
    role.setText(role.text().trimmed());
    exten.setText(exten.text().trimmed());
    subject.setText(subject.text().trimmed());
    body.setText(body.text().trimmed());
    // Edit mode has no checks and returns an empty message. In Add mode the parts accumulate: with
    // all three fields blank the result is "Invalid Username, Firstname, Lastname".
    if (m_mode == Mode::Add) {
        if (email.text().size() < kMinUsernameLength)
            message = QStringLiteral("Invalid Username");
        if (firstname.text().isEmpty())
            message += QStringLiteral(", Firstname");
        if (lastname.text().isEmpty())
            message += QStringLiteral(", Lastname");
    }
    Q_EMIT changed();
    return message;
}

QCoro::Task<bool> AdminUserFormState::submit()
{
    QPointer<AdminUserFormState> self(this);
    if (m_submitting)
        co_return false;
    const QString problem = normaliseAndValidate();
    co_await async::nextTurn();
    if (!self || m_disposed)
        co_return false;
    if (!problem.isEmpty()) {
        ui::SnackBars::show(problem + QStringLiteral("!"));
        co_return false;
    }
    // This copy shares ownership, so the node's model outlives the request even if the form is
    // destroyed meanwhile.
    const std::shared_ptr<SipJoinModel> join = m_sipj;
    if (!join) {
        ui::SnackBars::show(QStringLiteral("No node selected. Unable to save."));
        co_return false;
    }
    // With sendEmail off, empty strings are passed whatever the two fields hold.
    const QString emailSubject = sendEmail ? subject.text() : QString();
    const QString emailBody = sendEmail ? body.text() : QString();
    m_submitting = true;
    Q_EMIT changed();
    bool ok = false;
    if (m_mode == Mode::Add) {
        ok = co_await join->adminAddUser(firstname.text(), lastname.text(), email.text(), password, role.text().toLower(),
                                         exten.text().toLower(), emailSubject, emailBody);
    } else {
        // The user is identified by the stored username; the e-mail and password fields play no
        // part in an edit. Names are trimmed here because normaliseAndValidate does so only in Add
        // mode.
        ok = co_await join->adminEditUser(m_user->username, firstname.text().trimmed(), lastname.text().trimmed(),
                                          role.text().toLower(), exten.text().toLower(), emailSubject, emailBody);
    }
    // self comes first, since even m_submitting is gone with the form. A form that was only
    // disposed still has the flag reset, but emits nothing and shows no snack bar; the caller gets
    // the request's outcome either way.
    if (!self)
        co_return ok;
    m_submitting = false;
    if (m_disposed)
        co_return ok;
    Q_EMIT changed();
    if (!ok) {
        ui::SnackBars::show(m_mode == Mode::Add ? QStringLiteral("Unable to add this user. Try again later.")
                                                : QStringLiteral("Unable to save this user. Try again later."));
        co_return false;
    }
    // An edit closes with kReload as its result, an addition with none.
    Q_EMIT closeRequested(m_mode == Mode::Edit ? std::optional<QString>(kReload) : std::nullopt);
    co_return true;
}
