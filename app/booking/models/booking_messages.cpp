/*
 * Puts the failure text together at each call, so it carries the support address the deployment
 * settings give then.
 */
#include "booking/models/booking_messages.h"

#include "core/settings.h"

namespace booking {

QString genericErrorText()
{
    return QStringLiteral("There was an error processing your request. Admin has been notified. Please try again "
                          "later or email ")
           + DeploymentSettings::current().supportEmailAddress;
}

} // namespace booking
