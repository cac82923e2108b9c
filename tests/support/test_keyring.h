#pragma once
// The keyring of a test's own services (scripts/with-test-services.sh: a gnome-keyring on a private D-Bus,
// unlocked with a known password), driven as a user or a desktop would: locked, unlocked, stopped, started
// again. Without a prompter on that bus, unlocking goes through gnome-keyring's own interface.

#include <QDBusObjectPath>
#include <QProcess>

#include <memory>

namespace testkeyring {

// The service's default collection; empty when there is none or no service answers.
QDBusObjectPath defaultCollection();
bool isLocked(const QDBusObjectPath &collection);
// Locks or unlocks the default collection; whether it is so now.
bool setLocked(bool locked);
// Some process owns the Secret Service's name on the session bus now.
bool serviceRunning();
// Stops the service, as a crash or a desktop without one would leave it; on a bus that starts nothing on
// demand it stays stopped.
bool stopService();
// A keyring again, unlocked with the password (it serves the same keyring files), run by the process given;
// true once its default collection answers.
bool startService(std::unique_ptr<QProcess> &process);

} // namespace testkeyring
