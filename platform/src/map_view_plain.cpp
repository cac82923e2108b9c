/*
 * Draws markers on a plain background and turns mouse input into camera moves and taps. The
 * mercator functions map a position to world pixels at a zoom level, then through the camera's
 * target and bearing to view pixels, and back again. Painting, hit testing and dragging go through
 * them, so what is drawn and what is hit agree. Dragging, the wheel and the zoom buttons end in
 * moveCamera(), which clamps the zoom and schedules a repaint.
 */
#include "map_view_plain.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform {

namespace mercator {

namespace {
// Web-Mercator stops here: beyond it the projection runs off to infinity.
constexpr double kMaxLatitude = 85.05112878;
constexpr double kPi = std::numbers::pi;

double radians(double degrees) { return degrees * kPi / 180.0; }

// Turns a world offset into a view offset for a camera facing bearing (what lies ahead points up).
QPointF rotated(const QPointF &offset, double bearing)
{
    // For bearing 90, facing east, an offset of (10, 0) becomes (0, -10): a place to the east
    // appears above the centre.
    const double b = radians(bearing);
    return {offset.x() * std::cos(b) + offset.y() * std::sin(b), -offset.x() * std::sin(b) + offset.y() * std::cos(b)};
}
} // namespace

double worldSize(double zoom) { return 256.0 * std::pow(2.0, zoom); }

QPointF worldPoint(const GeoPosition &position, double zoom)
{
    const double size = worldSize(zoom);
    const double lat = radians(std::clamp(position.latitude, -kMaxLatitude, kMaxLatitude));
    // At zoom 0, longitude 0 and latitude 0 give (128, 128): tan(pi/4) is 1, its logarithm 0, so y
    // is half the size. Longitude is not clamped, so a value beyond 180 lands outside the world
    // square instead of wrapping.
    const double x = (position.longitude + 180.0) / 360.0 * size;
    const double y = (0.5 - std::log(std::tan(kPi / 4 + lat / 2)) / (2 * kPi)) * size;
    return {x, y};
}

GeoPosition positionOf(const QPointF &point, double zoom)
{
    const double size = worldSize(zoom);
    const double longitude = point.x() / size * 360.0 - 180.0;
    // Inverse of the logarithm in worldPoint(): y = 0 gives n = pi and a latitude of about 85.05,
    // y = size / 2 gives the equator.
    const double n = kPi * (1 - 2 * point.y() / size);
    const double latitude = std::atan(std::sinh(n)) * 180.0 / kPi;
    return {latitude, longitude};
}

QPointF screenPoint(const CameraPosition &camera, const QSizeF &viewSize, const GeoPosition &position)
{
    const QPointF offset = worldPoint(position, camera.zoom) - worldPoint(camera.target, camera.zoom);
    return QPointF(viewSize.width() / 2, viewSize.height() / 2) + rotated(offset, camera.bearing);
}

GeoPosition positionAt(const CameraPosition &camera, const QSizeF &viewSize, const QPointF &point)
{
    // Undoes screenPoint(): the offset from the view's centre is turned back by the opposite
    // bearing before it is added to the target's world point.
    const QPointF offset = rotated(point - QPointF(viewSize.width() / 2, viewSize.height() / 2), -camera.bearing);
    return positionOf(worldPoint(camera.target, camera.zoom) + offset, camera.zoom);
}

} // namespace mercator

namespace {

constexpr double kMinZoom = 2;
constexpr double kMaxZoom = 21;
constexpr QColor kBackground{0xE8, 0xEA, 0xED};
constexpr QColor kMarkerFill{0xEA, 0x43, 0x35};
constexpr QColor kMarkerEdge{0xA5, 0x27, 0x14};

// The default pin in a rectangle of the marker size at the origin: a round head over a point at the bottom.
QPainterPath pinShape()
{
    const double w = PlainMapView::kMarkerSize.width();
    const double h = PlainMapView::kMarkerSize.height();
    QPainterPath head;
    head.addEllipse(QRectF(0, 0, w, w));
    QPainterPath tail;
    // The triangle's upper corners lie just inside the circle, at about (2.2, 19.4) and (24.8,
    // 19.4) for the 27 by 43 marker, so united() yields one closed outline.
    tail.moveTo(w * 0.08, w * 0.72);
    tail.lineTo(w / 2, h);
    tail.lineTo(w * 0.92, w * 0.72);
    tail.closeSubpath();
    return head.united(tail);
}

QTransform markerTransform(const QPointF &at, const MapMarker &marker)
{
    // QTransform applies the last call to a point first: the anchor moves to the origin, the pin
    // turns about it, then it goes to its place. An anchor of (0.5, 1) keeps the tip (13.5, 43) on
    // the position at any rotation.
    QTransform t;
    t.translate(at.x(), at.y());
    t.rotate(marker.rotation);
    t.translate(-marker.anchor.x() * PlainMapView::kMarkerSize.width(), -marker.anchor.y() * PlainMapView::kMarkerSize.height());
    return t;
}

} // namespace

