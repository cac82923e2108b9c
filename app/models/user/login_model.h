#pragma once
// The login state of the process (Globals::login). Only the login token persists, under the preference
// "login" (a credential key, so it lives in the secret store); user name and password stay in memory.

#include <QString>

class LoginModel {
public:
    // The user name as last typed on the login screen, or empty when what was typed is an e-mail address.
    QString username;
    // The password as last typed, or the new one a password recovery set.
    QString password;
    // The login token of the last successful login reply.
    QString logintoken;
    // Set by a successful interactive login only; the root page shows the hub while it holds.
    bool loggedIn = false;

    // The preference "login" becomes empty (when the store is open) and Globals::login a new model that is
    // not logged in.
    static void reset();
    // Stores logintoken under "login" (when the store is open).
    void saveToPreferences() const;
};
