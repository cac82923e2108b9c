/*
 * Carries the login model and the current session through a sign-in: typed credentials wait in
 * Globals::login until a successful reply replaces the session and sets the logged-in flag.
 */
#include "models/user/signed_in_writes.h"

#include "core/console.h"
#include "globals/globals.h"
#include "models/user/login_model.h"
#include "models/user/session_model.h"

#include <QStringList>

namespace signedIn {

Credentials typedCredentials() { return {Globals::login->username, Globals::login->password}; }

void keepTypedCredentials(const QString &username, const QString &password)
{
    Globals::login->username = username;
    Globals::login->password = password;
}

void adoptSignIn(const SignInReply &reply)
{
    if (reply.defaultJoinHostname)
        Globals::defaultJoinHostname = *reply.defaultJoinHostname;
    if (reply.bleScans) {
        Globals::ble_scans = *reply.bleScans;
        // The hexadecimal text serves the log line only: a value of 26 is stored as 26 and logged
        // as 0x1a.
        QStringList hex;
        for (int v : std::as_const(*reply.bleScans))
            hex << QStringLiteral("0x%1").arg(uint(v), 0, 16);
        consoleLog(QStringLiteral("ble_scans: %1").arg(hex.join(QStringLiteral(", "))));
    }
    reply.session->save();
    Globals::session = reply.session;
    Globals::login->loggedIn = true;
    // Cleared before saveToPreferences below, so the login model no longer holds the password when
    // it is stored.
    Globals::login->password.clear();
    if (reply.loginToken && *reply.loginToken != Globals::login->logintoken) {
        Globals::login->logintoken = *reply.loginToken;
        Globals::login->saveToPreferences();
    }
}

} // namespace signedIn
