/*
 * Wraps an action and its data with the signed-in session, sends them through httpApi() and offers
 * the success test and error message that go with the reply.
 */
#include "booking/flow/hotel_request.h"

#include "booking/models/booking_messages.h"
#include "globals/common.h"
#include "models/user/signed_in_reads.h"
#include "ui/snack_bar.h"

namespace booking {

QCoro::Task<Json> hotelRequest(QString action, Json data, QPointer<QObject> owner)
{
    Json body = Json::object();
    body["action"] = action.toStdString();
    body["session"] = signedIn::sessionJson();
    body["data"] = std::move(data);
    co_return co_await httpApi(QStringLiteral("hotel"), body, std::move(owner));
}

// The object test comes first because value() throws on other JSON types; a missing statusCode
// reads as 0 and so fails.
bool isOk(const Json &result) { return result.is_object() && result.value("statusCode", 0) == 200; }

void showGenericError() { ui::SnackBars::show(genericErrorText(), kSnackBarMs); }

} // namespace booking
