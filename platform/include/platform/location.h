#pragma once
// The device's position, and whether the program may read it.
//
//   auto *location = services::get<platform::DeviceLocation>();
//   if (co_await location->permissionStatus() == platform::LocationPermission::Granted) {
//       platform::GeoPosition here = co_await location->currentPosition();   // throws LocationError
//       location->setPositionObserver([](platform::GeoPosition p) { ... });   // {} stops the updates
//   }
//
// A desktop has no runtime permission dialog of its own: where the desktop has a position service the
// permission reads as granted (the service asks the user itself, and says no through an error), where it has
// none it reads as Unavailable, and a request changes nothing. Main thread only; answers arrive on it.

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>

namespace platform {

struct GeoPosition {
    double latitude = 0;   // degrees
    double longitude = 0;  // degrees
};

enum class LocationPermission { Denied, Granted, Unavailable };

// No position could be had: no position service, access refused, no fix within the service's limit.
class LocationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class DeviceLocation {
public:
    static constexpr const char *kKey = "location";
    using Interface = DeviceLocation;
    virtual ~DeviceLocation() = default;

    virtual QCoro::Task<LocationPermission> permissionStatus() = 0;
    // Asks for the location permission while the program is in use; true when it is granted afterwards.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // One fix. Throws LocationError when none comes.
    virtual QCoro::Task<GeoPosition> currentPosition() = 0;
    // One observer of position changes (a later call replaces it; an empty function stops the updates).
    virtual void setPositionObserver(std::function<void(GeoPosition)> observer) = 0;
};

} // namespace platform
