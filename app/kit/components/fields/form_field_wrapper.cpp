/*
 * Lays a form field out in one of eleven styles. The constructor has styleContent look up the
 * style's FormFieldLook and build the title, box and focus line it asks for, then sets the focus
 * colour. A notched style places box and title by hand inside a frame, and the event filter
 * repeats that placement when the frame is resized; the other boxed styles use a plain column.
 */
#include "kit/components/fields/form_field_wrapper.h"

#include "kit/components/kit_look.h"
#include "kit/components/texts/custom_texts.h"
#include "ui/widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

QString toString(FormFieldStyle style)
{
    // Indexed by the enum's value, so the names have to stay in the enum's order, without gaps and
    // with an entry for each style.
    static const char *const names[] = {"noStyle", "style1", "style2", "style3", "style4", "style5",
                                        "style6",  "style7", "style8", "style9", "style10"};
    return QStringLiteral("FormFieldStyle.") + QLatin1String(names[int(style)]);
}

QList<FormFieldStyle> allFormFieldStyles()
{
    QList<FormFieldStyle> all;
    // Walks the values from first to last, so a style added after style10 is left out until this
    // bound moves.
    for (int i = int(FormFieldStyle::noStyle); i <= int(FormFieldStyle::style10); ++i)
        all << FormFieldStyle(i);
    return all;
}

FormFieldLook FormFieldLook::of(FormFieldStyle style)
{
    using T = TitlePlace;
    const QColor fill = kitlook::fill();
    // A default QColor is invalid, and FormFieldBox takes that as no fill.
    const QColor clear;
    const QColor white = Qt::white;
    switch (style) {
    case FormFieldStyle::noStyle:
        return {T::None, false, clear, false, 0, false, false};
    case FormFieldStyle::style1:
        return {T::Above, true, clear, true, 15, false, false};
    case FormFieldStyle::style2:
        return {T::Above, true, clear, false, 0, true, false};
    case FormFieldStyle::style3:
        return {T::Above, true, fill, false, 0, false, false};
    case FormFieldStyle::style4:
        return {T::Above, true, fill, false, 15, false, false};
    case FormFieldStyle::style5:
        return {T::Above, true, fill, true, 15, false, false};
    case FormFieldStyle::style6:
        return {T::Above, true, fill, true, 100, false, false};
    case FormFieldStyle::style7:
        return {T::Above, true, clear, true, 0, false, false};
    case FormFieldStyle::style8:
        return {T::AbovePatch, true, fill, true, 0, false, false};
    case FormFieldStyle::style9:
        return {T::OverBorder, true, white, true, 0, false, true};
    case FormFieldStyle::style10:
        return {T::OverBorder, true, white, true, 15, false, true};
    }
    return {};
}

FormFieldBox::FormFieldBox(QWidget *child, const FormFieldLook &look, QWidget *parent)
    : QWidget(parent), m_look(look)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(0);
    row->addWidget(child, 1, Qt::AlignVCenter);
}

void FormFieldBox::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the pen width keeps the stroke inside the widget; without a border the fill runs to the
    // edge.
    const double half = m_look.border ? kitlook::kBorderWidth / 2 : 0;
    const QRectF r = QRectF(rect()).adjusted(half, half, -half, -half);
    // A radius of 100 on an outline 40 high becomes 20, which makes the ends half circles.
    const double radius = std::min(m_look.radius, r.height() / 2);
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    if (m_look.fill.isValid())
        p.fillPath(path, m_look.fill);
    if (m_look.border) {
        p.setPen(QPen(kitlook::outline(), kitlook::kBorderWidth));
        p.drawPath(path);
    }
}

namespace {

// A thin full-width line painted anti-aliased in a widget of at least 1 px.
class FocusLine : public QWidget {
public:
    explicit FocusLine(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }
    void setColor(const QColor &c)
    {
        m_color = c;
        update();
    }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, width(), kitlook::kBorderWidth), m_color);
    }

private:
    QColor m_color;
};

ui::Label *makeTitle(const QString &title, QWidget *parent)
{
    auto *label = new BaseText(title, 12, {.fontWeight = 600}, parent);
    label->setObjectName(QStringLiteral("fieldTitle"));
    return label;
}

} // namespace

FormFieldWrapper::FormFieldWrapper(QWidget *child, const QString &title, FormFieldStyle style, bool isFocused,
                                   QWidget *parent)
    : QWidget(parent), m_child(child), m_style(style), m_focused(isFocused)
{
    // Has to come first: setFocused colours the line that styleContent creates.
    styleContent(title);
    setFocused(isFocused);
}

