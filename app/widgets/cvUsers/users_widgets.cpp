/*
 * Builds small controls for the user pages: a centred column, cards, buttons and labelled text
 * fields. The functions return a finished widget and keep no hold on it; TileButton and
 * MultiLineField are classes because they go on reacting after construction, to resizing and to
 * text changes. Colours are read from the theme once, when a widget is built, so an existing
 * widget keeps the colours it started with.
 */
#include "widgets/cvUsers/users_widgets.h"

#include "ui/busy_indicator.h"
#include "ui/text_controller.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace users {

// Returns a scroll area without a parent, which the caller has to place; it owns body, and body
// owns host. The spare width falls equally on both sides of host: 1000 wide with a margin of 20
// leaves 960, and a maximum of 600 puts 180 on each side.
CentredColumn centredColumn(const char *name, int margin, int maxWidth)
{
    auto *body = new QWidget;
    body->setObjectName(QString::fromLatin1(name));
    body->setAutoFillBackground(true);
    QPalette white = body->palette();
    white.setColor(QPalette::Window, Qt::white);
    body->setPalette(white);
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(margin, margin, margin, margin);
    auto *host = new QWidget(body);
    host->setMaximumWidth(maxWidth);
    centre->addWidget(host);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    return CentredColumn{scroll, body, host, layout};
}

QFrame *card(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    // The selector names the object because a plain QFrame rule would also draw the border around
    // labels in the card, QLabel being a QFrame. Renaming the frame later would lose the style.
    frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 12px; }")
                             .arg(QString::fromLatin1(name), theme::scheme().outlineVariant.name()));
    return frame;
}

TileButton::TileButton(const QString &text, const QColor &color, QWidget *parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(52);
    setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 16px; background: white; border: 1px solid %1;"
                                 " border-radius: 12px; color: %2; font-size: 16px; }"
                                 "QPushButton:hover { background: %3; }"
                                 "QPushButton:disabled { color: %4; }")
                      .arg(theme::scheme().outlineVariant.name(), color.name(), theme::scheme().surfaceContainerLow.name(),
                           color.lighter(150).name()));
    m_busy = new ui::BusyIndicator(22, this);
    m_busy->setObjectName(QStringLiteral("tileBusy"));
    m_busy->hide();
}

void TileButton::setBusy(bool busy)
{
    // Busy and enabled are tied together: setBusy(false) enables the button whatever disabled it
    // before.
    setEnabled(!busy);
    m_busy->setVisible(busy);
}

// isVisibleTo ignores whether the button itself is on screen, so a busy tile counts as busy while
// its page is hidden; isVisible would say false.
bool TileButton::isBusy() const { return m_busy->isVisibleTo(this); }

void TileButton::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    // The indicator is in no layout and is placed by hand: in a tile of 300 by 52, one of 22 by 22
    // goes to x 264, y 15.
    m_busy->move(width() - m_busy->width() - 14, (height() - m_busy->height()) / 2);
}

QToolButton *iconTextButton(const QString &iconPath, const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(text);
    button->setIcon(ui::svgIcon(iconPath, 22, theme::scheme().primary));
    button->setIconSize(QSize(22, 22));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(72, 52);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: %2; border: none; border-radius: 10px;"
                                         " padding: 4px 12px; font-size: 13px; }"
                                         "QToolButton:hover { background: %3; }")
                              .arg(theme::scheme().surfaceContainerLow.name(), theme::scheme().primary.name(),
                                   theme::scheme().surfaceContainerHigh.name()));
    return button;
}

// A diameter of 40 gives a corner radius of 20, hence a circle, and an icon of 20 by 20.
QToolButton *roundIconButton(const QIcon &icon, const QString &tip, int diameter, QWidget *parent, const QColor &background)
{
    auto *button = new QToolButton(parent);
    button->setToolTip(tip);
    button->setIcon(icon);
    button->setIconSize(QSize(diameter / 2, diameter / 2));
    button->setFixedSize(diameter, diameter);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 1px solid %2; border-radius: %3px; }"
                                         "QToolButton:hover { background: %4; }")
                              .arg(background.name(), theme::scheme().outlineVariant.name())
                              .arg(diameter / 2)
                              .arg(background.darker(108).name()));
    return button;
}

MultiLineField::MultiLineField(ui::TextController &controller, int lines, QWidget *parent) : QPlainTextEdit(parent)
{
    setTabChangesFocus(true);
    // Set before the signals are connected, so taking over the controller's text does not write it
    // back.
    setPlainText(controller.text());
    const int line = fontMetrics().lineSpacing();
    setFixedHeight(line * lines + 22);
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: white; border: 1px solid %1; border-radius: 8px; padding: 4px 6px; }"
                                 "QPlainTextEdit:focus { border: 2px solid %2; }")
                      .arg(theme::scheme().outline.name(), theme::scheme().primary.name()));
    QPointer<QPlainTextEdit> guard(this);
    QPointer<ui::TextController> source(&controller);
    connect(this, &QPlainTextEdit::textChanged, &controller, [guard, source] {
        if (guard && source)
            source->setText(guard->toPlainText());
    });
    connect(&controller, &ui::TextController::textChanged, this, [guard](const QString &text) {
        // The comparison ends the round trip: typing sets the controller, and its signal brings
        // back the text the field already has. Without it setPlainText would run while the user
        // types, moving the cursor to the start and clearing the undo history.
        if (guard && guard->toPlainText() != text)
            guard->setPlainText(text);
    });
}

QWidget *labelledField(const QString &label, QWidget *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto *caption = new ui::Label(label, box);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    theme::setTextStyle(caption, theme::TextStyle::LabelLarge);
    column->addWidget(caption);
    // The box takes over the field, so deleting the box deletes the field too.
    field->setParent(box);
    column->addWidget(field);
    return box;
}

} // namespace users
