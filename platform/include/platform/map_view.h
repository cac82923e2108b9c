#pragma once
// A map view with markers: a camera (centre, zoom, bearing, tilt), markers at their coordinates, a callback
// once the map is ready and callbacks for taps on the map and on a marker.
//
//   auto *maps = services::get<platform::MapViews>();          // null: this platform has no map view
//   platform::MapViewOptions options;
//   options.initialCamera = {{37.43, -122.09}, 14.5};
//   options.markers = {platform::MapMarker{"1", {37.42, -122.09}}};
//   options.markers[0].onTap = [] { ... };
//   options.onTap = [](platform::GeoPosition where) { ... };   // a tap that hit no marker
//   QWidget *map = maps->create(std::move(options), parent);    // the caller owns the widget
//
// A tap is a press and release close together; it goes to the topmost visible marker whose drawn picture
// holds the point, and to the map's onTap only when it hits none. onMapCreated runs once, on a later turn
// of the event loop, with the view's controller (valid while the widget lives). Main thread only.

#include <platform/location.h>
#include <platform/services.h>

#include <QList>
#include <QPointF>
#include <QString>

#include <functional>

class QWidget;

namespace platform {

struct CameraPosition {
    GeoPosition target;
    double zoom = 0;     // Web-Mercator zoom level: the world is 256 * 2^zoom logical pixels wide
    double bearing = 0;  // degrees clockwise from north
    double tilt = 0;     // degrees; the plain view draws every camera from straight above
};

struct MapInfoWindow {
    QString title;   // no title: the marker shows no info window
    QString snippet;
    QPointF anchor{0.5, 0.0};
};

struct MapMarker {
    QString id;
    GeoPosition position;
    // Which point of the picture sits on the position, as fractions of its width and height.
    QPointF anchor{0.5, 1.0};
    double alpha = 1.0;
    bool draggable = false;
    bool flat = false;
    bool visible = true;
    double rotation = 0;  // degrees clockwise, about the anchor
    double zIndex = 0;    // higher draws above (and takes a tap first); equal ones in list order
    MapInfoWindow infoWindow;
    std::function<void()> onTap;
};

enum class MapType { Normal, Satellite, Terrain, Hybrid };

class MapController {
public:
    virtual ~MapController() = default;
    virtual CameraPosition camera() const = 0;
    virtual void moveCamera(const CameraPosition &camera) = 0;
    // Where a position shows, in the view's logical pixels (it may lie outside the view).
    virtual QPointF screenCoordinate(const GeoPosition &position) const = 0;
    // The position under a point of the view.
    virtual GeoPosition positionAt(const QPointF &point) const = 0;
    // Replaces the markers.
    virtual void setMarkers(QList<MapMarker> markers) = 0;
};

struct MapViewOptions {
    CameraPosition initialCamera;
    MapType mapType = MapType::Normal;
    QList<MapMarker> markers;
    std::function<void(MapController *)> onMapCreated;
    std::function<void(GeoPosition)> onTap;
    bool gestures = true;       // drag to pan, wheel to zoom
    bool zoomControls = true;
};

class MapViews {
public:
    static constexpr const char *kKey = keys::kMapView;
    using Interface = MapViews;
    virtual ~MapViews() = default;
    // A new map view; the caller (or parent) owns it.
    virtual QWidget *create(MapViewOptions options, QWidget *parent = nullptr) = 0;
};

} // namespace platform
