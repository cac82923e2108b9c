/*
 * Shows the conversation with the assistant as a scrolling history under floating buttons, and
 * opens two bottom sheets for typing a question. Presses are passed to ExtensionAIPageState; its
 * signals come back to append entries, open or close the sheets and scroll down. Each sheet is
 * built anew when it opens, shares the state's input text with its field and redraws on changed().
 * The sheets reach the state through a QPointer, so their handlers do nothing once it is gone. The
 * history and the buttons sit in no layout, so resizeEvent() places them.
 */
#include "widgets/myContact/extension_ai_page.h"

#include "core/async.h"
#include "ui/dialogs.h"
#include "ui/display_text.h"
#include "ui/form_keys.h"
#include "ui/navigator.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "widgets/myContact/extension_ai_page_state.h"

#include <QCoreApplication>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kFieldMinHeight = 50;
constexpr int kFieldMaxHeight = 150;
constexpr int kGap = 20;
const QColor kMicBlue(0x19, 0x76, 0xD2);

// The parent given owns the button. The colours are read from the theme here, once, when the
// button is made.
QToolButton *floatingButton(const char *name, const QString &tip, const QString &icon, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(tip);
    button->setFixedSize(56, 56);
    button->setIconSize(QSize(24, 24));
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(ui::svgIcon(icon, 24, theme::scheme().onPrimaryContainer));
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 16px; }"
                                         "QToolButton:hover { background: %2; }")
                              .arg(theme::scheme().primaryContainer.name(), theme::scheme().primaryContainer.darker(108).name()));
    return button;
}

// The field grows with its text between the two heights, then scrolls.
void fitHeight(QPlainTextEdit *field)
{
    const QFontMetrics metrics(field->font());
    // QPlainTextEdit's document gives its height in lines, not pixels, and counts wrapped lines
    // too; that is why it is multiplied by the line spacing below. An empty text still counts as
    // one line.
    const int lines = qMax(1, int(field->document()->size().height()));
    const int wanted = lines * metrics.lineSpacing() + 2 * int(field->document()->documentMargin()) + 8;
    // With a line spacing of 18 and a document margin of 4, one line wants 18 + 8 + 8 = 34 and is
    // raised to 50, five lines want 106 and get it, and ten want 196 and are held at 150, where
    // the field starts to scroll.
    field->setFixedHeight(qBound(kFieldMinHeight, wanted, kFieldMaxHeight));
}

} // namespace

ExtensionAIPage::ExtensionAIPage(const ExtensionsContext &context, QWidget *parent)
    : QWidget(parent), m_state(new ExtensionAIPageState(context, this))
{
    setObjectName(QStringLiteral("ExtensionAIPage"));
    setAutoFillBackground(true);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("aiHistory"));
    // The column follows the width of the viewport, which lets the long texts wrap; with the
    // horizontal bar off, anything wider could not be reached.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *column = new QWidget;
    m_entries = new QVBoxLayout(column);
    m_entries->setContentsMargins(16, 16, 16, 16);
    m_entries->setSpacing(16);
    // The stretch stays the last item and keeps a short history at the top. renderHistory() counts
    // on it when it inserts.
    m_entries->addStretch();
    m_scroll->setWidget(column);

    m_buttons = new QWidget(this);
    auto *stack = new QVBoxLayout(m_buttons);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    m_chat = floatingButton("aiChatButton", QStringLiteral("Ask the assistant"), QStringLiteral(":/assets/icons/chat.svg"), m_buttons);
    m_search = floatingButton("aiSearchButton", QStringLiteral("Ask about an extension"), QStringLiteral(":/assets/icons/search.svg"),
                              m_buttons);
    stack->addWidget(m_chat);
    stack->addWidget(m_search);

    connect(m_chat, &QToolButton::clicked, m_state, &ExtensionAIPageState::openMessageSheet);
    // openSearch() is a coroutine, so it is started detached; the click handler returns at once
    // while the search goes on.
    connect(m_search, &QToolButton::clicked, m_state,
            [this] { async::detached(m_state->openSearch(), QStringLiteral("ExtensionAIPage: search")); });
    connect(m_state, &ExtensionAIPageState::changed, this, &ExtensionAIPage::renderHistory);
    connect(m_state, &ExtensionAIPageState::messageSheetRequested, this, &ExtensionAIPage::showMessageSheet);
    connect(m_state, &ExtensionAIPageState::messageSheetCloseRequested, this, [this] {
        if (m_messageSheet)
            ui::Navigator::popFrom(m_messageSheet);
    });
    connect(m_state, &ExtensionAIPageState::extensionSheetRequested, this, &ExtensionAIPage::showExtensionSheet);
    // The page is the timer's context, so a scroll still queued when the page is destroyed is
    // dropped.
    connect(m_state, &ExtensionAIPageState::scrollToEndRequested, this, [this] {
        // After the next frame, once the new entry has its height.
        QTimer::singleShot(0, this, &ExtensionAIPage::scrollToEnd);
    });

    renderButtons();
    // Comes last: whatever the state signals from here on finds its slots connected and the
    // widgets built.
    m_state->initState();
}

