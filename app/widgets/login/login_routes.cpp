// The screens the login screen opens in the program.
#include "widgets/login/login_page2_state.h"

#include "widgets/account/pwd_reset_page.h"
#include "widgets/account/sign_up_page.h"
#include "widgets/account/verify_email_page.h"

// No parent is passed, so whoever calls one of these factories owns the page it gets; two calls
// give two separate pages.
std::function<QWidget *()> LoginRoutes::pwdResetPage = [] { return new PwdResetPage; };
std::function<QWidget *()> LoginRoutes::signUpPage = [] { return new SignUpPage; };
// This factory needs the address when it is called, since the page's constructor takes it.
std::function<QWidget *(const QString &)> LoginRoutes::verifyEmailPage = [](const QString &email) {
    return new VerifyEmailPage(email);
};
