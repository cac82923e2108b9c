/*
 * Draws a round button and tells a tap from a hold. ActionButton keeps the options and the layout,
 * while ActionButtonFace, its child, paints itself from the owner's colours and reports the
 * presses. A press starts the hold timer and the splash animation; the release stops the one and
 * reverses the other; the click that follows runs the press action unless the timer has already
 * run the long-press one. m_longPressed carries that decision from the timer to the click.
 */
#include "widgets/action_button.h"

#include "kit/theme/kit_fonts.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr int kPressAnimationMs = 200;
// Half of this, 5 pixels, is kept free below the face for the shadow: sizeHint adds the strip and
// paintEvent takes it off again.
constexpr int kElevation = 10;
constexpr int kDigitPixels = 18;
constexpr int kLettersPixels = 8;
constexpr int kTitlePixels = 15;

QFont pixelFont(int pixels, bool bold = false)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

} // namespace

// The round face: fill, shadow, the splash of a press and the icon or digit.
class ActionButtonFace : public QAbstractButton {
public:
    explicit ActionButtonFace(ActionButton *owner) : QAbstractButton(owner), m_owner(owner)
    {
        setCursor(Qt::PointingHandCursor);
        // Reached by Tab (Space presses it), not taken by a click: a tap leaves the keyboard where it was.
        setFocusPolicy(Qt::TabFocus);
        setAttribute(Qt::WA_Hover);
    }

    // Strength of the press effect from 0 to 1, written by the owner's animation, which then asks
    // for a repaint.
    qreal splash = 0;

    QSize sizeHint() const override
    {
        // An icon face is 30 + 2 * 15 = 60 across, so the hint is 88 by 65: the minimum width wins
        // over 60, and the height gains the 5 pixels for the shadow. A dial key uses the heights
        // of its two text lines in place of the 30.
        int content = ActionButton::kIconSize;
        if (m_owner->isNumber())
            content = QFontMetrics(pixelFont(kDigitPixels)).height() + QFontMetrics(pixelFont(kLettersPixels)).height();
        const int diameter = content + 2 * ActionButton::kPadding;
        return QSize(qMax(ActionButton::kMinWidth, diameter), qMax(ActionButton::kMinHeight, diameter) + kElevation / 2);
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // At 88 by 65 this gives 60, and the circle starts at x = 14. The half pixel at the top
        // and the diameter less 1 leave room for the smoothed edge.
        const int diameter = qMin(width(), height() - kElevation / 2);
        const QRectF circle((width() - diameter) / 2.0, 0.5, diameter - 1, diameter - 1);

        // A soft shadow below the face, as a raised button casts.
        p.setPen(Qt::NoPen);
        // Five faint ellipses, the largest at i = 5, which lies 4 pixels lower and reaches 2
        // pixels further on each side. Where they overlap the shade adds up, so it is darkest next
        // to the face.
        for (int i = kElevation / 2; i > 0; --i) {
            p.setBrush(QColor(0, 0, 0, 10));
            p.drawEllipse(circle.translated(0, i * 0.8).adjusted(-i * 0.4, -i * 0.2, i * 0.4, i * 0.4));
        }
        p.setBrush(m_owner->effectiveFill());
        p.drawEllipse(circle);
        if (splash > 0) {
            QColor s = m_owner->splashColor();
            // Capped at 0.45, so the fill still shows through at full press.
            s.setAlphaF(0.45 * splash);
            p.setBrush(s);
            p.drawEllipse(circle);
        }

        if (hasFocus()) {
            // The keyboard's ring, round like the face, in a colour that stands out from every fill.
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(theme::scheme().primary, 3));
            // A 3-pixel pen centred 1.5 inside the edge covers the outer 3 pixels, and the white
            // line at 3.5 covers the next one, so the two rings touch without overlapping.
            p.drawEllipse(circle.adjusted(1.5, 1.5, -1.5, -1.5));
            p.setPen(QPen(Qt::white, 1));
            p.drawEllipse(circle.adjusted(3.5, 3.5, -3.5, -3.5));
        }

        const QColor content = m_owner->contentColor();
        if (m_owner->isNumber()) {
            const QFont digitFont = pixelFont(kDigitPixels);
            const QFont lettersFont = pixelFont(kLettersPixels, true);
            const int digitH = QFontMetrics(digitFont).height();
            const int lettersH = QFontMetrics(lettersFont).height();
            // The two lines are centred as one block: heights of 21 and 10 would start 15.5 above
            // the centre.
            const qreal top = circle.center().y() - (digitH + lettersH) / 2.0;
            p.setPen(content);
            p.setFont(digitFont);
            p.drawText(QRectF(circle.left(), top, circle.width(), digitH), Qt::AlignCenter, m_owner->title());
            p.setFont(lettersFont);
            p.drawText(QRectF(circle.left(), top + digitH, circle.width(), lettersH), Qt::AlignCenter,
                       m_owner->subTitle().toUpper());
        } else if (!m_owner->options().icon.isEmpty()) {
            const QPixmap icon = kit::iconPixmap(m_owner->options().icon, ActionButton::kIconSize, content,
                                                 qMax<qreal>(2.0, devicePixelRatioF()));
            const QPointF at(circle.center().x() - ActionButton::kIconSize / 2.0,
                             circle.center().y() - ActionButton::kIconSize / 2.0);
            p.drawPixmap(at, icon);
        }
    }

    bool hitButton(const QPoint &pos) const override
    {
        // The whole box takes the tap, as the minimum width promises.
        return rect().contains(pos);
    }

