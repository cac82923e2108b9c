#pragma once
// The hotel listing's map, without a window: four fixed markers around one camera, and a card of the first
// sample hotel that a tap on the map or on any marker shows and the next tap hides.
//
// Where the platform has no map view (nothing registered under its key), the screen shows a one-line notice
// in its place: the map is never created and never tapped, so the card never shows. UI thread only.

#include <platform/map_view.h>

#include <QList>
#include <QString>

#include <functional>

class MapScreenState {
public:
    struct MarkerSpot {
        const char *id;
        double latitude;
    };
    static constexpr double kLongitude = -122.085749655962;
    static constexpr MarkerSpot kMarkers[] = {
        {"1", 37.41796133580664},
        {"2", 37.45796133580664},
        {"3", 37.48796133580664},
        {"4", 37.42196133580664},
    };
    static constexpr double kCameraLatitude = 37.42796133580664;
    static constexpr double kCameraZoom = 14.4746;
    static constexpr char kNotSupported[] = "The map view is not supported on this platform";

    static platform::CameraPosition initialCamera();

    // Set-up: the markers of the table.
    MapScreenState();

    // Filled once the map reports that it was created; nothing waits on it.
    platform::MapController *controller = nullptr;
    bool mapCreated = false;
    QList<platform::MapMarker> markers;
    bool showCard = false;

    void flipCard() { showCard = !showCard; }

    // What the map view is made with; every tap (map or marker) flips the card and then calls redraw.
    platform::MapViewOptions mapOptions(std::function<void()> redraw);
};