ExtensionAIPage::~ExtensionAIPage()
{
    // The state is a child of the page and is deleted by the base destructor, after this body, so
    // it can still be used here.
    m_state->dispose();
    // A sheet of this page does not outlive it.
    if (m_messageSheet)
        ui::Navigator::popFrom(m_messageSheet);
    if (m_extensionSheet)
        ui::Navigator::popFrom(m_extensionSheet);
}

void ExtensionAIPage::renderButtons()
{
    // Which buttons exist is decided when the page is drawn.
    m_search->setVisible(m_state->floatingButtons().contains(ExtensionAIPageState::FloatingButton::Search));
    // A hidden button takes no room in the layout, so the container is shrunk to what is left
    // before placeButtons() works out the corner from its size.
    m_buttons->adjustSize();
    placeButtons();
}

// Draws what was added since the last call: with 3 entries shown and 5 in the history it builds
// indexes 3 and 4. changed() also serves the sheets, so a call with nothing new does no work. An
// entry already drawn is not drawn again, so its texts must be complete when it is appended.
void ExtensionAIPage::renderHistory()
{
    const auto &history = m_state->history;
    // Entries are only ever appended.
    for (int i = m_shownEntries; i < history.size(); ++i) {
        auto *entry = new QWidget;
        entry->setObjectName(QStringLiteral("aiEntry"));
        auto *rows = new QVBoxLayout(entry);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        // Selectable, so drawn by QLabel itself: the texts go through displayText() here.
        auto *query = new ui::Label(QStringLiteral("You: ") + ui::displayText(history.at(i).query), entry);
        query->setObjectName(QStringLiteral("aiQuery"));
        auto *response = new ui::Label(QStringLiteral("AI: ") + ui::displayText(history.at(i).response), entry);
        response->setObjectName(QStringLiteral("aiResponse"));
        // The casts give both labels one type, which the braced list needs. The question alone is
        // set in bold.
        for (QLabel *label : {static_cast<QLabel *>(query), static_cast<QLabel *>(response)}) {
            QFont font = label->font();
            font.setPixelSize(theme::textStylePixelSize(theme::TextStyle::BodyLarge));
            font.setBold(label == query);
            label->setFont(font);
            label->setWordWrap(true);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
        rows->addWidget(query);
        rows->addWidget(response);
        // The last index is the stretch's, so the entry goes in just before it: the first one at
        // index 0, the next at 1, which keeps the oldest on top.
        m_entries->insertWidget(m_entries->count() - 1, entry);
    }
    m_shownEntries = int(history.size());
}

void ExtensionAIPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The history and the buttons are placed by hand from the page's size, so both must follow
    // each resize.
    sizeHistory();
    placeButtons();
}

void ExtensionAIPage::sizeHistory()
{
    const int windowHeight = window() ? window()->height() : height();
    // The height comes from the whole window less an allowance, held between 0 and the page's own
    // height. Taking an allowance of 150 as an example, a window of 600 with a page of 500 gives
    // 450; a window of 800 would give 650 and is cut to 500.
    m_scroll->setGeometry(0, 0, qMin(width(), kMaxHistoryWidth), qBound(0, windowHeight - kHeightAllowance, height()));
}