private:
    ActionButton *m_owner;
};

QColor ActionButton::blue() { return QColor(0x21, 0x96, 0xF3); }

QColor ActionButton::midGrey() { return QColor(0x9E, 0x9E, 0x9E); }

ActionButton::ActionButton(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *face = new ActionButtonFace(this);
    m_button = face;
    // The face paints its digit or icon itself and has no button text, so assistive tools get the
    // title from here.
    m_button->setAccessibleName(m_options.title);

    if (m_options.number) {
        column->addSpacing(4);
        column->addWidget(m_button, 0, Qt::AlignHCenter);
        column->addSpacing(4);
    } else {
        column->addWidget(m_button, 0, Qt::AlignHCenter);
        if (!m_options.title.isEmpty()) {
            m_titleLabel = new ui::Label(m_options.title, this);
            m_titleLabel->setObjectName(QStringLiteral("actionButtonTitle"));
            m_titleLabel->setAlignment(Qt::AlignHCenter);
            m_titleLabel->setFont(pixelFont(kTitlePixels));
            m_titleLabel->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                            .arg(m_options.fillColor.value_or(midGrey()).name()));
            column->addSpacing(10);
            column->addWidget(m_titleLabel, 0, Qt::AlignHCenter);
            column->addSpacing(10);
        }
    }

    m_holdTimer = new QTimer(this);
    m_holdTimer->setSingleShot(true);
    m_holdTimer->setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(m_holdTimer, &QTimer::timeout, this, [this] {
        // Set before the action runs, so a release that arrives while the action is still busy,
        // say in a dialog's own event loop, is not taken for a tap.
        m_longPressed = true;
        longPress();
    });

    m_pressAnimation = new QVariantAnimation(this);
    m_pressAnimation->setDuration(kPressAnimationMs);
    connect(m_pressAnimation, &QVariantAnimation::valueChanged, this, [face](const QVariant &v) {
        face->splash = v.toReal();
        face->update();
    });

    connect(m_button, &QAbstractButton::pressed, this, &ActionButton::onButtonPressed);
    // Qt emits released before clicked, so the hold timer is already stopped when onButtonClicked
    // decides.
    connect(m_button, &QAbstractButton::released, this, &ActionButton::onButtonReleased);
    connect(m_button, &QAbstractButton::clicked, this, &ActionButton::onButtonClicked);
}

ActionButton::~ActionButton() = default;

QColor ActionButton::effectiveFill() const
{
    // A fill colour wins over the checked state, here and in splashColor and contentColor.
    if (m_options.fillColor)
        return *m_options.fillColor;
    return m_options.checked ? blue() : QColor(Qt::white);
}

QColor ActionButton::splashColor() const
{
    if (m_options.fillColor)
        return *m_options.fillColor;
    return m_options.checked ? QColor(Qt::white) : blue();
}

QColor ActionButton::contentColor() const
{
    // Dial keys are handled first, so being checked does not change the colour of their text.
    if (m_options.number)
        return m_options.fillColor.value_or(midGrey());
    if (!m_options.fillColor && !m_options.checked)
        return blue();
    return Qt::white;
}

// Runs the action at once, without looking at m_longPressed. An unset action is skipped, since
// calling an empty std::function throws.
void ActionButton::click()
{
    if (m_options.onPressed)
        m_options.onPressed();
}

void ActionButton::longPress()
{
    if (m_options.onLongPress)
        m_options.onLongPress();
}

void ActionButton::onButtonPressed()
{
    // A hold released outside the face brings no clicked signal to clear the flag; left set, it
    // would swallow the next tap.
    m_longPressed = false;
    // Without a long-press action the timer stays off, and a hold of any length ends as a tap.
    if (m_options.onLongPress)
        m_holdTimer->start();
    m_pressAnimation->stop();
    m_pressAnimation->setStartValue(static_cast<ActionButtonFace *>(m_button)->splash);
    m_pressAnimation->setEndValue(1.0);
    m_pressAnimation->start();
}

void ActionButton::onButtonReleased()
{
    m_holdTimer->stop();
    m_pressAnimation->stop();
    // Starting from the current value avoids a jump: a tap released 60 ms into the 200 ms fades
    // from about 0.3, not from 1.
    m_pressAnimation->setStartValue(static_cast<ActionButtonFace *>(m_button)->splash);
    m_pressAnimation->setEndValue(0.0);
    m_pressAnimation->start();
}

void ActionButton::onButtonClicked()
{
    if (m_longPressed) {
        m_longPressed = false;
        return;
    }
    // The action may delete this button (a redraw of the call window); nothing may follow it.
    click();
}
