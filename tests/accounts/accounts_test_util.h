#pragma once
// Fixtures of the account and node-link tests: user agents made by the double, a media engine, the buses
// and the console recorded, and the shared state reset between cases.

#include "app_teardown.h"
#include "fake_media.h"
#include "fake_user_agent.h"
#include "platform_doubles.h"

#include "capture.h"

#include "core/bus.h"
#include "globals/globals.h"
#include "globals/wssclient.h"
#include "models/callkeep/call_model.h"
#include "records/sip_channel_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_frame_handler.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"

#include <platform/media.h>

#include <QPointer>
#include <QStringList>
#include <QTest>

namespace accounts_test {

// Every account made while this lives gets a sip::FakeUserAgent; agents() lists them in order.
class FakeAgents {
public:
    FakeAgents()
    {
        SipModel::setUserAgentFactory([this] {
            auto agent = std::make_unique<sip::FakeUserAgent>();
            m_agents << agent.get();
            return agent;
        });
    }
    ~FakeAgents() { SipModel::setUserAgentFactory({}); }
    QList<QPointer<sip::FakeUserAgent>> agents() const { return m_agents; }
    sip::FakeUserAgent *last() const { return m_agents.isEmpty() ? nullptr : m_agents.last().data(); }

    // The double behind an account (the account asks its factory once).
    static sip::FakeUserAgent *of(SipModel &account) { return qobject_cast<sip::FakeUserAgent *>(account.agent()); }

private:
    QList<QPointer<sip::FakeUserAgent>> m_agents;
};

// In-memory platform services plus a media engine that needs no devices.
struct Platform {
    doubles::PlatformDoubles services;
    sipdouble::FakeMediaEngine media;
    Platform() { services.registry.add(&media); }
};

using testenv::BusRecorder;
using testenv::ConsoleCapture;

// The shared state an account touches, back to its start values; accounts left over leave first.
inline void resetGlobals()
{
    testenv::closeAccounts();
    Globals::session = SessionModel::init();
    Globals::session->user.username = QStringLiteral("alice");
    Globals::session->device->token = QStringLiteral("push-token-1");
    Globals::session->device->voiptoken = QStringLiteral("voip-token-1");
    Globals::session->device->type = QStringLiteral("macos");
}

inline Json accountRecord(const QString &server, const QString &authUser = QStringLiteral("1001"),
                          const QString &port = QStringLiteral(":8089"))
{
    return Json{{"sip_server", json::s(server)}, {"sip_portnum", json::s(port)}, {"auth_user", json::s(authUser)},
                {"auth_password", json::s(QStringLiteral("pw-") + authUser)},
                {"display_name", json::s(QStringLiteral("Ext ") + authUser)}, {"roleid", "default"}};
}

// Member names of a JSON object, in order.
inline QStringList keysOf(const Json &object)
{
    QStringList out;
    if (object.is_object())
        for (auto it = object.begin(); it != object.end(); ++it)
            out << QString::fromStdString(it.key());
    return out;
}

} // namespace accounts_test