void ExtensionAIPage::placeButtons()
{
    // Keeps 20 pixels to the right and bottom edges: both buttons together are 56 wide and 56 + 12
    // + 56 = 124 high, so a page of 400 by 600 puts them at 324, 456. Raising them keeps them
    // above the history they overlap.
    m_buttons->move(width() - m_buttons->width() - 20, height() - m_buttons->height() - 20);
    m_buttons->raise();
}

void ExtensionAIPage::scrollToEnd()
{
    if (!m_scroll->isVisible())
        return;
    // The entries added last may still wait for their layout, which sets how far the history scrolls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar *bar = m_scroll->verticalScrollBar();
    auto *animation = new QPropertyAnimation(bar, "value", bar);
    animation->setDuration(kScrollMs);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    // The end is read once, at the start, so the pending layouts have to be done by now; an entry
    // that grows later is not followed.
    animation->setEndValue(bar->maximum());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ExtensionAIPage::showMessageSheet()
{
    // One message sheet at a time: a second request while it is open changes nothing.
    if (m_messageSheet)
        return;
    auto *content = new QWidget;
    m_messageSheet = content;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *box = new QFrame(content);
    box->setObjectName(QStringLiteral("aiMessageBox"));
    box->setStyleSheet(QStringLiteral("#aiMessageBox { border: 1px solid %1; border-radius: 8px; }").arg(QColor(Qt::gray).name()));
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 4, 4, 4);
    auto *field = new QPlainTextEdit(box);
    field->setObjectName(QStringLiteral("aiMessageField"));
    field->setPlaceholderText(QStringLiteral("Type your message..."));
    field->setFrameShape(QFrame::NoFrame);
    // A draft left in the shared text shows up again. The field is filled before textChanged is
    // connected, so nothing is written back, and its height has to be fitted by hand.
    field->setPlainText(m_state->input.text());
    fitHeight(field);
    boxRow->addWidget(field, 1);
    auto *mic = new QToolButton(box);
    mic->setObjectName(QStringLiteral("aiMicButton"));
    mic->setFixedSize(40, 40);
    mic->setIconSize(QSize(22, 22));
    mic->setCursor(Qt::PointingHandCursor);
    mic->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; }").arg(kMicBlue.name()));
    // Aligned to the bottom, the microphone stays beside the last line as the field grows.
    boxRow->addWidget(mic, 0, Qt::AlignBottom);
    column->addWidget(box);

    auto *actions = new QHBoxLayout;
    auto *close = new QToolButton(content);
    close->setObjectName(QStringLiteral("aiCloseButton"));
    close->setToolTip(QStringLiteral("Close"));
    close->setIcon(ui::icons::close(theme::scheme().onSurface));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    actions->addWidget(close);
    actions->addStretch();
    QPushButton *send = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Send"), content);
    send->setObjectName(QStringLiteral("aiSendButton"));
    actions->addWidget(send);
    column->addLayout(actions);

    // The sheet is not a child of the page, so its handlers could still run after the state is
    // deleted; the QPointer then reads as null.
    QPointer<ExtensionAIPageState> state(m_state);
    auto drawMic = [mic, state] {
        if (!state)
            return;
        const QString icon = state->listening ? QStringLiteral(":/assets/icons/mic_off.svg") : QStringLiteral(":/assets/icons/mic.svg");
        mic->setIcon(ui::svgIcon(icon, 22, Qt::white));
        mic->setToolTip(state->speechEnabled ? (state->listening ? QStringLiteral("Stop listening") : QStringLiteral("Speak"))
                                             : ExtensionAIPageState::kNotAvailableText);
    };
    drawMic();
    // With content as the context the connection ends with the sheet, so drawMic is not called for
    // a button that no longer exists.
    connect(m_state, &ExtensionAIPageState::changed, content, drawMic);
    // Field and shared text follow each other (the recogniser writes the text, the user the field).
    connect(field, &QPlainTextEdit::textChanged, content, [field, state] {
        fitHeight(field);
        if (state)
            state->input.setText(field->toPlainText());
    });
    connect(&m_state->input, &ui::TextController::textChanged, field, [field](const QString &text) {
        // Ends the loop between the two: typing "hi" sets the shared text, which reports back
        // "hi", and the field already has it. Without the comparison each keystroke would reset
        // the text and throw the cursor to the end.
        if (field->toPlainText() != text) {
            field->setPlainText(text);
            // setPlainText() puts the cursor at the start; at the end, typing goes on after the
            // words just recognised.
            field->moveCursor(QTextCursor::End);
        }
    });
    connect(mic, &QToolButton::clicked, content, [state] {
        if (state)
            async::detached(state->toggleMicrophone(), QStringLiteral("ExtensionAIPage: microphone"));
    });
    connect(close, &QToolButton::clicked, content, [state] {
        if (state)
            state->closeMessageSheet();
    });
    connect(send, &QPushButton::clicked, content, [state, field] {
        field->clearFocus();
        if (state)
            async::detached(state->sendMessage(), QStringLiteral("ExtensionAIPage: send"));
    });

    ui::RouteOptions options;
    options.name = QStringLiteral("aiMessageSheet");
    // A coroutine lambda without captures on purpose: captures live in the lambda object, which is
    // gone when this method returns, while parameters by value are kept in the coroutine until the
    // sheet closes.
    auto run = [](QWidget *sheet, ui::RouteOptions options, QPointer<ExtensionAIPageState> state) -> QCoro::Task<void> {
        co_await ui::showModalBottomSheet(sheet, options);
        // Dismissed by a tap beside it or Escape: nothing keeps listening for a sheet that is gone.
        if (state && state->listening)
            state->closeMessageSheet();
    };
    // A message box as in any chat: Enter sends, Shift+Enter starts a new line.
    ui::FormKeys::install(content, {field}, send)->setEnterSends(field);
    async::detached(run(content, options, state), QStringLiteral("ExtensionAIPage: message sheet"));
}

