#pragma once
// Keeps the display and the system from idle sleep while the user is signed in, through the desktop's own
// inhibitor (the org.freedesktop.ScreenSaver D-Bus interface, which the GNOME and KDE desktops use for their
// idle and automatic-suspend policy). At most one inhibition per process: preventSleep() while one is held or
// being asked for does nothing. It is released by allowSleep() (logout) and when the application quits.
// A desktop without the interface, or one that refuses, is logged; nothing throws.
//
// CORVANE_SCREENSAVER_SERVICE names another D-Bus service that offers the interface (tests).

#include <qcoro/qcorotask.h>

QCoro::Task<void> preventSleep();
void allowSleep();

// True while the desktop holds an inhibition for this process.
bool isSleepPrevented();
