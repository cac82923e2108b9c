/*
 * Draws one call and forwards its input: CallScreenState makes the decisions, and this widget
 * holds no call logic. Control runs in a loop, where a press, a typed key or a resize goes to the
 * state, the state emits changed, and redraw reads everything back from it. Button rows are
 * compared with the last set shown and rebuilt only when they differ. The video streams are
 * borrowed from the state, so the renderers must let go of them before the call or the state goes.
 * The button panel and the own preview are placed by hand rather than by a layout, so each redraw
 * places them again.
 */
#include "widgets/myPhone/call_screen_widget.h"

#include "core/async.h"
#include "kit/theme/kit_fonts.h"
#include "models/sip/sip_model.h"
#include "sip/user_agent.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/video_renderer.h"
#include "ui/widgets.h"
#include "widgets/action_button.h"
#include "widgets/myPhone/call_screen_state.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Gap in pixels between the panel's lower edge and the window's lower edge.
constexpr int kButtonsBottom = 24;
// Upper bounds for the panel's width; a window narrower than the bound gets its own width instead
// (see placeButtons).
constexpr int kButtonsWidthMaximised = 320;
constexpr int kButtonsWidthMinimised = 200;
constexpr int kLocalVideoAnimationMs = 300;
constexpr int kTitlePixels = 18;
constexpr int kTimePixels = 14;

const QColor kTitleBar(0x20, 0x21, 0x24);

// None gives an invalid colour. The row builder doesn't ask for that case and leaves the button's
// own default fill in place.
QColor fillColor(CallButton::Fill fill)
{
    switch (fill) {
    case CallButton::Fill::Red: return QColor(0xE5, 0x39, 0x35);
    case CallButton::Fill::Green: return QColor(0x43, 0xA0, 0x47);
    case CallButton::Fill::Grey: return ActionButton::midGrey();
    case CallButton::Fill::None: break;
    }
    return QColor();
}

// The family follows the application font and only the size is replaced. The background is
// transparent so that the title bar's colour shows through.
QLabel *whiteLabel(int pixels, QWidget *parent)
{
    auto *label = new ui::Label(parent);
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    return label;
}

} // namespace

// The widgets, the animation and the state are plain pointers because Qt's parent-child tree owns
// them; this struct frees none of them.
struct CallScreenWidget::Private {
    CallScreenState *state = nullptr;
    QFrame *titleBar = nullptr;
    QPushButton *sizeButton = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *title = nullptr;
    QLabel *time = nullptr;
    QLabel *mediaStatus = nullptr;
    QLabel *remoteHold = nullptr;
    QWidget *body = nullptr;
    ui::VideoRenderer *remote = nullptr;
    ui::VideoRenderer *local = nullptr;
    QPropertyAnimation *localAnimation = nullptr;
    QWidget *buttonsPanel = nullptr;
    // The specs the present buttons were made from, kept for comparison with the state's next
    // answer.
    CallButtonRows shownRows;
    // Tells "nothing built yet" from "built with no rows", since shownRows is empty in both cases.
    bool rowsBuilt = false;
    // Runs parallel to shownRows. It is cleared on each rebuild, so it doesn't keep pointers to
    // buttons that are waiting for deletion.
    QList<QList<ActionButton *>> buttons;
    // Set once when the call's end is handled and not reset, so no stream is attached to the
    // renderers after that.
    bool renderersReleased = false;
};