// Built like the message sheet, but with the state's prompt above a one-line field and a second
// way out to a person.
void ExtensionAIPage::showExtensionSheet()
{
    if (m_extensionSheet)
        return;
    auto *content = new QWidget;
    m_extensionSheet = content;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(kGap, kGap, kGap, kGap);
    column->setSpacing(kGap);
    auto *prompt = new ui::Label(ui::displayText(m_state->prompt), content);
    prompt->setObjectName(QStringLiteral("aiPrompt"));
    prompt->setWordWrap(true);
    prompt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    theme::setTextStyle(prompt, theme::TextStyle::BodyLarge);
    column->addWidget(prompt);
    auto *field = new ui::TextField(QString(), content);
    field->setObjectName(QStringLiteral("aiExtensionField"));
    column->addWidget(field);
    QPushButton *send = ui::makeButton(ui::ButtonVariant::Filled, QStringLiteral("Send"), content);
    send->setObjectName(QStringLiteral("aiExtensionSend"));
    column->addWidget(send);
    QPushButton *live = ui::makeButton(ui::ButtonVariant::Outlined, QStringLiteral("Live Person"), content);
    live->setObjectName(QStringLiteral("aiLivePerson"));
    column->addWidget(live);

    m_state->input.bind(field);
    QPointer<ExtensionAIPageState> state(m_state);
    // The prompt can change while the sheet is open, so it is set again on each changed(). Send is
    // off while a question is being asked; "Live Person" stays available.
    auto draw = [prompt, send, state] {
        if (!state)
            return;
        prompt->setText(ui::displayText(state->prompt));
        send->setEnabled(!state->asking);
    };
    draw();
    connect(m_state, &ExtensionAIPageState::changed, content, draw);
    auto ask = [state, field] {
        field->clearFocus();
        if (state)
            async::detached(state->sendFromExtensionSheet(), QStringLiteral("ExtensionAIPage: extension send"));
    };
    connect(send, &QPushButton::clicked, content, ask);
    // Enter asks as Send does, and not while an answer is awaited (Send is off then).
    ui::FormKeys::install(content, {field}, send);
    connect(live, &QPushButton::clicked, content, [state] {
        if (state)
            state->livePerson();
    });

    ui::RouteOptions options;
    options.name = QStringLiteral("aiExtensionSheet");
    // Nothing has to be done once this sheet closes, so its task is started directly, without a
    // wrapper like the message sheet's.
    async::detached(ui::showModalBottomSheet(content, options), QStringLiteral("ExtensionAIPage: extension sheet"));
}