void FormFieldWrapper::styleContent(const QString &title)
{
    const FormFieldLook look = FormFieldLook::of(m_style);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Without a box the child stands alone: the title is not shown and no focus line is made.
    if (!look.hasBox) {
        column->addWidget(m_child);
        return;
    }
    m_box = new FormFieldBox(m_child, look, this);
    m_box->setObjectName(QStringLiteral("fieldBox"));

    if (look.notched) {
        // The frame is 80 high, the box 70 of it from 10 down; the title patch lies over the box's top
        // border, 8 in from the left, white so the border does not run through the title.
        auto *frame = new QWidget(this);
        frame->setObjectName(QStringLiteral("notchedFrame"));
        // Moved into the frame, so that place() below can give its geometry in the frame's
        // coordinates.
        m_box->setParent(frame);
        QWidget *patch = nullptr;
        if (!title.isEmpty()) {
            patch = new QWidget(frame);
            patch->setObjectName(QStringLiteral("titlePatch"));
            patch->setAutoFillBackground(true);
            QPalette pal = patch->palette();
            pal.setColor(QPalette::Window, Qt::white);
            patch->setPalette(pal);
            auto *patchLayout = new QHBoxLayout(patch);
            patchLayout->setContentsMargins(25, 0, 25, 5);
            m_title = makeTitle(title, patch);
            patchLayout->addWidget(m_title);
        }
        // A patch taller than kNotchedHeight stretches the frame: with a hint of 90 the frame is
        // 90 high and the box takes 90 less kNotchedBoxTop.
        const int height = std::max(kNotchedHeight, patch ? patch->sizeHint().height() : 0);
        frame->setFixedHeight(height);
        // The frame has no layout of its own, so its Resize events are what reruns place(),
        // through eventFilter.
        frame->installEventFilter(this);
        auto place = [this, frame, patch] {
            m_box->setGeometry(0, kNotchedBoxTop, frame->width(), frame->height() - kNotchedBoxTop);
            if (patch) {
                patch->resize(patch->sizeHint());
                patch->move(8, 0);
                // The box is a sibling in the same frame, so the patch is put on top to cover the
                // border.
                patch->raise();
            }
        };
        m_relayout = place;
        column->addStretch(1);
        column->addWidget(frame);
        column->addStretch(1);
        place();
        return;
    }

    // Equal stretches here and at the end centre the content vertically when there is room to
    // spare.
    column->addStretch(1);
    if (!title.isEmpty()) {
        m_title = makeTitle(title, this);
        if (look.title == FormFieldLook::TitlePlace::AbovePatch) {
            auto *patch = new QWidget(this);
            patch->setObjectName(QStringLiteral("titlePatch"));
            patch->setAutoFillBackground(true);
            QPalette pal = patch->palette();
            pal.setColor(QPalette::Window, kitlook::fill());
            patch->setPalette(pal);
            auto *patchLayout = new QHBoxLayout(patch);
            patchLayout->setContentsMargins(25, 5, 25, 5);
            m_title->setParent(patch);
            patchLayout->addWidget(m_title);
            // No gap is added here, so the patch sits directly on the box like a tab in the same
            // fill colour.
            column->addWidget(patch, 0, Qt::AlignLeft);
        } else {
            column->addWidget(m_title);
            column->addSpacing(kTitleGap);
        }
    }
    column->addWidget(m_box);
    if (look.focusLine) {
        auto *line = new FocusLine(this);
        line->setObjectName(QStringLiteral("focusLine"));
        m_line = line;
        column->addWidget(line);
    }
    column->addStretch(1);
}

bool FormFieldWrapper::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed: passing it on to the base class lets the frame handle its own
    // resize.
    if (event->type() == QEvent::Resize && m_relayout)
        m_relayout();
    return QWidget::eventFilter(watched, event);
}

void FormFieldWrapper::setFocused(bool focused)
{
    m_focused = focused;
    // The cast holds because styleContent stores a FocusLine in m_line; for a style without one
    // the pointer is null and nothing is coloured.
    if (auto *line = static_cast<FocusLine *>(m_line))
        line->setColor(focusLineColor());
}

QColor FormFieldWrapper::focusLineColor() const
{
    // An invalid colour tells the caller that this style has no focus line.
    if (!m_line)
        return {};
    return m_focused ? kitlook::accent() : kitlook::slate();
}

