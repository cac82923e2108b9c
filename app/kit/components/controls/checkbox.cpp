/*
 * Draws a tick box and a titled row built around one, and handles their taps. The plain box flips
 * its own value, reports it and redraws. In the titled row a tap on the box arrives through the
 * box's callback and a tap on the title through its tap wrapper; both end in updateHandler, which
 * flips the row's own state and pushes it back to the box.
 */
#include "kit/components/controls/checkbox.h"

#include "kit/components/kit_look.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

BKCheckbox2::BKCheckbox2(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent), m_value(value), m_onChanged(std::move(onChanged))
{
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    m_tick = new BKIconWidget(BKIcon::checkMark, 18, kitlook::accent());
    m_tick->setObjectName(QStringLiteral("tick"));
    // Lets clicks on the tick icon fall through to the box, where mouseReleaseEvent handles them.
    m_tick->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(m_tick, 0, Qt::AlignCenter);
    setValue(value);
}

void BKCheckbox2::setValue(bool value)
{
    m_value = value;
    m_tick->setVisible(value);
    update();
}

void BKCheckbox2::toggle()
{
    m_value = !m_value;
    // Becomes null if the callback deletes this box, and the redraw below is then skipped.
    QPointer<BKCheckbox2> self(this);
    if (m_onChanged)
        m_onChanged(m_value); // the owner may redraw the box with a value of its own
    // Reads m_value again, so a value given through setValue during the callback stays.
    if (self)
        setValue(m_value);
}

void BKCheckbox2::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on its path, so the rectangle is pulled in by half the pen's width to
    // keep the stroke inside the widget.
    const double half = kitlook::kBorderWidth / 2;
    p.setPen(QPen(m_value ? kitlook::accent() : kitlook::outline(), kitlook::kBorderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 5, 5);
}

void BKCheckbox2::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        toggle();
}

BKCheckboxWithTitle2::BKCheckboxWithTitle2(const QString &title, std::optional<bool> value,
                                           std::function<void(bool)> onChanged, QWidget *parent)
    : QWidget(parent), m_selected(value.value_or(false)), m_onChanged(std::move(onChanged))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The value the box reports is not used: updateHandler flips isSelected and redraws the box from it.
    m_box = new BKCheckbox2(m_selected, [this](bool) { updateHandler(); });
    m_box->setObjectName(QStringLiteral("checkBox"));
    row->addWidget(m_box);
    row->addSpacing(8);
    m_title = new ui::Label(title);
    m_title->setObjectName(QStringLiteral("checkTitle"));
    auto *titleTap = kit::tapGesture(m_title, [this] { updateHandler(); });
    titleTap->setCursor(Qt::PointingHandCursor);
    row->addWidget(titleTap, 1);
    restyle();
}

void BKCheckboxWithTitle2::updateHandler()
{
    m_selected = !m_selected;
    QPointer<BKCheckboxWithTitle2> self(this);
    if (m_onChanged)
        m_onChanged(m_selected); // may close the page the box is on
    if (self)
        restyle();
}

void BKCheckboxWithTitle2::restyle()
{
    // On a title tap the box has not flipped itself, so it is set here; setValue reports nothing,
    // so this does not come back to updateHandler.
    m_box->setValue(m_selected);
    m_title->setFont(kitlook::font(14, m_selected ? 700 : 400));
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, m_selected ? kitlook::accent() : kitlook::text());
    m_title->setPalette(pal);
}
