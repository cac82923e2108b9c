#pragma once
// Requests of the central service that several screens share.

#include <qcoro/qcorotask.h>


// "LOGOUT"; afterwards Globals::session is a new empty session. Connection errors reach the caller.
QCoro::Task<void> httpLogout();
