/*
 * Shows two stages in one column, with a message card below them, and leaves every decision to
 * VerifyEmailPageState. Both stages are built once in the constructor and stay alive; redraw()
 * shows the one that matches the state's stage number. Clicks and the Return key call start(),
 * submit() or resend() on the state. It answers through changed() for texts and visibility,
 * inFlightChanged() for the buttons, and finished(), which closes the page with a text result.
 */
#include "widgets/account/verify_email_page.h"

#include "ui/busy_button.h"
#include "ui/components/spacing.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidth = 560;

// The card comes with its column layout installed, because callers add their content through
// card->layout(), which would be null without it. The parent owns the card.
QFrame *makeCard(QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setProperty("surface", QStringLiteral("card"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    return card;
}

// Changes the label in place and returns the same pointer, so a new label can be sized and added
// in one expression. The font is copied, altered and set again because font() gives read access
// only.
ui::Label *sized(ui::Label *label, int pixels)
{
    QFont f = label->font();
    f.setPixelSize(pixels);
    label->setFont(f);
    label->setWordWrap(true);
    return label;
}

} // namespace

VerifyEmailPage::VerifyEmailPage(const QString &email, QWidget *parent)
    : QWidget(parent), m_state(new VerifyEmailPageState(email, this))
{
    setObjectName(QStringLiteral("VerifyEmailPage"));
    auto *scroll = new QScrollArea;
    scroll->setProperty("role", QStringLiteral("plain"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *canvas = new QWidget;
    auto *centre = new QHBoxLayout(canvas);
    centre->setContentsMargins(24, 16, 24, 16);
    auto *columnHost = new QWidget(canvas);
    columnHost->setMaximumWidth(kColumnWidth);
    centre->addWidget(columnHost);
    auto *column = new QVBoxLayout(columnHost);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    scroll->setWidget(canvas);

    // The builders read the address from m_state, which the initialiser list has already created.
    // They also set the button and field pointers that are null until then, so the connections
    // below depend on this order.
    m_stage0 = buildEmail();
    m_stage1 = buildCheckCode();
    // The stages are created without a parent; adding them to the column makes them children of
    // columnHost, which then deletes them.
    column->addWidget(m_stage0);
    column->addWidget(m_stage1);

    m_messageCard = makeCard(columnHost);
    m_messageCard->setObjectName(QStringLiteral("messageCard"));
    m_message = sized(new ui::Label(m_messageCard), 16);
    m_message->setObjectName(QStringLiteral("verifyMessage"));
    // Selectable, so the support subject can be copied.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_messageCard->layout()->addWidget(m_message);
    column->addWidget(m_messageCard);
    // The stretch takes the spare height, so the stage and the card stay at the top of a tall
    // window.
    column->addStretch();

    m_scaffold = new ui::PageScaffold(QStringLiteral("Email Verification"), scroll, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scaffold);

    m_state->codeController.bind(m_code);
    connect(m_start, &QPushButton::clicked, m_state, &VerifyEmailPageState::start);
    connect(m_submit, &QPushButton::clicked, m_state, &VerifyEmailPageState::submit);
    connect(m_code, &QLineEdit::returnPressed, m_state, &VerifyEmailPageState::submit);
    connect(m_resend, &QPushButton::clicked, m_state, &VerifyEmailPageState::resend);
    connect(m_state, &VerifyEmailPageState::changed, this, &VerifyEmailPage::redraw);
    connect(m_state, &VerifyEmailPageState::inFlightChanged, this, &VerifyEmailPage::showBusy);
    connect(m_state, &VerifyEmailPageState::unfocusCode, m_code, [this] { m_code->clearFocus(); });
    connect(m_state, &VerifyEmailPageState::finished, this, [this](const QString &result) {
        ui::Navigator::popFrom(this, QVariant(result));
    });
    // The first draw settles which stage is visible. initState() comes last, when the field is
    // bound and the signals are connected, so whatever it emits reaches the page.
    redraw();
    m_state->initState();
}

QWidget *VerifyEmailPage::buildEmail()
{
    auto *stage = new QWidget;
    stage->setObjectName(QStringLiteral("stageSendCode"));
    auto *column = new QVBoxLayout(stage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    QFrame *card = makeCard(stage);
    card->setObjectName(QStringLiteral("addressCard"));
    // The address is copied into the label here and redraw() does not set it again, so a later
    // change of the state's email would not show.
    auto *address = sized(new ui::Label(m_state->email, card), 20);
    address->setObjectName(QStringLiteral("addressLabel"));
    address->setProperty("emphasis", QStringLiteral("bold"));
    card->layout()->addWidget(address);
    card->layout()->addWidget(sized(new ui::Label(QStringLiteral("Click the Start button to verify your email address. "
                                                                 "A confirmation code will be sent to your inbox."), card), 18));
    column->addWidget(card);
    m_start = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Start"), stage);
    m_start->setObjectName(QStringLiteral("startButton"));
    m_start->setMinimumWidth(140);
    m_startBusy = new ui::BusyButton(m_start);
    column->addWidget(m_start, 0, Qt::AlignLeft);
    return stage;
}

// Builds the code form and sets m_code, m_codeError, m_submit, m_resend and two busy helpers. The
// constructor must call it once, before it binds the field or calls redraw().
QWidget *VerifyEmailPage::buildCheckCode()
{
    auto *stage = new QWidget;
    stage->setObjectName(QStringLiteral("stageCheckCode"));
    auto *column = new QVBoxLayout(stage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QFrame *card = makeCard(stage);
    card->setObjectName(QStringLiteral("sentCard"));
    auto *sent = sized(new ui::Label(QStringLiteral("Verification code was sent to ") + m_state->email + QStringLiteral("."), card), 20);
    sent->setObjectName(QStringLiteral("sentLabel"));
    card->layout()->addWidget(sent);
    column->addWidget(card);
    column->addWidget(new VerticalSpacing(20, stage));

    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(12);
    auto *fieldColumn = new QVBoxLayout;
    fieldColumn->setSpacing(4);
    m_code = new ui::TextField(QString(), stage);
    m_code->setObjectName(QStringLiteral("codeField"));
    m_code->setFixedWidth(220);
    fieldColumn->addWidget(m_code);
    auto *caption = new ui::Label(QStringLiteral("Enter code"), stage);
    caption->setProperty("tone", QStringLiteral("variant"));
    theme::setTextStyle(caption, theme::TextStyle::BodySmall);
    fieldColumn->addWidget(caption);
    m_codeError = new ui::Label(stage);
    m_codeError->setObjectName(QStringLiteral("codeError"));
    m_codeError->setProperty("tone", QStringLiteral("error"));
    theme::setTextStyle(m_codeError, theme::TextStyle::BodySmall);
    // Hidden until there is a text, so the layout keeps no room for an empty error line. redraw()
    // shows it again.
    m_codeError->hide();
    fieldColumn->addWidget(m_codeError);
    codeRow->addLayout(fieldColumn);
    m_submit = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Submit"), stage);
    m_submit->setObjectName(QStringLiteral("submitButton"));
    m_submit->setMinimumWidth(130);
    m_submitBusy = new ui::BusyButton(m_submit);
    // The column beside it holds the field, the caption and at times the error line. Aligned to
    // the top, the button stays level with the field when that line appears and the row grows.
    codeRow->addWidget(m_submit, 0, Qt::AlignTop);
    codeRow->addStretch(1);
    column->addLayout(codeRow);
    column->addWidget(new VerticalSpacing(20, stage));

    auto *resendRow = new QHBoxLayout;
    auto *question = new ui::Label(QStringLiteral("Did not receive code?"), stage);
    theme::setTextStyle(question, theme::TextStyle::BodyLarge);
    // The stretch factor gives the question the spare width, which puts "Resend" at the right
    // edge.
    resendRow->addWidget(question, 1);
    m_resend = ui::makeButton(ui::ButtonVariant::Text, QStringLiteral("Resend"), stage);
    m_resend->setObjectName(QStringLiteral("resendButton"));
    m_resend->setMinimumWidth(130);
    m_resendBusy = new ui::BusyButton(m_resend);
    resendRow->addWidget(m_resend);
    column->addLayout(resendRow);
    // Takes the field and the button as pointers, so it has to follow their creation.
    ui::FormKeys::install(stage, {m_code}, m_submit);
    return stage;
}

// isHidden() tells whether this widget itself was hidden. isVisible() would also be false while
// the page is not on screen, and stage 1 would then be reported as 0.
int VerifyEmailPage::shownStage() const { return m_stage1->isHidden() ? 0 : 1; }

// Sets everything from the state each time, so it can run at any moment after construction and
// twice in a row without harm. An empty message hides the whole card, not just its text.
void VerifyEmailPage::redraw()
{
    m_stage0->setVisible(m_state->stage == 0);
    m_stage1->setVisible(m_state->stage == 1);
    m_codeError->setText(m_state->codeError);
    m_codeError->setVisible(!m_state->codeError.isEmpty());
    m_message->setText(m_state->message);
    m_messageCard->setVisible(!m_state->message.isEmpty());
}

void VerifyEmailPage::showBusy()
{
    // The button that sent the request turns; the others wait with it, one request at a time.
    const VerifyEmailPageState::InFlight flight = m_state->inFlight();
    // Send covers both the first code and a repeat, so the stage decides which button turns. With
    // Send at stage 1, "Resend" is busy, "Start" is not, and both "Submit" and "Resend" are
    // disabled until the flight is None again.
    const bool sending = flight == VerifyEmailPageState::InFlight::Send;
    const bool checking = flight == VerifyEmailPageState::InFlight::Check;
    m_startBusy->setBusy(sending && m_state->stage == 0);
    m_resendBusy->setBusy(sending && m_state->stage == 1);
    m_submitBusy->setBusy(checking);
    m_submit->setEnabled(flight == VerifyEmailPageState::InFlight::None);
    m_resend->setEnabled(flight == VerifyEmailPageState::InFlight::None);
}
