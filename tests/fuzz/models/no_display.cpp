// The readers never reach the incoming-call display, but the call record that takes a shown call down asks
// for it. This stand-in keeps the app's services out of the fuzz binary: there is no display, which the
// record already handles, and the base display refuses every request.
#include "globals/callkeep_display.h"

#include <stdexcept>

QCoro::Task<void> CallKeepDisplay::setup(QVariantMap)
{
    throw std::logic_error("no incoming-call display in the fuzz target");
    co_return;
}

QCoro::Task<void> CallKeepDisplay::displayIncomingCall(QString, QString, QString)
{
    throw std::logic_error("no incoming-call display in the fuzz target");
    co_return;
}

QCoro::Task<void> CallKeepDisplay::backToForeground()
{
    throw std::logic_error("no incoming-call display in the fuzz target");
    co_return;
}

namespace callkeep {

CallKeepDisplay *display()
{
    return nullptr;
}

CallKeepDisplay *setDisplay(CallKeepDisplay *)
{
    return nullptr;
}

} // namespace callkeep
