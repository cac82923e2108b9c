/*
 * Builds a one-step form inside a stepper and wires it to the state object that the page owns as a
 * child. Text travels from the four fields through the bound controllers, and the stepper's
 * signals call next(), cancel() and goTo(). Answers come back as signals: changed() leads to
 * redraw(), busyChanged() goes straight to the stepper, and finished() closes the page with the
 * result map. The constructor creates the widgets first, then binds and connects them, then draws
 * once.
 */
#include "widgets/account/sign_up_page.h"

#include "ui/form_field.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/stepper.h"
#include "ui/widgets.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The form keeps a phone-like width in the middle of a wide window.
constexpr int kColumnWidth = 520;

} // namespace

SignUpPage::SignUpPage(QWidget *parent) : QWidget(parent), m_state(new SignUpPageState(this))
{
    setObjectName(QStringLiteral("SignUpPage"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("signUpScroll"));
    scroll->setProperty("role", QStringLiteral("plain"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(0, 8, 0, 8);
    m_stepper = new ui::Stepper(canvas);
    // The layout has one item and no side margins, so width beyond the limit is split evenly: in a
    // 900 wide canvas a stepper at 520 has 190 on either side.
    m_stepper->setMaximumWidth(kColumnWidth);
    centre->addWidget(m_stepper);
    scroll->setWidget(canvas);

    m_scaffold = new ui::PageScaffold(QStringLiteral("Create an account"), scroll, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("signUpForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_fullName = new ui::FormField(QStringLiteral("Full Name"), QStringLiteral("Enter your full name"), form);
    m_fullName->setObjectName(QStringLiteral("fullNameField"));
    m_username = new ui::FormField(QStringLiteral("Username"), QStringLiteral("At least 8 letters and numbers"), form);
    m_username->setObjectName(QStringLiteral("usernameField"));
    m_password = new ui::FormField(QStringLiteral("Password"), QStringLiteral("Minimum 8 characters"), form);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_password->field()->setObscured(true);
    m_email = new ui::FormField(QStringLiteral("Email"), QStringLiteral("Enter a valid email address"), form);
    m_email->setObjectName(QStringLiteral("emailField"));
    for (ui::FormField *f : {m_fullName, m_username, m_password, m_email})
        column->addWidget(f);
    m_stepper->addStep(m_state->steps().first(), form);
    ui::FormKeys::install(form, {m_fullName->field(), m_username->field(), m_password->field(), m_email->field()},
                          m_stepper->continueButton());

    // Binding needs the fields created above. next() reads the controllers and does not look at
    // the widgets.
    m_state->fullNameController.bind(m_fullName->field());
    m_state->usernameController.bind(m_username->field());
    m_state->passwordController.bind(m_password->field());
    m_state->emailController.bind(m_email->field());

    connect(m_stepper, &ui::Stepper::continuePressed, m_state, &SignUpPageState::next);
    connect(m_stepper, &ui::Stepper::cancelPressed, m_state, &SignUpPageState::cancel);
    connect(m_stepper, &ui::Stepper::stepTapped, m_state, &SignUpPageState::goTo);
    connect(m_state, &SignUpPageState::changed, this, &SignUpPage::redraw);
    connect(m_state, &SignUpPageState::busyChanged, m_stepper, &ui::Stepper::setBusy);
    connect(m_state, &SignUpPageState::finished, this, [this](const QVariantMap &result) {
        ui::Navigator::popFrom(this, QVariant(result));
    });
    // redraw() uses field and stepper pointers that have no initial value in the header, so it
    // must come after they are set.
    redraw();
}

// Copies the state to the widgets on each changed(). The full name has no rule and so gets no
// error text; a refusal by the service arrives as the subtitle inside steps().
void SignUpPage::redraw()
{
    m_username->setError(m_state->usernameError);
    m_password->setError(m_state->passwordError);
    m_email->setError(m_state->emailError);
    m_stepper->setSteps(m_state->steps());
    m_stepper->setCurrentStep(m_state->currentStep);
}