PlainMapView::PlainMapView(MapViewOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)), m_camera(m_options.initialCamera), m_markers(m_options.markers)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(false);
    if (m_options.zoomControls) {
        m_zoomBox = new QWidget(this);
        m_zoomBox->setObjectName(QStringLiteral("mapZoomControls"));
        m_zoomBox->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #c8c8c8; "
                                                "font-size: 18px; color: #444; }"));
        auto *column = new QVBoxLayout(m_zoomBox);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (const auto &[name, text, steps] : {std::tuple{"mapZoomIn", "+", 1.0}, std::tuple{"mapZoomOut", "\u2212", -1.0}}) {
            auto *button = new QToolButton(m_zoomBox);
            button->setObjectName(QString::fromLatin1(name));
            button->setText(QString::fromUtf8(text));
            button->setFixedSize(40, 40);
            button->setCursor(Qt::PointingHandCursor);
            const double by = steps;
            connect(button, &QToolButton::clicked, this, [this, by] { zoomBy(by); });
            column->addWidget(button);
        }
        m_zoomBox->adjustSize();
    }
    // The map is ready once the current turn of the event loop (the caller's set-up) is over.
    QTimer::singleShot(0, this, [this] {
        if (m_options.onMapCreated)
            m_options.onMapCreated(this);
    });
}

void PlainMapView::moveCamera(const CameraPosition &camera)
{
    m_camera = camera;
    // A step past 2 or 21 leaves the zoom at that limit.
    m_camera.zoom = std::clamp(camera.zoom, kMinZoom, kMaxZoom);
    update();
}

QPointF PlainMapView::screenCoordinate(const GeoPosition &position) const
{
    return mercator::screenPoint(m_camera, size(), position);
}

GeoPosition PlainMapView::positionAt(const QPointF &point) const { return mercator::positionAt(m_camera, size(), point); }

void PlainMapView::setMarkers(QList<MapMarker> markers)
{
    m_markers = std::move(markers);
    update();
}

QPainterPath PlainMapView::markerArea(const MapMarker &marker) const
{
    if (!marker.visible)
        return {};
    return markerTransform(screenCoordinate(marker.position), marker).map(pinShape());
}

QPainterPath PlainMapView::markerArea(const QString &id) const
{
    for (const MapMarker &marker : m_markers)
        if (marker.id == id)
            return markerArea(marker);
    return {};
}

QList<const MapMarker *> PlainMapView::drawOrder() const
{
    // The pointers lead into m_markers and are good only until setMarkers() replaces the list; the
    // same holds for the result of markerAt().
    QList<const MapMarker *> order;
    for (const MapMarker &marker : m_markers)
        if (marker.visible)
            order << &marker;
    // Stable, so markers of equal zIndex keep their list order; the later one is drawn on top and,
    // as markerAt() walks backwards, is hit first.
    std::stable_sort(order.begin(), order.end(), [](const MapMarker *a, const MapMarker *b) { return a->zIndex < b->zIndex; });
    return order;
}

const MapMarker *PlainMapView::markerAt(const QPointF &point) const
{
    const QList<const MapMarker *> order = drawOrder();
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (markerArea(**it).contains(point))
            return *it;
    return nullptr;
}

void PlainMapView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath pin = pinShape();
    const double w = kMarkerSize.width();
    for (const MapMarker *marker : drawOrder()) {
        painter.save();
        painter.setTransform(markerTransform(screenCoordinate(marker->position), *marker));
        painter.setOpacity(std::clamp(marker->alpha, 0.0, 1.0));
        painter.setPen(QPen(kMarkerEdge, 1));
        painter.setBrush(kMarkerFill);
        painter.drawPath(pin);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kMarkerEdge);
        painter.drawEllipse(QPointF(w / 2, w / 2), w * 0.18, w * 0.18);
        painter.restore();
    }
}

void PlainMapView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_dragging = false;
    m_pressAt = event->position();
    // Each move of a drag is computed from the camera at the press, so rounding errors do not add
    // up.
    m_pressCamera = m_camera;
}

void PlainMapView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    const QPointF moved = event->position() - m_pressAt;
    // A move of (5, 3) has length 8 and is still a tap; (5, 4) starts a drag, which stays one even
    // if the pointer comes back.
    if (!m_dragging && moved.manhattanLength() <= kTapSlop)
        return;
    m_dragging = true;
    // With gestures off the map stays put, but the press still counts as a drag, so its release is
    // no tap.
    if (!m_options.gestures)
        return;
    // The point under the press follows the pointer.
    CameraPosition next = m_pressCamera;
    // Moving the pointer by (30, 0) makes the point 30 pixels left of the centre the new target,
    // which shifts the map to the right.
    next.target = mercator::positionAt(m_pressCamera, size(), QPointF(width() / 2.0, height() / 2.0) - moved);
    moveCamera(next);
}

void PlainMapView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    if (m_dragging)
        return;
    // The callbacks may delete this view: nothing of it is touched after them.
    if (const MapMarker *marker = markerAt(event->position())) {
        // The function is copied before the call, because the callback may replace the markers and
        // with them the original.
        if (auto onTap = marker->onTap)
            onTap();
    } else if (auto onTap = m_options.onTap) {
        onTap(positionAt(event->position()));
    }
}

void PlainMapView::wheelEvent(QWheelEvent *event)
{
    if (!m_options.gestures)
        return QWidget::wheelEvent(event);
    // One notch of a usual wheel is 120 units and changes the zoom by half a level.
    zoomBy(event->angleDelta().y() / 120.0 / 2.0);
    event->accept();
}

void PlainMapView::zoomBy(double steps)
{
    CameraPosition next = m_camera;
    next.zoom += steps;
    moveCamera(next);
}

void PlainMapView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_zoomBox)
        m_zoomBox->move(width() - m_zoomBox->width() - 12, height() - m_zoomBox->height() - 24);
}

QWidget *PlainMapViews::create(MapViewOptions options, QWidget *parent) { return new PlainMapView(std::move(options), parent); }

} // namespace platform
