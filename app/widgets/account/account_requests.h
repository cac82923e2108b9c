#pragma once
// The account screens' exchanges with the central service and what both screens derive from the account:
// the requests to "/api/account" (body {action, [data], session}, the default limit net::kDefaultTimeLimit:
// they end with the answer, a connection failure, the limit or the owner going away), the picture addresses
// and the error texts.
//
// Nothing here prints a request body or a reply body: the bodies carry the session, card data and passwords.

#include "globals/common.h"
#include "widgets/account/my_account_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SessionModel;

namespace account {

inline constexpr char kInitEdit[] = "INIT_EDIT";
inline constexpr char kGetEdit[] = "GET_EDIT";
inline constexpr char kImmediateAccountRemoval[] = "IMMEDIATE_ACCOUNT_REMOVAL";
inline constexpr char kPostUpdateMyAccount[] = "POST_UPDATE_MYACCOUNT";

// The widest the screens' column gets.
inline constexpr int kMaxWidth = 430;

// One POST of {"action", "data" (when given), "session"} to the central service's "/api/account", for the
// signed-in session (null: a null "session"). Throws HttpError when no HTTP answer came (or the owner went
// away meanwhile).
QCoro::Task<http::RawReply> post(std::shared_ptr<SessionModel> session, QString action, std::optional<Json> data,
                                 QPointer<QObject> owner);

// "INIT_EDIT": the settings, or nothing when the status is not 200, the body does not read as settings or
// the request failed (each printed as "exception: " and the reason).
QCoro::Task<std::optional<AccountEditSettings>> initAccountEdit(std::shared_ptr<SessionModel> session, QPointer<QObject> owner);

// "GET_EDIT".
struct LoadedAccount {
    std::optional<MyAccountModel> account; // nothing: the load failed
    MyAccountModel::ReadReport report;     // how far the record was read
};
// Nothing when the status is not 200, the body is not a JSON object (null included) or the request failed.
// An account read only in part comes back with its report saying so.
QCoro::Task<LoadedAccount> getEdit(std::shared_ptr<SessionModel> session, QPointer<QObject> owner);

// Makes the loaded profile session's when its street address differs from the session's, and saves the
// session. A profile the reply did not hand over in full is never taken: it would replace the saved one by
// empty records.
void adoptLoadedProfile(const std::shared_ptr<SessionModel> &session, const MyAccountModel &account,
                        const MyAccountModel::ReadReport &report);

// "<uploads>/images/<user name>.png", the name one path segment whatever it holds; empty without an uploads
// address or a user name.
QUrl avatarUrl(const QString &username);
// "<central>/<url>" for a wallpaper address the service gave: always a path on the central service (a text
// such as "//elsewhere" or "?q" stays inside the path); empty for an empty url.
QUrl wallpaperUrl(const QString &url);

// The snack bar of an account that was read only in part: what could not be read is shown empty.
QString partReadText();

// The screens' texts that name the support address.
QString errorText();      // the load failure card
QString buildErrorTitle();
QString buildErrorSubtitle();

} // namespace account
