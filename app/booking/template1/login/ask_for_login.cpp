/*
 * Shows the page a signed-out user meets: a splash picture over the whole area and a rounded panel
 * with a heading and the Login button across its bottom. The constructor creates both as direct
 * children without a page layout, and resizeEvent() places them. A tap on Login only sends a
 * message to the app, which leaves opening the login to whoever handles it.
 */
#include "booking/template1/login/ask_for_login.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "core/bus_actions.h"
#include "models/user/signed_in_reads.h"
#include "core/net.h"
#include "core/settings.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/helper/translation.h"
#include "ui/network_image.h"
#include "ui/snack_bar.h"
#include "ui/widgets.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

AskForLoginHotelBookingTemplate1::AskForLoginHotelBookingTemplate1(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AskForLoginHotelBookingTemplate1"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    const QUrl uploads = DeploymentSettings::current().uploadsUrl;
    m_splash = new NetworkImage(net::join(uploads, QStringLiteral("/splash/corvane_splash.png")), this);
    m_splash->setBottomGradient(true);

    // Created after the splash because later siblings are drawn on top; in the other order the
    // picture would cover the panel.
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("landingPanel"));
    // Messages shown at start (a keyring that could not be read) must not hide the Login button.
    m_panel->setProperty(ui::kKeepClearOfSnackBars, true);
    m_panel->setStyleSheet(QStringLiteral("#landingPanel { background: #F1F1F1; border-top-left-radius: 40px;"
                                          " border-top-right-radius: 40px; }"));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(16, 0, 16, 0);
    // Pairs with the stretch at the end: the two share the spare height equally, which centres the
    // heading and button in the panel.
    column->addStretch();
    auto *heading = new Heading4Text(QStringLiteral("Your Extension. Anywhere."),
                                     {.fontWeight = 900, .textAlign = Qt::AlignHCenter}, m_panel);
    heading->setObjectName(QStringLiteral("landingHeading"));
    // Together with the 8 above and the 8 below, the heading takes 94 + 16 = 110 in height.
    heading->setFixedHeight(110 - 16);
    column->addSpacing(8);
    column->addWidget(heading);
    column->addSpacing(8);
    auto *login = new AppThemeButton(kit::tr(QStringLiteral("Login")), [] { signedIn::tellApp(bus::actions::kShowLogin); },
                                     false, m_panel);
    login->button()->setObjectName(QStringLiteral("loginButton"));
    column->addWidget(login);
    column->addSpacing(20);
    column->addStretch();
}

void AskForLoginHotelBookingTemplate1::resizeEvent(QResizeEvent *)
{
    m_splash->setGeometry(rect());
    // The cast drops the fraction, and the panel's top is worked out from the rounded height so
    // that no gap is left below: a page 805 high gives 241.5, so the panel is 241 high and starts
    // at 564.
    const int panelHeight = int(height() * 0.3);
    m_panel->setGeometry(0, height() - panelHeight, width(), panelHeight);
}
