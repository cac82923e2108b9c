/*
 * Wraps a widget in small containers that add padding, rounding, a border, a shadow, a fill, a tap
 * or a gradient. Each container takes its child through one shared helper, which puts it in a
 * layout and copies its size policy, so containers can be nested and still stretch like the
 * innermost widget. Border and fill are painted by the container beneath its child, while rounding
 * and shadow are graphics effects over container and child together. The navigation helpers are
 * tap containers with a ready-made callback that looks up its navigator or service at the time of
 * the tap.
 */
#include "kit/extensions/screen_part_extensions.h"

#include "kit/helper/navigation_service.h"
#include "kit/theme/kit_colors.h"
#include "core/async.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace kit {
namespace {

// child over the whole of box less margins; box takes child's size policy so that wrapping never changes
// how the part stretches.
void adopt(QWidget *box, QWidget *child, const QMargins &margins = {})
{
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(margins);
    layout->setSpacing(0);
    // The layout makes box the parent of child, so box deletes it. Without a child the box is just
    // its margins. The policy is copied once; a later change to the child's policy does not reach
    // box.
    if (child) {
        layout->addWidget(child);
        box->setSizePolicy(child->sizePolicy());
    }
}

// Halves round away from zero: 2.5 becomes 3.
int px(double length) { return int(std::lround(length)); }

// Draws the widget through an anti-aliased mask: the source is painted into an image whose alpha is then cut
// by the rounded path (a clip path on QPainter would be aliased).
class RoundedClipEffect : public QGraphicsEffect {
public:
    // The raw pointer holds because the box owns this effect and so outlives its use.
    RoundedClipEffect(const ClipBox *box) : m_box(box) {}

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        // NoPad limits the pixmap to the source's own bounds. offset is where it begins in logical
        // coordinates; it is needed to shift the mask and again to place the result.
        const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (source.isNull())
            return;
        // The mask first, then the source through it: SourceIn works on every pixel the picture covers
        // (DestinationIn with the path would leave the pixels outside the path untouched).
        QImage image(source.size(), QImage::Format_ARGB32_Premultiplied);
        // Set before the painter opens, so that mask and source are both drawn in logical units:
        // at a ratio of 2, a widget 100 wide has an image of 200 pixels.
        image.setDevicePixelRatio(source.devicePixelRatio());
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area = sourceBoundingRect(Qt::LogicalCoordinates);
        // Radius and corners are read at each draw and fitted to the current area. The black
        // matters only for its alpha, which SourceIn then multiplies into the source, edges
        // included.
        p.fillPath(roundedPath(area, m_box->radius(), m_box->corners()).translated(-offset), Qt::black);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.drawPixmap(0, 0, source);
        p.end();
        painter->drawImage(offset, image);
    }

private:
    const ClipBox *m_box;
};

class GradientBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A vertical ramp over the full height, from transparent at the top to opaque black at the
        // bottom.
        QLinearGradient g(QPointF(width() / 2.0, 0), QPointF(width() / 2.0, height()));
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 255));
        p.fillRect(rect(), g);
    }
};

