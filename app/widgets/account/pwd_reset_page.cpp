/*
 * Builds the recovery screen around a stepper and leaves the decisions to PwdResetPageState. The
 * constructor makes one form per step, binds the text fields to the state's controllers and
 * connects the stepper's presses to the state's methods. The state answers with its changed
 * signal, on which redraw() copies errors, steps, layout and position back into the widgets. The
 * round layout button belongs to no layout, so the page positions it itself on each resize and
 * keeps it on top.
 */
#include "widgets/account/pwd_reset_page.h"

#include "ui/form_field.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/stepper.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidth = 560;
// The three headers side by side need more room than the column.
constexpr int kRowWidth = 760;
constexpr int kFabSize = 56;
constexpr int kFabMargin = 16;

// Three rows of a dot and a line: the list icon of the layout switch.
QIcon listIcon(const QColor &color)
{
    // The bitmap has 48 by 48 pixels, but with the ratio set to 2 the painter works in 24 by 24
    // units, so the icon is sharp on dense screens.
    const qreal dpr = 2.0;
    QPixmap pixmap(QSize(24, 24) * dpr);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int row = 0; row < 3; ++row) {
        // The rows sit at 6, 12 and 18; a line is 2 high and starts at y - 1, which centres it on
        // its dot.
        const qreal y = 6 + row * 6;
        p.drawEllipse(QPointF(4.5, y), 1.6, 1.6);
        p.drawRoundedRect(QRectF(8, y - 1, 13, 2), 1, 1);
    }
    p.end();
    return QIcon(pixmap);
}

ui::FormField *makeField(const QString &label, const char *name, bool obscured, QWidget *parent)
{
    auto *f = new ui::FormField(label, QString(), parent);
    f->setObjectName(QLatin1String(name));
    f->field()->setObscured(obscured);
    return f;
}

// Moves fields that were created with another parent into a new form. The form itself has no
// parent yet; the constructor passes it to the stepper with addStep().
QWidget *formOf(std::initializer_list<ui::FormField *> fields)
{
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    for (ui::FormField *f : fields) {
        f->setParent(form);
        column->addWidget(f);
    }
    return form;
}

} // namespace

PwdResetPage::PwdResetPage(QWidget *parent) : QWidget(parent), m_state(new PwdResetPageState(this))
{
    setObjectName(QStringLiteral("PwdResetPage"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("pwdResetScroll"));
    scroll->setProperty("role", QStringLiteral("plain"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    // The bottom margin is 56 + 2 * 16 = 88, so the end of the content can be scrolled clear of
    // the floating button.
    centre->setContentsMargins(0, 8, 0, kFabSize + 2 * kFabMargin);
    m_stepper = new ui::Stepper(canvas);
    m_stepper->setMaximumWidth(kColumnWidth);
    centre->addWidget(m_stepper);
    scroll->setWidget(canvas);

    m_scaffold = new ui::PageScaffold(QStringLiteral("Password Recovery"), scroll, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    m_email = makeField(QStringLiteral("Email address"), "emailField", false, this);
    m_code = makeField(QStringLiteral("Enter code sent to your email."), "codeField", false, this);
    m_password = makeField(QStringLiteral("New password"), "newPasswordField", true, this);
    m_confirm = makeField(QStringLiteral("Confirm"), "confirmField", true, this);
    // The at() calls below need at least three entries; a further step in the state would need its
    // own form here as well.
    const QList<ui::StepInfo> steps = m_state->steps();
    QWidget *emailForm = formOf({m_email});
    QWidget *codeForm = formOf({m_code});
    QWidget *passwordForm = formOf({m_password, m_confirm});
    m_stepper->addStep(steps.at(0), emailForm);
    m_stepper->addStep(steps.at(1), codeForm);
    m_stepper->addStep(steps.at(2), passwordForm);
    ui::FormKeys::install(emailForm, {m_email->field()}, m_stepper->continueButton());
    ui::FormKeys::install(codeForm, {m_code->field()}, m_stepper->continueButton());
    ui::FormKeys::install(passwordForm, {m_password->field(), m_confirm->field()}, m_stepper->continueButton());

    // A direct child of the page, outside the layout, so that it floats over the scaffold; raise()
    // puts it above its siblings.
    m_switch = ui::makeButton(ui::ButtonVariant::Tonal, QString(), this);
    m_switch->setObjectName(QStringLiteral("stepperLayoutButton"));
    m_switch->setIcon(listIcon(theme::scheme().onSecondaryContainer));
    m_switch->setIconSize(QSize(24, 24));
    m_switch->setFixedSize(kFabSize, kFabSize);
    m_switch->setToolTip(tr("Vertical or horizontal steps"));
    m_switch->raise();

    // next() and send() read the texts through these controllers, so they are bound before any
    // press can arrive.
    m_state->emailController.bind(m_email->field());
    m_state->codeController.bind(m_code->field());
    m_state->passwordController.bind(m_password->field());
    m_state->confirmController.bind(m_confirm->field());

    connect(m_stepper, &ui::Stepper::continuePressed, m_state, &PwdResetPageState::next);
    connect(m_stepper, &ui::Stepper::cancelPressed, m_state, &PwdResetPageState::cancel);
    connect(m_stepper, &ui::Stepper::stepTapped, m_state, &PwdResetPageState::goTo);
    connect(m_switch, &QPushButton::clicked, m_state, &PwdResetPageState::switchStepType);
    connect(m_state, &PwdResetPageState::changed, this, &PwdResetPage::redraw);
    // The busy flag goes straight to the stepper, without passing through redraw().
    connect(m_state, &PwdResetPageState::busyChanged, m_stepper, &ui::Stepper::setBusy);
    connect(m_state, &PwdResetPageState::finished, this, [this] { ui::Navigator::popFrom(this); });
    // No change has been signalled yet, so the first state is drawn by hand.
    redraw();
}

// Copies the whole visible state each time, so a caller need not say what changed. Empty error
// texts are passed on too, which takes back an earlier message.
void PwdResetPage::redraw()
{
    m_password->setError(m_state->passwordError);
    m_confirm->setError(m_state->confirmError);
    m_stepper->setSteps(m_state->steps());
    m_stepper->setType(m_state->stepperType);
    // The cap moves with the layout: 760 for horizontal steps, back to 560 for vertical ones.
    m_stepper->setMaximumWidth(m_state->stepperType == ui::StepperType::Horizontal ? kRowWidth : kColumnWidth);
    m_stepper->setCurrentStep(m_state->currentStep);
    m_switch->raise();
}

void PwdResetPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSwitch();
}

void PwdResetPage::placeSwitch()
{
    // Measured from the lower right corner: in a page of 800 by 600 the button lands at 728, 528,
    // which leaves 16 free on both sides.
    m_switch->move(width() - kFabSize - kFabMargin, height() - kFabSize - kFabMargin);
    m_switch->raise();
}
