#pragma once
// What every booking screen's request shares: the body {action, session, data} sent through
// httpApi("hotel", ...) (its 10 s limit, its {statusCode, data} result, HttpError on a connection error),
// and the snack bar of the one error text that the screens show when a request fails.

#include "core/json_util.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

namespace booking {

// POST {"action": action, "session": <the session>, "data": data} to the central service's "/api/hotel".
// owner: the screen the request is made for (see httpApi); it is aborted when the screen goes.
QCoro::Task<Json> hotelRequest(QString action, Json data, QPointer<QObject> owner);

// Whether a result of hotelRequest carries status 200.
bool isOk(const Json &result);

// genericErrorText() (booking/models/booking_messages.h) in a snack bar for 4 s.
void showGenericError();

} // namespace booking