class SheetFrame : public QWidget {
public:
    // The style rule selects by object name, so the white does not spread to the widgets in the
    // sheet. A QWidget subclass paints a style sheet background only with WA_StyledBackground set.
    SheetFrame(QWidget *sheet, int height)
    {
        setObjectName(QStringLiteral("kitBottomSheet"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#kitBottomSheet { background: white; }"));
        adopt(this, topRounded(sheet, kSheetRadius));
        setFixedHeight(height);
    }
};

} // namespace

// ---- Paddings

PaddingBox::PaddingBox(QWidget *child, Insets insets, QWidget *parent)
    : QWidget(parent), m_insets(insets), m_child(child)
{
    adopt(this, child, QMargins(px(insets.left), px(insets.top), px(insets.right), px(insets.bottom)));
}

// Insets are listed as left, top, right, bottom throughout: hp(child, 8) gives {8, 0, 8, 0}.
PaddingBox *padding(QWidget *child, Insets insets) { return new PaddingBox(child, insets); }
PaddingBox *p(QWidget *child, double v) { return padding(child, {v, v, v, v}); }
PaddingBox *hp(QWidget *child, double v) { return padding(child, {v, 0, v, 0}); }
PaddingBox *tp(QWidget *child, double v) { return padding(child, {0, v, 0, 0}); }
PaddingBox *bp(QWidget *child, double v) { return padding(child, {0, 0, 0, v}); }
// Here bottom comes before left in the arguments: setPadding(child, 5, 16, {.right = 16, .top =
// 5}) gives {16, 5, 16, 5}.
PaddingBox *setPadding(QWidget *child, double bottom, double left, PaddingRest rest)
{
    return padding(child, {left, rest.top, rest.right, bottom});
}
PaddingBox *p4(QWidget *c) { return p(c, 4); }
PaddingBox *p8(QWidget *c) { return p(c, 8); }
PaddingBox *p16(QWidget *c) { return p(c, 16); }
PaddingBox *hP4(QWidget *c) { return hp(c, 4); }
PaddingBox *hP8(QWidget *c) { return hp(c, 8); }
PaddingBox *vP4(QWidget *c) { return padding(c, {0, 4, 0, 4}); }
PaddingBox *vP8(QWidget *c) { return padding(c, {0, 8, 0, 8}); }
PaddingBox *vP16(QWidget *c) { return padding(c, {0, 16, 0, 16}); }
PaddingBox *vP25(QWidget *c) { return padding(c, {0, 25, 0, 25}); }
PaddingBox *lP8(QWidget *c) { return padding(c, {8, 0, 0, 0}); }
PaddingBox *lP16(QWidget *c) { return padding(c, {16, 0, 0, 0}); }
PaddingBox *rP4(QWidget *c) { return padding(c, {0, 0, 4, 0}); }
PaddingBox *rP8(QWidget *c) { return padding(c, {0, 0, 8, 0}); }
PaddingBox *rP16(QWidget *c) { return padding(c, {0, 0, 16, 0}); }
PaddingBox *rP25(QWidget *c) { return padding(c, {0, 0, 25, 0}); }
PaddingBox *tP25(QWidget *c) { return tp(c, 25); }
PaddingBox *bP4(QWidget *c) { return bp(c, 4); }
PaddingBox *bP8(QWidget *c) { return bp(c, 8); }
PaddingBox *bP16(QWidget *c) { return bp(c, 16); }

// ---- Clips

double clampedRadius(const QSizeF &size, double radius)
{
    // Half the shorter side is the limit, where the corners meet: 100 x 40 with radius 30 gives
    // 20. A negative radius gives 0. The size must not be negative, because clamp needs its upper
    // bound at or above the lower.
    return std::clamp(radius, 0.0, std::min(size.width(), size.height()) / 2.0);
}

QPainterPath roundedPath(const QRectF &rect, double radius, RoundedCorners corners)
{
    const double r = clampedRadius(rect.size(), radius);
    QPainterPath path;
    if (corners == RoundedCorners::all) {
        path.addRoundedRect(rect, r, r);
        return path;
    }
    // Top corners rounded, bottom ones square.
    path.moveTo(rect.left(), rect.bottom());
    path.lineTo(rect.left(), rect.top() + r);
    // Angles count anticlockwise from three o'clock, so a sweep of -90 from 180 runs clockwise
    // from the left edge to the top; the second arc goes on from 90 to the right edge. With r = 0
    // the lines alone make a plain rectangle.
    path.arcTo(QRectF(rect.left(), rect.top(), 2 * r, 2 * r), 180, -90);
    path.lineTo(rect.right() - r, rect.top());
    path.arcTo(QRectF(rect.right() - 2 * r, rect.top(), 2 * r, 2 * r), 90, -90);
    path.lineTo(rect.right(), rect.bottom());
    path.closeSubpath();
    return path;
}

ClipBox::ClipBox(QWidget *child, double radius, RoundedCorners corners, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_corners(corners), m_child(child)
{
    adopt(this, child);
    // The widget takes ownership of the effect, which covers the children too, so the whole
    // content is cut to the rounded shape.
    setGraphicsEffect(new RoundedClipEffect(this));
}

// Depends on the current size, so the value can change with each resize.
double ClipBox::effectiveRadius() const { return clampedRadius(size(), m_radius); }

ClipBox *round(QWidget *child, double radius) { return new ClipBox(child, radius, RoundedCorners::all); }
ClipBox *topRounded(QWidget *child, double radius) { return new ClipBox(child, radius, RoundedCorners::top); }

// ---- Decorations

BorderBox::BorderBox(QWidget *child, double radius, double width, QColor color, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_width(width), m_color(std::move(color))
{
    // One less than the border's radius, so that the child's corners follow the inside of the
    // line. A radius of 0 gives -1 here, which clampedRadius turns back into 0.
    m_clip = kit::round(child, radius - 1);
    // A fractional width still gets a whole pixel of room, painted anti-aliased.
    const int inset = width > 0 ? std::max(1, int(std::ceil(width))) : 0;
    adopt(this, m_clip, QMargins(inset, inset, inset, inset));
}

void BorderBox::paintEvent(QPaintEvent *)
{
    if (m_width <= 0 || m_color.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, m_width);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF outer = QRectF(rect());
    // A pen draws half its width on either side of the path. Moving the path in by that half keeps
    // the stroke inside the widget, and taking the same half off the radius keeps the outer edge
    // at the wanted curve: radius 10 and width 2 give a path of radius 9.
    const QRectF line = outer.adjusted(m_width / 2, m_width / 2, -m_width / 2, -m_width / 2);
    const double r = std::max(0.0, clampedRadius(outer.size(), m_radius) - m_width / 2);
    painter.drawRoundedRect(line, r, r);
}

BorderBox *border(QWidget *child, double radius, double width, std::optional<QColor> color)
{
    return new BorderBox(child, radius, width, color.value_or(colors::argb(kDefaultBorderColor)));
}

// A widget holds one graphics effect at a time, so the rounding sits on an inner ClipBox and the
// shadow on this box. The shadow is made from the clipped picture and therefore follows the round
// corners.
ShadowBox::ShadowBox(QWidget *child, QWidget *parent) : QWidget(parent)
{
    m_clip = kit::round(child, 10);
    adopt(this, m_clip);
    auto *effect = new QGraphicsDropShadowEffect(this);
    effect->setColor(QColor(0, 0, 0, 64));
    effect->setOffset(2, 2);
    effect->setBlurRadius(4);
    setGraphicsEffect(effect);
}

ShadowBox *shadow(QWidget *child) { return new ShadowBox(child); }

ColoredBox::ColoredBox(QWidget *child, QColor color, QWidget *parent) : QWidget(parent), m_color(std::move(color))
{
    adopt(this, child);
}

// A parent paints before its children, so the fill lies behind the child.
void ColoredBox::paintEvent(QPaintEvent *)
{
    QPainter(this).fillRect(rect(), m_color);
}

// ---- Taps

TapDetector::TapDetector(QWidget *child, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_child(child), m_onTap(std::move(onTap))
{
    adopt(this, child);
    setCursor(Qt::PointingHandCursor);
}

// Presses arrive here only when the child leaves them unhandled. Accepting the press keeps it from
// the widgets further out, so nested tap areas do not both react.
void TapDetector::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void TapDetector::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // The flag is cleared at each left release, wherever it happens, so one press gives at most
    // one tap. Letting go outside the widget cancels it.
    const bool tap = std::exchange(m_pressed, false) && rect().contains(event->position().toPoint());
    event->accept();
    if (!tap || !isEnabled())
        return;
    // The callback may close the page this part is on: signal first, and touch nothing after the call.
    Q_EMIT tapped();
    // Slots of tapped() have already run at this point and must leave this widget alive, since
    // m_onTap is read after them.
    if (m_onTap) {
        // The callback may delete this widget and m_onTap with it; the local copy keeps the
        // captured values alive until the call returns.
        const std::function<void()> call = m_onTap;
        call();
    }
}

TapDetector *tapGesture(QWidget *child, std::function<void()> cb) { return new TapDetector(child, std::move(cb)); }
TapDetector *onTap(QWidget *child, std::function<void()> cb) { return tapGesture(child, std::move(cb)); }

// ---- Chips

QWidget *makeChip2(QWidget *child, const QColor &colour)
{
    // The nesting order matters: the padding lies inside the fill, so the colour surrounds the
    // content, and the clip is outermost, so it rounds the colour as well.
    QWidget *chip = kit::round(new ColoredBox(setPadding(child, 5, 16, {.right = 16, .top = 5}), colour), 10);
    // Must follow the wrapping, which gave the chip its child's policy; Fixed holds it at its size
    // hint in any layout.
    chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return chip;
}

// ---- Navigation taps

TapDetector *goBack(QWidget *child)
{
    return tapGesture(child, [] { NavigationService::instance().goBack(); });
}

// The height is worked out once from hostHeight and fixed; a later resize of the host does not
// change it.
QWidget *bottomSheetFrame(QWidget *sheet, int hostHeight)
{
    return new SheetFrame(sheet, int(std::lround(hostHeight * kSheetHeightFactor)));
}

TapDetector *openBottomSheet(QWidget *child, QWidget *context, std::function<QWidget *()> makeSheet)
{
    // The context may be destroyed before the tap. The pointer then reads null and the root
    // navigator is used, as for a null context.
    QPointer<QWidget> where(context);
    return tapGesture(child, [where, makeSheet = std::move(makeSheet)] {
        ui::Navigator *nav = where ? ui::Navigator::forWidget(where) : ui::Navigator::root();
        if (!nav || !makeSheet)
            return;
        ui::RouteOptions options;
        options.fullHeight = true;
        options.name = QStringLiteral("bottomSheet");
        // makeSheet runs at each tap and its widget goes into a new frame that becomes its parent,
        // so it has to return a fresh widget every time.
        async::detached(ui::showModalBottomSheet(bottomSheetFrame(makeSheet(), nav->host()->height()), options, nav),
                        QStringLiteral("kit::openBottomSheet"));
    });
}

TapDetector *openFullScreenPopup(QWidget *child, std::function<QWidget *()> makeScreen)
{
    // The screen is made at the tap, not when the wrapper is built, so an unused popup costs
    // nothing.
    return tapGesture(child, [makeScreen = std::move(makeScreen)] {
        if (makeScreen)
            NavigationService::instance().fullscreenDialog(makeScreen());
    });
}

// ---- Overlay

GradientOverlay::GradientOverlay(QWidget *child, double height, double width, QWidget *parent)
    : QWidget(parent), m_child(child), m_height(height), m_width(width)
{
    // The child in a layout (so its sizes and height-for-width reach the parent); the gradient floats.
    adopt(this, child);
    // Created outside the layout, so it takes no part in size hints and needs its geometry set by
    // hand in resizeEvent. Being transparent for the mouse, it lets taps through to the child it
    // covers.
    m_gradient = new GradientBox(this);
    m_gradient->setObjectName(QStringLiteral("gradient"));
    m_gradient->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GradientOverlay::resizeEvent(QResizeEvent *)
{
    const int w = px(m_width);
    const int h = px(m_height);
    // Centred across and flush with the bottom: a 100 x 80 gradient in a 200 x 300 box sits at
    // (50, 220). A gradient larger than the box gets negative offsets and is cut off at the box's
    // edges.
    m_gradient->setGeometry((width() - w) / 2, height() - h, w, h);
    m_gradient->raise();
}

GradientOverlay *overlay(QWidget *child, double height, double width) { return new GradientOverlay(child, height, width); }

} // namespace kit
