#pragma once
#include "capture.h"
// Small fixtures of the client tests: catching the console lines and the home-bus messages of one case.

#include "core/bus.h"
#include "globals/globals.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

#include <optional>

using ConsoleCapture = testenv::ConsoleCapture;
using BusRecorder = testenv::BusRecorder;
