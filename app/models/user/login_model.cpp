/*
 * Resets the login state in memory and in the preferences together, and stores the current login
 * token on request.
 */
#include "models/user/login_model.h"

#include "globals/globals.h"
#include "globals/prefs.h"

#include <memory>

void LoginModel::reset()
{
    if (Globals::prefs)
        Globals::prefs->setStringDetached(QStringLiteral("login"), QString());
    Globals::login = std::make_shared<LoginModel>();
}

void LoginModel::saveToPreferences() const
{
    if (Globals::prefs)
        Globals::prefs->setStringDetached(QStringLiteral("login"), logintoken);
}
