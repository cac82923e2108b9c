#pragma once
// What the sign-in screens change of the process's signed-in state: the credentials as typed (or as a
// password recovery set them) and what a successful sign-in reply makes of the process. The screens write
// through these names rather than through Globals' fields, so one place says what a sign-in changes.

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class SessionModel;

namespace signedIn {

// The user name and password of the login model.
struct Credentials {
    QString username;
    QString password;
};
Credentials typedCredentials();
// The login model keeps these until the sign-in succeeds (the password goes then) or the user signs out.
void keepTypedCredentials(const QString &username, const QString &password);

// A successful sign-in reply, read in full before anything of it is adopted.
struct SignInReply {
    std::shared_ptr<SessionModel> session;
    std::optional<QString> defaultJoinHostname;
    std::optional<QList<int>> bleScans;
    std::optional<QString> loginToken;
};
// In this order: the default join host and the scans when the reply has them, the session saved and made the
// current one, logged in, the password forgotten (signed in, the process does not keep it), and the login
// token stored only when it changed (each store is a write to the secret store).
void adoptSignIn(const SignInReply &reply);

} // namespace signedIn
