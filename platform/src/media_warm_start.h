#pragma once
// Loads what the first call needs from the media libraries ahead of that call: GStreamer itself (with its
// plugin registry, which it may rebuild from scratch on a first run) and the plugins of the call's pipeline and
// of the ring tone's player. Without it the first incoming call waits for all of that on the UI thread, between
// its INVITE and its window.

#include <QStringList>

namespace platform {

// Blocking: meant for a worker thread. Returns the element factories that are not installed (each call that
// needs one fails later with its own media error, as before).
QStringList warmUpMediaLibraries();
// The same for the tone players' part alone (GStreamer and the plugins that play a file to the sound server),
// which a first ring needs sooner than the call's part; warmUpMediaLibraries() finds that part loaded then.
QStringList warmUpSoundLibraries();

// On the UI thread, once warmUpMediaLibraries() has returned: makes Qt Multimedia's backend (its device list
// included) and its player's classes, which the first ring would make otherwise. Nothing is played.
void warmUpMediaUi();

} // namespace platform
