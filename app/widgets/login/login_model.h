#pragma once
// The login state. Placeholder shape until the login screen lands: the fields the root page reads and reset().

#include <QString>

class LoginModel {
public:
    QString username;
    QString password;
    QString logintoken;
    bool loggedIn = false;

    // The preference "login" becomes empty and Globals::login a new model that is not logged in.
    static void reset();
};
