#pragma once
// The map view drawn by the program itself: no tiles and no map service, a plain background with the
// markers placed by Web-Mercator at the camera's zoom. The projection is its own small piece so that tests
// and the widget place a position the same way.

#include <platform/map_view.h>

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class QToolButton;

namespace platform {

namespace mercator {
// Logical pixels of the whole world at a zoom level (256 at zoom 0).
double worldSize(double zoom);
// A position's place on the world at that zoom, from the top-left corner (x east, y south).
QPointF worldPoint(const GeoPosition &position, double zoom);
GeoPosition positionOf(const QPointF &worldPoint, double zoom);
// Where position shows in a view of viewSize under camera (the target at the view's centre).
QPointF screenPoint(const CameraPosition &camera, const QSizeF &viewSize, const GeoPosition &position);
GeoPosition positionAt(const CameraPosition &camera, const QSizeF &viewSize, const QPointF &point);
} // namespace mercator

class PlainMapView : public QWidget, public MapController {
    Q_OBJECT
public:
    // The default marker picture, in logical pixels.
    static constexpr QSizeF kMarkerSize{27, 43};
    // A press that moves further than this is a drag, not a tap.
    static constexpr int kTapSlop = 8;

    explicit PlainMapView(MapViewOptions options, QWidget *parent = nullptr);

    CameraPosition camera() const override { return m_camera; }
    void moveCamera(const CameraPosition &camera) override;
    QPointF screenCoordinate(const GeoPosition &position) const override;
    GeoPosition positionAt(const QPointF &point) const override;
    void setMarkers(QList<MapMarker> markers) override;

    QList<MapMarker> markers() const { return m_markers; }
    // The area the marker's picture covers in the view (empty for an unknown or hidden marker).
    QPainterPath markerArea(const QString &id) const;
    // The marker a tap at point would hit; null when it hits none.
    const MapMarker *markerAt(const QPointF &point) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPainterPath markerArea(const MapMarker &marker) const;
    // Markers in drawing order (lowest first).
    QList<const MapMarker *> drawOrder() const;
    void zoomBy(double steps);

    MapViewOptions m_options;
    CameraPosition m_camera;
    QList<MapMarker> m_markers;
    QWidget *m_zoomBox = nullptr;
    QPointF m_pressAt;
    CameraPosition m_pressCamera;
    bool m_pressed = false;
    bool m_dragging = false;
};

// Makes PlainMapView widgets.
class PlainMapViews : public MapViews {
public:
    QWidget *create(MapViewOptions options, QWidget *parent = nullptr) override;
};

} // namespace platform
