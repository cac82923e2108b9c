/*
 * Builds the login screen once, in the constructor, and from then on only reacts. Presses go from
 * the buttons to LoginPage2State. Its signals come back to switch the busy indicators, and the
 * text of the two fields is shared through the state's controllers. The page holds no sign-in flag
 * of its own: what it shows follows signingInChanged and outsideSignInChanged. Continue's
 * indicator sits in no layout, so it is placed by hand at each resize of the button and each time
 * it is shown.
 */
#include "widgets/login/login_page2.h"

#include "core/async.h"
#include "core/net.h"
#include "core/settings.h"
#include "ui/busy_button.h"
#include "ui/busy_indicator.h"
#include "ui/form_keys.h"
#include "ui/network_image.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The column keeps a phone-like width in the middle of a wide window.
constexpr int kColumnWidth = 400;
// Used both to create the indicator and to place it, so the two stay in step.
constexpr int kBusyDiameter = 20;
constexpr int kBusyGap = 10;

} // namespace

// The state is created first and as a child of the page: the connections below need it, and it is
// destroyed with the page.
LoginPage2::LoginPage2(QWidget *parent) : QWidget(parent), m_state(new LoginPage2State(this))
{
    setObjectName(QStringLiteral("LoginPage2"));
    setAutoFillBackground(true);
    // The state finds its navigator through this widget when it opens another page.
    m_state->setContext(this);
    const theme::Scheme &colors = theme::scheme();

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("loginScroll"));
    scroll->setProperty("role", QStringLiteral("plain"));
    // The canvas follows the viewport's width, so the column can shrink in a narrow window and be
    // centred in a wide one; only the height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);

    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 16, 24, 16);
    auto *columnHost = new QWidget(canvas);
    // With a canvas 1000 wide the margins leave 952; the column takes 400 of it and starts at x =
    // 300.
    columnHost->setMaximumWidth(kColumnWidth);
    centre->addWidget(columnHost);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    scroll->setWidget(canvas);

    const QUrl uploads = DeploymentSettings::current().uploadsUrl;
    m_splash = new NetworkImage(net::join(uploads, QStringLiteral("/splash/corvane_splash.png")), columnHost);
    m_splash->setObjectName(QStringLiteral("loginSplash"));
    m_splash->setFit(NetworkImage::Fit::Contain);
    m_splash->setFixedHeight(150);
    column->addWidget(m_splash);

    m_title = new ui::Label(QStringLiteral("Login"), columnHost);
    m_title->setObjectName(QStringLiteral("loginTitle"));
    theme::setTextStyle(m_title, theme::TextStyle::HeadlineMedium);
    m_title->setProperty("emphasis", QStringLiteral("bold"));
    column->addWidget(m_title);

    m_user = new ui::TextField(QStringLiteral("Username or Email"), columnHost);
    m_user->setObjectName(QStringLiteral("loginUserField"));
    m_user->setLeadingIcon(ui::svgIcon(QStringLiteral(":/assets/login/person.svg"), 24, colors.onSurfaceVariant));
    column->addWidget(m_user);

    m_password = new ui::TextField(QStringLiteral("Password"), columnHost);
    m_password->setObjectName(QStringLiteral("loginPasswordField"));
    m_password->setLeadingIcon(ui::svgIcon(QStringLiteral(":/assets/login/lock.svg"), 24, colors.onSurfaceVariant));
    m_password->setObscured(true);
    column->addWidget(m_password);

    m_forgot = ui::makeButton(ui::ButtonVariant::Text, QStringLiteral("Forgot Password?"), columnHost);
    m_forgot->setObjectName(QStringLiteral("forgotPasswordLink"));
    column->addWidget(m_forgot, 0, Qt::AlignRight);

    m_continue = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Continue"), columnHost);
    m_continue->setObjectName(QStringLiteral("continueButton"));
    column->addWidget(m_continue);
    // A child of the button but in no layout, so placeContinueBusy has to position it.
    m_continueBusy = new ui::BusyIndicator(kBusyDiameter, m_continue);
    m_continueBusy->setObjectName(QStringLiteral("continueBusy"));
    // Hidden explicitly, because a child that is not would appear together with the button.
    m_continueBusy->hide();
    // Installed after the indicator exists, since the filter moves it at the button's first
    // resize.
    m_continue->installEventFilter(this);

    auto *divider = new ui::LabeledDivider(QStringLiteral("OR"), columnHost);
    divider->setObjectName(QStringLiteral("orDivider"));
    column->addWidget(divider);

    m_apple = ui::makeButton(ui::ButtonVariant::Outlined, QStringLiteral("Login with Apple"), columnHost);
    m_apple->setObjectName(QStringLiteral("appleButton"));
    m_apple->setIcon(ui::svgIcon(QStringLiteral(":/assets/login/apple.svg"), 20));
    column->addWidget(m_apple);

    m_google = ui::makeButton(ui::ButtonVariant::Outlined, QStringLiteral("Login with Google"), columnHost);
    m_google->setObjectName(QStringLiteral("googleButton"));
    m_google->setIcon(ui::svgIcon(QStringLiteral(":/assets/login/google.svg"), 20));
    column->addWidget(m_google);

    m_appleBusy = new ui::BusyButton(m_apple);
    m_googleBusy = new ui::BusyButton(m_google);

    m_register = ui::makeButton(ui::ButtonVariant::Text, QStringLiteral("Register"), columnHost);
    m_register->setObjectName(QStringLiteral("registerLink"));
    column->addWidget(m_register, 0, Qt::AlignHCenter);
    // Takes the spare height of a tall window, so the parts above stay together at the top.
    column->addStretch();

    ui::FormKeys::install(this, {m_user, m_password}, m_continue);

    // Bound so that text the state sets, for instance after sign-up, shows in the fields, and
    // typed text is what it reads.
    m_state->userController.bind(m_user);
    m_state->passwordController.bind(m_password);

    connect(m_continue, &QPushButton::clicked, m_state, &LoginPage2State::_continue);
    connect(m_state, &LoginPage2State::signingInChanged, this, &LoginPage2::showSigningIn);
    // With m_state as the context object, the connection ends when the state is destroyed.
    connect(m_forgot, &QPushButton::clicked, m_state, [this] {
        async::detached(m_state->openPwdReset(), QStringLiteral("login_page2: password reset"));
    });
    connect(m_register, &QPushButton::clicked, m_state, [this] {
        async::detached(m_state->openSignUp(), QStringLiteral("login_page2: sign-up"));
    });
    connect(m_apple, &QPushButton::clicked, m_state, &LoginPage2State::startAppleSignIn);
    connect(m_google, &QPushButton::clicked, m_state, &LoginPage2State::startGoogleSignIn);
    // One signal serves both providers and doesn't tell which one changed, so both flags are read
    // again.
    connect(m_state, &LoginPage2State::outsideSignInChanged, this, [this] {
        m_appleBusy->setBusy(m_state->appleSigningIn());
        m_googleBusy->setBusy(m_state->googleSigningIn());
    });
}

// Placing the indicator again when it appears covers a change of text or font since the last
// resize, which the event filter wouldn't notice.
void LoginPage2::showSigningIn(bool on)
{
    m_continue->setEnabled(!on);
    m_continueBusy->setVisible(on);
    if (on)
        placeContinueBusy();
}

// Works out where the centred text begins and steps back by the gap and the diameter. For a button
// of 352 by 40 with text 60 wide, the text begins at 146 and the indicator goes to x = 116, y =
// 10.
void LoginPage2::placeContinueBusy()
{
    // Just before the centred text, so the pair reads "(busy) Continue".
    const int textWidth = m_continue->fontMetrics().horizontalAdvance(m_continue->text());
    // When the text nearly fills the button the result would be negative; 0 keeps the indicator
    // inside the left edge.
    const int x = qMax(0, (m_continue->width() - textWidth) / 2 - kBusyGap - kBusyDiameter);
    m_continueBusy->move(x, (m_continue->height() - kBusyDiameter) / 2);
}

// Watches without consuming: the event is passed on to the base class, so the button still handles
// its own resize. The indicator is moved even while hidden.
bool LoginPage2::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_continue && event->type() == QEvent::Resize)
        placeContinueBusy();
    return QWidget::eventFilter(watched, event);
}
