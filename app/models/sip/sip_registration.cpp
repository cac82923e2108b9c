// Registration of every account, and its periodic repeat.
#include "models/sip/sip_registration.h"

#include "core/async.h"
#include "core/console.h"
#include "globals/globals.h"
#include "globals/wssclient.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Holds the account only weakly while its node is pinged: the account owns the ping, which is given up as
// soon as the account goes (logout, quit, leaving the node), instead of keeping it alive for the ping's 10 s.
QCoro::Task<void> registerAccount(std::weak_ptr<SipModel> weak)
{
    try {
        QString server;
        QPointer<SipModel> owner;
        if (const std::shared_ptr<SipModel> sip = weak.lock()) {
            server = sip->sip_server;
            owner = sip.get();
        }
        if (!owner)
            co_return;
        const bool answered = co_await httpCvPing(server, QPointer<QObject>(owner.data()));
        const std::shared_ptr<SipModel> sip = weak.lock();
        if (!sip)
            co_return;
        if (!answered) {
            consoleLog(QStringLiteral("565: httpCvPing FALSE"));
            co_return;
        }
        // An account that left the list while its node was pinged (its node was left or removed) stays
        // stopped: registering it now would bring it back.
        if (!Globals::sips.contains(sip))
            co_return;
        if (WSClient *link = sip->wsClient()) {
            link->startWSIfNeeded(Globals::session);
            link->sendWSAwakeStatus(1, Globals::session);
        }
        co_await sip->registerIfNeeded();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("registerAllSipsIfNeeded: %1").arg(QString::fromUtf8(e.what())));
    }
}

QTimer *g_reRegistration = nullptr;

} // namespace

void sipActions::registerAllSipsIfNeeded()
{
    const QList<std::shared_ptr<SipModel>> accounts = Globals::sips;
    for (const std::shared_ptr<SipModel> &sip : accounts) {
        if (!sip)
            continue;
        async::detached(registerAccount(std::weak_ptr<SipModel>(sip)),
                        QStringLiteral("registerAllSipsIfNeeded %1").arg(sip->uri));
    }
}

void sipActions::startPeriodicReRegistration()
{
    if (!g_reRegistration) {
        g_reRegistration = new QTimer(QCoreApplication::instance());
        g_reRegistration->setInterval(300s);
        QObject::connect(g_reRegistration, &QTimer::timeout, [] {
            consoleLog(QStringLiteral("🔁 Periodic SIP re-registration triggered..."));
            registerAllSipsIfNeeded();
        });
        QObject::connect(g_reRegistration, &QObject::destroyed, [] { g_reRegistration = nullptr; });
    }
    g_reRegistration->start();
}
