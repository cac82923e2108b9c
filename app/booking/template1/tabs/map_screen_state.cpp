/*
 * Prepares the map's camera, markers and tap handlers from the fixed table. A tap on the map or a
 * marker runs one shared handler, which flips the card before asking for a redraw.
 */
#include "map_screen_state.h"

platform::CameraPosition MapScreenState::initialCamera()
{
    platform::CameraPosition camera;
    camera.target = {kCameraLatitude, kLongitude};
    camera.zoom = kCameraZoom;
    return camera;
}

MapScreenState::MapScreenState()
{
    for (const MarkerSpot &spot : kMarkers) {
        platform::MapMarker marker;
        marker.id = QString::fromLatin1(spot.id);
        marker.position = {spot.latitude, kLongitude};
        markers << marker;
    }
}

platform::MapViewOptions MapScreenState::mapOptions(std::function<void()> redraw)
{
    auto tapped = [this, redraw] {
        flipCard();
        // Calling an empty std::function would throw, so redraw may be left out.
        if (redraw)
            redraw();
    };
    platform::MapViewOptions options;
    options.initialCamera = initialCamera();
    options.mapType = platform::MapType::Normal;
    options.markers = markers;
    // Only the copy in options gets handlers; the state's own markers stay without them.
    for (platform::MapMarker &marker : options.markers)
        marker.onTap = tapped;
    options.onMapCreated = [this](platform::MapController *made) {
        controller = made;
        mapCreated = true;
    };
    options.onTap = [tapped](platform::GeoPosition) { tapped(); };
    return options;
}
