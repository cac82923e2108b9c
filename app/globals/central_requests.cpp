#include "globals/central_requests.h"

#include "globals/globals.h"
#include "models/user/session_model.h"

QCoro::Task<void> httpLogout()
{
    // Placeholder until the central-service client lands: only the local half of a logout.
    Globals::session = co_await SessionModel::createEmptySession();
}
