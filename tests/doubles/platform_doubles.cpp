/*
 * Replaces platform services with in-memory ones that a test can inspect and make fail.
 * PlatformDoubles puts its preferences, secrets and connectivity into a registry of its own,
 * installs it for its lifetime and then restores the previous one. The speech and map doubles are
 * not registered there; they keep the callbacks they are given, and the map double's are fired by
 * the test.
 */
#include "platform_doubles.h"

#include "core/async.h"
#include "globals/services.h"

#include <QCoroTimer>

#include <chrono>

namespace doubles {

using namespace std::chrono_literals;

QCoro::Task<std::optional<QString>> MemorySecretStore::read(const QString &key)
{
    // Suspends before looking at the flags, so a failure switched on right after the call still
    // applies. Failed reads are counted as well.
    co_await async::nextTurn();
    ++reads;
    if (failing || readsFail)
        throw platform::SecretStoreError("secret store double: service unavailable", failure);
    // A missing key gives nullopt, which keeps it apart from a stored empty string.
    if (!values.contains(key))
        co_return std::nullopt;
    co_return values.value(key);
}

QCoro::Task<void> MemorySecretStore::write(const QString &key, const QString &value)
{
    // The delay comes before the change: with writeDelayMs at 50 the old value stays readable for
    // those 50 ms. key and value are references held across the wait, so the caller's strings must
    // live until the task ends.
    co_await QCoro::sleepFor(std::chrono::milliseconds(writeDelayMs));
    ++writes;
    if (failing)
        throw platform::SecretStoreError("secret store double: service unavailable", failure);
    values.insert(key, value);
}

QCoro::Task<void> MemorySecretStore::remove(const QString &key)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(writeDelayMs));
    ++removes;
    if (failing)
        throw platform::SecretStoreError("secret store double: service unavailable", failure);
    values.remove(key);
}

QCoro::Task<bool> FakeSpeechRecognition::initialize(ErrorCallback onError, StatusCallback onStatus)
{
    co_await async::nextTurn();
    ++initializations;
    m_onError = std::move(onError);
    m_onStatus = std::move(onStatus);
    // The error callback runs before the result is returned, so the caller hears the reason before
    // it sees false.
    if (!available && m_onError)
        m_onError(QString::fromLatin1(kNotAvailable));
    co_return available;
}

PlatformDoubles::PlatformDoubles() : m_previous(services::registry())
{
    // The casts register each double under its interface type, not its own. All are added before
    // the registry is installed.
    registry.add(static_cast<platform::KeyValueStore *>(&preferences));
    registry.add(static_cast<platform::SecretStore *>(&secrets));
    registry.add(static_cast<platform::Connectivity *>(&connectivity));
    services::install(&registry);
}

// Nested instances must be destroyed in reverse order, or an outer registry would be put back at
// the wrong time.
PlatformDoubles::~PlatformDoubles() { services::install(m_previous); }

} // namespace doubles

namespace doubles {

QWidget *FakeMapViews::create(platform::MapViewOptions options, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("fakeMapView"));
    made << View{widget, std::move(options)};
    return widget;
}

FakeMapViews::View *FakeMapViews::latest()
{
    // Searches from the newest view and skips those whose widget is gone. The result points into
    // made, so it must not be kept across another create.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        if (it->widget)
            return &*it;
    return nullptr;
}

void FakeMapViews::ready()
{
    if (View *view = latest(); view && view->options.onMapCreated)
        view->options.onMapCreated(nullptr);
}

void FakeMapViews::tapMap(platform::GeoPosition where)
{
    if (View *view = latest(); view && view->options.onTap)
        view->options.onTap(where);
}

bool FakeMapViews::tapMarker(const QString &id)
{
    View *view = latest();
    if (!view)
        return false;
    for (const platform::MapMarker &marker : view->options.markers)
        if (marker.id == id) {
            // Calls a copy, because the handler may replace the markers or add a view while it
            // runs. A marker without a handler still counts as found.
            if (auto onTap = marker.onTap)
                onTap();
            return true;
        }
    return false;
}

} // namespace doubles
