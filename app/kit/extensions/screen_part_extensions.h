#pragma once
// Shortcuts that wrap a screen part: paddings, rounded clips, borders and shadows, taps, chips, navigation
// taps and the bottom gradient. Each call returns a new widget that takes ownership of child (child is
// reparented into it) and stretches it over its own area less any insets; put the result where child would
// have gone. UI thread only; none of them fails.
//
//     column->addWidget(kit::hp(kit::tapGesture(new BodyLargeText(kit::tr("Rate")), [this] { rate(); }), 16));
//
// Fractional lengths (a 0.5 border) are painted anti-aliased; insets are rounded to whole pixels. A corner
// radius never exceeds half the box's shorter side, so 10000 draws a pill.

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsEffect;

namespace kit {

// ---- Paddings ------------------------------------------------------------------------------------------

struct Insets {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Insets &) const = default;
};

// child inside empty space of the given insets.
class PaddingBox : public QWidget {
    Q_OBJECT
public:
    PaddingBox(QWidget *child, Insets insets, QWidget *parent = nullptr);
    Insets insets() const { return m_insets; }
    QWidget *child() const { return m_child; }

private:
    Insets m_insets;
    QWidget *m_child;
};

PaddingBox *padding(QWidget *child, Insets insets);
PaddingBox *p(QWidget *child, double value);  // all four sides
PaddingBox *hp(QWidget *child, double value); // left and right
PaddingBox *tp(QWidget *child, double value); // top
PaddingBox *bp(QWidget *child, double value); // bottom

// The optional sides of setPadding, 0 when not given.
struct PaddingRest {
    double right = 0, top = 0;
};
// Bottom and left first, then the optional right and top: setPadding(w, 5, 16, {.right = 16, .top = 5}).
PaddingBox *setPadding(QWidget *child, double bottom, double left, PaddingRest rest = {});

PaddingBox *p4(QWidget *child);
PaddingBox *p8(QWidget *child);
PaddingBox *p16(QWidget *child);
PaddingBox *hP4(QWidget *child);
PaddingBox *hP8(QWidget *child);
PaddingBox *vP4(QWidget *child);
PaddingBox *vP8(QWidget *child);
PaddingBox *vP16(QWidget *child);
PaddingBox *vP25(QWidget *child);
PaddingBox *lP8(QWidget *child);
PaddingBox *lP16(QWidget *child);
PaddingBox *rP4(QWidget *child);
PaddingBox *rP8(QWidget *child);
PaddingBox *rP16(QWidget *child);
PaddingBox *rP25(QWidget *child);
PaddingBox *tP25(QWidget *child);
PaddingBox *bP4(QWidget *child);
PaddingBox *bP8(QWidget *child);
PaddingBox *bP16(QWidget *child);

// ---- Clips ---------------------------------------------------------------------------------------------

enum class RoundedCorners { all, top };

// child drawn through an anti-aliased rounded-rectangle mask; mouse input still reaches child as usual.
class ClipBox : public QWidget {
    Q_OBJECT
public:
    ClipBox(QWidget *child, double radius, RoundedCorners corners, QWidget *parent = nullptr);
    double radius() const { return m_radius; }
    RoundedCorners corners() const { return m_corners; }
    // The radius as drawn at the current size (clamped to half the shorter side, never negative).
    double effectiveRadius() const;
    QWidget *child() const { return m_child; }

private:
    double m_radius;
    RoundedCorners m_corners;
    QWidget *m_child;
};

ClipBox *round(QWidget *child, double radius);
ClipBox *topRounded(QWidget *child, double radius);

// The rounded-rectangle outline of a box of size rect with radius r (clamped) at the chosen corners.
QPainterPath roundedPath(const QRectF &rect, double radius, RoundedCorners corners = RoundedCorners::all);
double clampedRadius(const QSizeF &size, double radius);

// ---- Decorations ---------------------------------------------------------------------------------------

inline constexpr QRgb kDefaultBorderColor = 0xFF9E9E9E;

// A border of width on all four sides with rounded corners, around child clipped to radius - 1, so the
// content never paints over the rounded border.
class BorderBox : public QWidget {
    Q_OBJECT
public:
    BorderBox(QWidget *child, double radius, double width, QColor color, QWidget *parent = nullptr);
    double radius() const { return m_radius; }
    double borderWidth() const { return m_width; }
    QColor color() const { return m_color; }
    ClipBox *clip() const { return m_clip; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_radius;
    double m_width;
    QColor m_color;
    ClipBox *m_clip;
};

BorderBox *border(QWidget *child, double radius, double width, std::optional<QColor> color = std::nullopt);

// child clipped to radius 10 with a soft black shadow (25 % opacity, offset 2, 2, blur 4) below it. The
// shadow paints outside the box, over its neighbours' margins.
class ShadowBox : public QWidget {
    Q_OBJECT
public:
    explicit ShadowBox(QWidget *child, QWidget *parent = nullptr);
    ClipBox *clip() const { return m_clip; }

private:
    ClipBox *m_clip;
};

ShadowBox *shadow(QWidget *child);

// A box filled with one colour behind child.
class ColoredBox : public QWidget {
    Q_OBJECT
public:
    ColoredBox(QWidget *child, QColor color, QWidget *parent = nullptr);
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_color;
};

// ---- Taps ----------------------------------------------------------------------------------------------

// Calls onTap when a left-button press and its release both land inside the box (and the box is enabled).
// Presses that a child takes for itself (a button, a text field) never reach it.
class TapDetector : public QWidget {
    Q_OBJECT
public:
    TapDetector(QWidget *child, std::function<void()> onTap, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

Q_SIGNALS:
    void tapped();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QWidget *m_child;
    std::function<void()> m_onTap;
    bool m_pressed = false;
};

TapDetector *tapGesture(QWidget *child, std::function<void()> onTap);
TapDetector *onTap(QWidget *child, std::function<void()> callback); // the same as tapGesture

// ---- Chips ---------------------------------------------------------------------------------------------

// child padded 16 left and right and 5 above and below, on colour, rounded 10, as wide as its content and
// never stretched.
QWidget *makeChip2(QWidget *child, const QColor &colour);

// ---- Navigation taps -----------------------------------------------------------------------------------

// A tap goes back one page on the root navigator (nothing when no page is open).
TapDetector *goBack(QWidget *child);
// A tap shows a new sheet from makeSheet as a modal bottom sheet on context's navigator: white, 70 % of the
// navigator's height, its top corners rounded 20.
TapDetector *openBottomSheet(QWidget *child, QWidget *context, std::function<QWidget *()> makeSheet);
// A tap opens a new screen from makeScreen as a full-screen dialog page on the root navigator.
TapDetector *openFullScreenPopup(QWidget *child, std::function<QWidget *()> makeScreen);

// The sheet frame that openBottomSheet shows (exposed for tests and for parts that open sheets themselves).
QWidget *bottomSheetFrame(QWidget *sheet, int hostHeight);
inline constexpr double kSheetHeightFactor = 0.7;
inline constexpr double kSheetRadius = 20;

// ---- Overlay -------------------------------------------------------------------------------------------

// child with, above it at the bottom centre, a box of width x height whose fill runs from transparent at its
// top to black at its bottom. The gradient takes no input.
class GradientOverlay : public QWidget {
    Q_OBJECT
public:
    GradientOverlay(QWidget *child, double height, double width, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }
    QWidget *gradient() const { return m_gradient; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    QWidget *m_child;
    QWidget *m_gradient;
    double m_height;
    double m_width;
};

GradientOverlay *overlay(QWidget *child, double height, double width);

} // namespace kit
