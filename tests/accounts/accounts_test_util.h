#pragma once
// Fixtures of the account and node-link tests: user agents made by the double, a media engine, the buses
// and the console recorded, and the shared state reset between cases.

#include "app_teardown.h"
#include "fake_media.h"
#include "fake_user_agent.h"
#include "node_double.h"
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

using doubles::accountRecord;
using testenv::resetGlobals;

// The VoIP push token of these tests' device (the node link hands it on): resetGlobals(kVoipToken).
inline const QString kVoipToken = QStringLiteral("voip-token-1");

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