// The widgets are built before the state because redraw writes into them. The state's constructor
// already runs its opening steps, and a signal it emits then reaches nobody, as the connections
// are made afterwards; the redraw at the end picks up whatever those steps changed.
CallScreenWidget::CallScreenWidget(QPointer<sip::Call> call, QString uuid, bool autoAnswer,
                                   std::shared_ptr<SipModel> sip, HomePageContext context, QWidget *parent)
    : QWidget(parent), d(std::make_unique<Private>())
{
    setObjectName(QStringLiteral("CallScreenWidget"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildTitleBar());
    // The stretch of 1 gives the body all the height the title bar leaves. The button panel stays
    // out of this column, so it can lie over the video without taking space from it.
    column->addWidget(buildBody(pal), 1);
    buildButtonsPanel();

    d->state = new CallScreenState(std::move(call), std::move(uuid), autoAnswer, std::move(sip), std::move(context), this);
    connect(d->state, &CallScreenState::changed, this, &CallScreenWidget::redraw);
    // A tick changes the clock text alone, so it skips the full redraw.
    connect(d->state, &CallScreenState::clockTicked, this, [this](const QString &label) { d->time->setText(label); });
    connect(d->state, &CallScreenState::transferDialogRequested, this, [this] {
        async::detached(showAttendedTransferDialog(), QStringLiteral("call_screen_widget: attended transfer dialog"));
    });
    connect(d->sizeButton, &QPushButton::clicked, d->state, &CallScreenState::toggleMaximised);
    // Closing means hanging up: the widget doesn't close itself here.
    connect(d->closeButton, &QPushButton::clicked, d->state, &CallScreenState::_handleHangup);
    redraw();
}

// The size control, the peer's number over the clock (and the media and hold notes), the close control.
QWidget *CallScreenWidget::buildTitleBar()
{
    d->titleBar = new QFrame(this);
    d->titleBar->setObjectName(QStringLiteral("callTitleBar"));
    d->titleBar->setStyleSheet(QStringLiteral("#callTitleBar { background: %1; }"
                                              "#callTitleBar QPushButton { background: transparent; border: none; padding: 4px; }"
                                              "#callTitleBar QPushButton:hover { background: rgba(255, 255, 255, 40); }")
                                   .arg(kTitleBar.name()));
    auto *bar = new QHBoxLayout(d->titleBar);
    bar->setContentsMargins(8, 4, 8, 4);
    d->sizeButton = ui::makeButton(ui::ButtonVariant::Icon, QString(), d->titleBar);
    d->sizeButton->setObjectName(QStringLiteral("sizeButton"));
    d->sizeButton->setIconSize(QSize(24, 24));
    bar->addWidget(d->sizeButton);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(0);
    d->title = whiteLabel(kTitlePixels, d->titleBar);
    d->title->setObjectName(QStringLiteral("remoteIdentityLabel"));
    d->time = whiteLabel(kTimePixels, d->titleBar);
    d->time->setObjectName(QStringLiteral("timeLabel"));
    // Says when the call is up but its media is not (the clock alone would look like a working call).
    d->mediaStatus = whiteLabel(kTimePixels, d->titleBar);
    d->mediaStatus->setObjectName(QStringLiteral("mediaStatusLabel"));
    d->mediaStatus->hide();
    titles->addWidget(d->title);
    titles->addWidget(d->time);
    titles->addWidget(d->mediaStatus);
    d->remoteHold = whiteLabel(kTimePixels, d->titleBar);
    d->remoteHold->setObjectName(QStringLiteral("remoteHoldLabel"));
    d->remoteHold->setText(CallScreenState::remoteHoldText());
    d->remoteHold->hide();
    titles->addWidget(d->remoteHold);
    // The stretch gives the labels all the width between the two controls, which keeps the close
    // control at the right edge.
    bar->addLayout(titles, 1);
    d->closeButton = ui::makeButton(ui::ButtonVariant::Icon, QString(), d->titleBar);
    d->closeButton->setObjectName(QStringLiteral("closeButton"));
    d->closeButton->setIcon(kit::materialIcon(QStringLiteral("close"), 24, Qt::white));
    d->closeButton->setIconSize(QSize(24, 24));
    bar->addWidget(d->closeButton);
    return d->titleBar;
}

// The call's video on black: the peer's picture filling it, the own preview that slides to its corner.
QWidget *CallScreenWidget::buildBody(const QPalette &black)
{
    d->body = new QWidget(this);
    d->body->setObjectName(QStringLiteral("callBody"));
    d->body->setAutoFillBackground(true);
    d->body->setPalette(black);
    d->remote = new ui::VideoRenderer(d->body);
    d->remote->setObjectName(QStringLiteral("remoteVideo"));
    d->remote->hide();
    d->local = new ui::VideoRenderer(d->body);
    d->local->setObjectName(QStringLiteral("localVideo"));
    d->local->setMirrored(true);
    // Zero size, as the state's geometry is until the first stream.
    d->local->setGeometry(0, 0, 0, 0);
    d->local->hide();
    // Animates the widget's geometry property, so position and size change together.
    d->localAnimation = new QPropertyAnimation(d->local, "geometry", this);
    d->localAnimation->setDuration(kLocalVideoAnimationMs);
    return d->body;
}

// The panel of button rows, placed over the body's lower edge by placeButtons().
void CallScreenWidget::buildButtonsPanel()
{
    d->buttonsPanel = new QWidget(this);
    d->buttonsPanel->setObjectName(QStringLiteral("callButtons"));
    auto *rows = new QVBoxLayout(d->buttonsPanel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    // This stretch stays at index 0 for the panel's whole life: it pushes the rows down, and the
    // rebuild counts on it being there.
    rows->addStretch();
}

// Can run at any time and as often as needed, since every value is read afresh from the state. The
// rows come first because placeButtons measures the panel's height from them.
void CallScreenWidget::redraw()
{
    rebuildButtonRowsIfChanged();
    const bool maximised = d->state->isMaximised();
    d->sizeButton->setIcon(kit::materialIcon(maximised ? QStringLiteral("fullscreen_exit") : QStringLiteral("fullscreen"),
                                             24, Qt::white));
    d->sizeButton->setToolTip(maximised ? QStringLiteral("exit full screen") : QStringLiteral("full screen"));
    d->title->setText(d->state->remote_identity());
    d->time->setText(d->state->timeLabel());
    d->mediaStatus->setText(d->state->mediaStatus());
    d->mediaStatus->setVisible(!d->state->mediaStatus().isEmpty());
    d->remoteHold->setVisible(d->state->heldByRemote() && !d->state->endOfCallDone());
    drawVideo();
    placeButtons(maximised);
}

// A press may end in a redraw while the pressed button is still handling its click: the old buttons go on a
// later turn (deleteLater).
void CallScreenWidget::rebuildButtonRowsIfChanged()
{
    const CallButtonRows next = d->state->buttonRows();
    if (d->rowsBuilt && next == d->shownRows)
        return;
    d->rowsBuilt = true;
    d->shownRows = next;
    auto *rowsLayout = static_cast<QVBoxLayout *>(d->buttonsPanel->layout());
    // Index 0 is the stretch, so rows are taken from index 1 until only the stretch is left: with
    // three rows the count falls from 4 to 1. takeAt hands over the layout item but not its
    // widget, so the two are disposed of separately. Hiding the old row at once keeps it from
    // being drawn beside the new one until it is deleted.
    while (rowsLayout->count() > 1) {
        QLayoutItem *item = rowsLayout->takeAt(1);
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    d->buttons.clear();
    for (const QList<CallButton> &specs : next) {
        auto *rowWidget = new QWidget(d->buttonsPanel);
        auto *row = new QHBoxLayout(rowWidget);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        QList<ActionButton *> rowButtons;
        for (const CallButton &spec : specs) {
            ActionButton::Options o;
            o.title = spec.title;
            o.subTitle = spec.subTitle;
            o.icon = spec.icon;
            o.checked = spec.checked;
            o.number = spec.kind == CallButton::Kind::Digit;
            if (spec.fill != CallButton::Fill::None)
                o.fillColor = fillColor(spec.fill);
            // The press handler holds a guarded pointer and its own copy of the spec, because the
            // specs in this loop are gone by the time the user clicks.
            QPointer<CallScreenState> state(d->state);
            o.onPressed = [state, spec] {
                if (state)
                    state->press(spec);
            };
            auto *b = new ActionButton(std::move(o), rowWidget);
            b->setObjectName(spec.name());
            // One stretch before each button and one after the last spread them evenly: three
            // buttons get four equal gaps.
            row->addStretch(1);
            row->addWidget(b);
            rowButtons << b;
        }
        row->addStretch(1);
        rowsLayout->addWidget(rowWidget);
        // A child added to a visible parent starts hidden, and a layout leaves hidden widgets out
        // of its size hint. Showing the row now lets placeButtons, later in the same redraw, count
        // its height.
        rowWidget->setVisible(true);
        d->buttons << rowButtons;
    }
    // The pad that opens takes the keyboard (the button that opened it is gone), so typing sends tones.
    if (d->state->numPadShown() && isVisible() && !isAncestorOf(QApplication::focusWidget()))
        setFocus(Qt::OtherFocusReason);
}

// The picture ends with the call: the streams belong to the call and go with it.
void CallScreenWidget::drawVideo()
{
    // This must come before the streams are chosen below: once the flag is set, both are taken as
    // null and both renderers are hidden.
    if (d->state->endOfCallDone() && !d->renderersReleased) {
        d->renderersReleased = true;
        d->remote->release();
        d->local->release();
    }
    // A call without video shows neither picture, even if it has audio streams.
    const bool video = !d->state->voiceonly() && !d->renderersReleased;
    platform::MediaStream *remote = video ? d->state->remoteStream() : nullptr;
    platform::MediaStream *local = video ? d->state->localStream() : nullptr;
    // Redraws are frequent, so a stream is set only when it differs from the one already playing.
    if (d->remote->stream() != remote)
        d->remote->setStream(remote);
    if (d->local->stream() != local)
        d->local->setStream(local);
    d->remote->setVisible(remote != nullptr);
    d->local->setVisible(local != nullptr);

    const CallScreenState::LocalVideoGeometry g = d->state->localVideoGeometry();
    // Measured from the body's right edge. A body 800 wide with a 200 x 150 preview and margin 15
    // gives x = 800 - 200 - 15 = 585 and y = 15; a preview as large as the body with margin 0
    // gives x = 0.
    const QRect target(d->body->width() - g.size.width() - g.margin, g.margin, g.size.width(), g.size.height());
    // Compared with where the slide will end, not with where the preview is now, so a redraw in
    // mid-slide doesn't restart it. A new target starts from the current place, which avoids a
    // jump.
    if (d->localAnimation->endValue().toRect() != target) {
        d->localAnimation->stop();
        d->localAnimation->setStartValue(d->local->geometry());
        d->localAnimation->setEndValue(target);
        d->localAnimation->start();
    }
    // The body has no layout, so the peer's picture is fitted to it here and the preview is kept
    // on top.
    d->remote->setGeometry(d->body->rect());
    d->local->raise();
}

// Centres the panel over the lower edge. In an 800 x 600 maximised window, a panel 100 high goes
// to x = (800 - 320) / 2 = 240 and y = 600 - 24 - 100 = 476. The coordinates are the whole
// window's, title bar included, because the panel is a child of the window and not of the body.
void CallScreenWidget::placeButtons(bool maximised)
{
    const int panelWidth = qMin(width(), maximised ? kButtonsWidthMaximised : kButtonsWidthMinimised);
    // Applies pending layout changes first, so that the size hint covers rows that were just
    // rebuilt.
    d->buttonsPanel->layout()->activate();
    const int panelHeight = d->buttonsPanel->sizeHint().height();
    d->buttonsPanel->setGeometry((width() - panelWidth) / 2, height() - kButtonsBottom - panelHeight, panelWidth,
                                 panelHeight);
    d->buttonsPanel->raise();
}

// The state is a Qt child, which the base class deletes after this body has run; that is what
// makes the order below hold.
CallScreenWidget::~CallScreenWidget()
{
    // The renderers let go of the streams before the state (and with it the captured stream) goes.
    d->remote->release();
    d->local->release();
}

QString CallScreenWidget::uuid() const { return d->state->uuid(); }

void CallScreenWidget::setMaximised(bool maximised) { d->state->setMaximised(maximised); }

bool CallScreenWidget::isMaximised() const { return d->state->isMaximised(); }

CallScreenState *CallScreenWidget::state() const { return d->state; }

// The pointers are good until the next change of rows, which schedules these buttons for deletion.
QList<QList<ActionButton *>> CallScreenWidget::buttonRows() const { return d->buttons; }

// Searches only the present rows, so a button that was replaced but not yet deleted isn't found.
ActionButton *CallScreenWidget::button(const QString &name) const
{
    for (const QList<ActionButton *> &row : d->buttons)
        for (ActionButton *b : row)
            if (b->objectName() == name)
                return b;
    return nullptr;
}

QLabel *CallScreenWidget::titleLabel() const { return d->title; }

QLabel *CallScreenWidget::timeLabel() const { return d->time; }

QPushButton *CallScreenWidget::sizeButton() const { return d->sizeButton; }

QPushButton *CallScreenWidget::closeButton() const { return d->closeButton; }

ui::VideoRenderer *CallScreenWidget::localRenderer() const { return d->local; }

ui::VideoRenderer *CallScreenWidget::remoteRenderer() const { return d->remote; }

// Uses the typed text rather than the key code, so * and # work wherever the keyboard layout puts
// them. Keys the pad doesn't take go to the base class, which lets them travel on to the parent.
void CallScreenWidget::keyPressEvent(QKeyEvent *event)
{
    if (d->state->typeOnPad(event->text())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CallScreenWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The body gets its new size from the layout first; the local video follows it.
    layout()->activate();
    // The body's size, not the window's, since the preview is placed in the body's coordinates.
    d->state->setWindowSize(d->body->size());
    // The preview and the panel don't follow a layout, so each resize asks for a redraw through
    // the state's signal.
    Q_EMIT d->state->changed();
}

// The field and the buttons meet in the state: each edit stores the target there, and the transfer
// actions read it from there. A transfer that returns false leaves the dialog open, so the user
// can correct the number and try again.
QCoro::Task<void> CallScreenWidget::showAttendedTransferDialog()
{
    // The dialog's handlers run while this coroutine waits, and the call window may close
    // meanwhile, so they hold guarded pointers and check them before use.
    QPointer<CallScreenState> state(d->state);
    auto *dialog = new ui::AlertDialog(QStringLiteral("Enter extension#"));
    dialog->setObjectName(QStringLiteral("attendedTransferDialog"));
    auto *field = new ui::TextField(QString(), dialog);
    field->setObjectName(QStringLiteral("transferTargetField"));
    field->setAlignment(Qt::AlignCenter);
    dialog->setBody(field);
    QObject::connect(field, &QLineEdit::textChanged, dialog, [state](const QString &text) {
        if (state)
            state->setTransferTarget(text);
    });
    QPointer<ui::AlertDialog> guard(dialog);
    dialog->addAction(QStringLiteral("Txfer Now"), [state, guard] {
        if (state && state->blindTransfer() && guard)
            guard->closeWith(std::nullopt);
    })->setObjectName(QStringLiteral("Txfer Now"));
    dialog->addAction(QStringLiteral("Managed Txfer"), [state, guard] {
        if (state && state->_startAttendedTransfer() && guard)
            guard->closeWith(std::nullopt);
    })->setObjectName(QStringLiteral("Managed Txfer"));
    dialog->addAction(QStringLiteral("Cancel"), [guard] {
        if (guard)
            guard->closeWith(std::nullopt);
    })->setObjectName(QStringLiteral("Cancel"));
    ui::RouteOptions options;
    // Only the dialog's own actions are meant to close it, not a click beside it.
    options.dismissible = false;
    options.name = QStringLiteral("attendedTransferDialog");
    field->setFocus();
    co_await ui::showDialog(dialog, options, ui::Navigator::forWidget(this));
}
