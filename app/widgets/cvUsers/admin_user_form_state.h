#pragma once
// The add and edit forms' logic, without a window: the fields, the role choices, the refresh button,
// Submit's normalising, the add form's checks and the request to the node.
//
// A form closes as done only when the node took the change (HTTP 200 and its own "statusCode" 200): a
// refusal, a failure or a node without keys keeps the form with everything typed and says so in a snack bar,
// so nothing the administrator typed is lost. While a request runs Submit sends no second one.
//
// Lives on the UI thread; the view owns it. A request still running when the form closes another way goes
// on; its closing step is skipped then.

#include "ui/text_controller.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class CvUserModel;
class SipJoinModel;

// One role choice: the label shown and the value sent.
struct SipRoleModel {
    QString label;
    QString value;
    bool operator==(const SipRoleModel &) const = default;
};

class AdminUserFormState : public QObject {
    Q_OBJECT
public:
    enum class Mode { Add, Edit };

    static inline const QString kReload = QStringLiteral("reload");
    static inline const QString kDefaultRole = QStringLiteral("Guest");
    static inline const QString kDefaultSubject = QStringLiteral("Extension request.");
    static inline const QString kDefaultBody = QStringLiteral("Hi, your extension # is ready. Download the corvane app now.");
    // Fewer characters than this are no user name.
    static constexpr int kMinUsernameLength = 4;

    // The add form (no user) or the edit form of user.
    AdminUserFormState(Mode mode, std::shared_ptr<SipJoinModel> node, std::shared_ptr<CvUserModel> user = {},
                       QObject *parent = nullptr);
    ~AdminUserFormState() override;

    static QList<SipRoleModel> roles();

    Mode mode() const { return m_mode; }
    std::shared_ptr<SipJoinModel> node() const { return m_sipj; }
    std::shared_ptr<CvUserModel> user() const { return m_user; }

    ui::TextController email;
    ui::TextController role;
    ui::TextController exten;
    ui::TextController firstname;
    ui::TextController lastname;
    ui::TextController subject;
    ui::TextController body;
    QString password; // no field of its own
    bool sendEmail = true;
    // The result of the last check (the add form's message tile).
    QString message;

    bool submitting() const { return m_submitting; }

    // A choice of the role menu.
    void chooseRole(const SipRoleModel &choice);
    // The refresh button.
    void refresh();
    // Submit's first steps: every field normalised and written back, then (add form) the check; the message
    // that says what is missing, empty when nothing is.
    QString normaliseAndValidate();
    // Submit: on the next turn either the check's snack bar or the request. True when the node took it
    // (closeRequested has been emitted then).
    QCoro::Task<bool> submit();

    void dispose() { m_disposed = true; }

Q_SIGNALS:
    void changed();
    // The view closes the form with this value (nothing: no value).
    void closeRequested(std::optional<QString> value);

private:
    Mode m_mode;
    std::shared_ptr<SipJoinModel> m_sipj;
    std::shared_ptr<CvUserModel> m_user;
    bool m_submitting = false;
    bool m_disposed = false;
};
