/*
 * Couples a self-sizing text area with a decorated frame and a caller's text controller. The area
 * recomputes a fixed height from its laid-out lines when its contents, font or size change. Text
 * flows both ways between area and controller, and a comparison on the way back ends the echo.
 * Focus flows outward only: the area's focus events emit a signal, which the field records and
 * hands to its frame.
 */
#include "kit/components/fields/input_field.h"

#include "kit/components/kit_look.h"
#include "ui/text_controller.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

void setEntryColors(QWidget *entry, const QColor &textColor, const QColor &hintColor)
{
    // The app's style sheet styles every line edit; this one draws on its frame's fill. The palette goes on
    // after the sheet is applied, which would otherwise reset the placeholder's colour.
    if (qobject_cast<QLineEdit *>(entry)) {
        entry->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                                 .arg(textColor.name()));
        // Applies the sheet now rather than when the widget is first shown, so the palette below
        // really comes last.
        entry->ensurePolished();
    }
    QPalette pal = entry->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, textColor);
    pal.setColor(QPalette::PlaceholderText, hintColor);
    entry->setPalette(pal);
    entry->setAutoFillBackground(false);
}

GrowingTextEdit::GrowingTextEdit(std::optional<int> maxLines, QWidget *parent)
    : QPlainTextEdit(parent), m_maxLines(maxLines)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(isSingleLine() ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    if (isSingleLine())
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab moves on to the next widget instead of typing a tab character.
    setTabChangesFocus(true);
    // 12 above and below the text, nothing at its sides (the frame pads those).
    document()->setDocumentMargin(0);
    setViewportMargins(0, 12, 0, 12);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(document(), &QTextDocument::contentsChanged, this, &GrowingTextEdit::fitHeight);
    // No contents signal has fired yet, so the empty area gets its one-line height here.
    fitHeight();
}

// Adds up the layout lines of each paragraph. One that is empty or not laid out yet still counts
// as one: a paragraph wrapped to three lines followed by an empty one gives 3 + 1 = 4.
int GrowingTextEdit::lineCount() const
{
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::max(1, lines);
}

int GrowingTextEdit::visibleLines() const
{
    const int lines = lineCount();
    // A limit below 1 is treated as 1, so the area never collapses. Five lines with a limit of 3
    // show 3.
    return m_maxLines ? std::min(lines, std::max(1, *m_maxLines)) : lines;
}

// Measures the first laid-out line and rounds up, so fractions cannot add up to a cut-off last
// line. Before any layout exists the font's line spacing stands in.
int GrowingTextEdit::lineHeight() const
{
    const QTextBlock first = document()->firstBlock();
    if (first.isValid() && first.layout() && first.layout()->lineCount() > 0)
        return int(std::ceil(first.layout()->lineAt(0).height()));
    return fontMetrics().lineSpacing();
}

void GrowingTextEdit::bind(ui::TextController *controller)
{
    // Copied before the connections exist, so this first fill is not written back to the
    // controller.
    setPlainText(controller->text());
    QPointer<GrowingTextEdit> guard(this);
    // The controller is the context object, so the connection ends with it and the lambda cannot
    // use a deleted controller.
    connect(this, &QPlainTextEdit::textChanged, controller, [this, controller] {
        controller->setText(toPlainText());
    });
    connect(controller, &ui::TextController::textChanged, this, [guard](const QString &t) {
        // Typed text comes back here unchanged; setting it again would move the cursor to the
        // start and drop the undo history.
        if (guard && guard->toPlainText() != t)
            guard->setPlainText(t);
    });
}

void GrowingTextEdit::keyPressEvent(QKeyEvent *event)
{
    if (isSingleLine() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // An ignored key event travels on to the parent widget.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void GrowingTextEdit::insertFromMimeData(const QMimeData *source)
{
    if (!isSingleLine() || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QString text = source->text();
    // Replaced as a pair first, otherwise a Windows line break would become two spaces.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    for (QChar &c : text) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    }
    insertPlainText(text);
}

void GrowingTextEdit::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void GrowingTextEdit::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}

void GrowingTextEdit::changeEvent(QEvent *event)
{
    QPlainTextEdit::changeEvent(event);
    // A new font changes the line height without touching the text.
    if (event->type() == QEvent::FontChange)
        fitHeight();
}

void GrowingTextEdit::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    fitHeight(); // wrapping follows the width
}

// Example with margins of 12 above and below and no frame: two lines of 17 give 2 * 17 + 24 + 1 =
// 59. Setting the height triggers resizeEvent, which calls this again; the comparison with the
// current height ends that loop.
void GrowingTextEdit::fitHeight()
{
    const QMargins around = viewportMargins() + contentsMargins();
    const int margins = int(2 * document()->documentMargin()) + around.top() + around.bottom() + 2 * frameWidth();
    // One pixel more than the lines need, so a text that fits shows no scroll range.
    const int height = visibleLines() * lineHeight() + margins + 1;
    if (height != this->height())
        setFixedHeight(height);
}

InputField::InputField(ui::TextController *controller, const QString &hint, const QString &title,
                       std::optional<int> maxLines, FormFieldStyle style, QWidget *parent)
    : QWidget(parent)
{
    // Created without a parent: the layout below reparents it to the padding widget, which the
    // frame then takes over.
    m_edit = new GrowingTextEdit(maxLines);
    m_edit->setObjectName(QStringLiteral("inputText"));
    m_edit->setFont(kitlook::font(14, 400));
    m_edit->setPlaceholderText(hint);
    setEntryColors(m_edit, kitlook::text(), kitlook::hint());
    m_edit->bind(controller);

    // The text area keeps 8 to its left and right inside whatever frame holds it.
    auto *padded = new QWidget;
    auto *pad = new QVBoxLayout(padded);
    pad->setContentsMargins(8, 0, 8, 0);
    pad->addWidget(m_edit);

    m_frame = new FormFieldWrapper(padded, title, style, false, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);

    connect(m_edit, &GrowingTextEdit::focusChanged, this, [this](bool focused) {
        m_focused = focused;
        m_frame->setFocused(focused);
    });
}

