// The start-up and reset operations of the signed-in state. They are members of Globals, but what they
// restore and renew is the session model's, so they live with it: globals/ stays below the models.
#include "globals/globals.h"

#include "core/console.h"
#include "models/user/device_model.h"
#include "models/user/session_model.h"

std::shared_ptr<DeviceModel> MakeEmptyDevice::make() { return std::make_shared<DeviceModel>(DeviceModel::init(QString())); }

QCoro::Task<void> Globals::initApp()
{
    try {
        co_await Globals::openPreferences();
        co_await device->setId();
        std::shared_ptr<SessionModel> stored = SessionModel::loadFromPreferences();
        session = stored ? stored : SessionModel::init();
        if (!session->sessionId.isEmpty()) {
            if (session->device->id != device->id) {
                session->device = device;
                session->save();
            }
        } else {
            session = SessionModel::init();
            session->device = device;
            session->save();
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("initApp()ex=%1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> Globals::createSessionINeeded()
{
    if (!session->sessionId.isEmpty())
        co_return;
    std::shared_ptr<SessionModel> stored = SessionModel::loadFromPreferences();
    session = stored ? stored : SessionModel::init();
    if (session->device->id.isEmpty()) {
        co_await session->device->setId();
        session->save();
    }
}

QCoro::Task<void> Globals::resetSession()
{
    sipSelected.renew();
    sip_joins = {};
    sipjoinSelected.renew();
    extenSelected.renew();
    session = SessionModel::init();
    if (session->device->id.isEmpty())
        co_await session->device->setId();
    session->save();
}
