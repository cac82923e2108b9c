#pragma once
// The login tests' fixture: in-memory platform services (the secret store counting its writes per key), the
// app's global login state reset to a fresh start, and recorders for the main bus and the console.

#include "platform_doubles.h"
#include "signed_in_user.h"
#include "support/testenv.h"

#include "core/bus.h"
#include "globals/globals.h"
#include "globals/prefs.h"
#include "globals/services.h"
#include "models/user/session_model.h"
#include "ui/snack_bar.h"
#include "models/user/login_model.h"

#include <QMap>
#include <QStringList>

namespace logintest {

class CountingSecretStore : public doubles::MemorySecretStore {
public:
    QMap<QString, int> writesByKey;
    QCoro::Task<void> write(const QString &key, const QString &value) override
    {
        ++writesByKey[key];
        co_await doubles::MemorySecretStore::write(key, value);
    }
};

// Installs itself into services:: while it lives and opens the app's preferences on it.
class Platform {
public:
    doubles::MemoryKeyValueStore preferences;
    CountingSecretStore secrets;
    doubles::FakeConnectivity connectivity;
    platform::ServiceRegistry registry;

    Platform() : m_previous(services::registry())
    {
        registry.add(static_cast<platform::KeyValueStore *>(&preferences));
        registry.add(static_cast<platform::SecretStore *>(&secrets));
        registry.add(static_cast<platform::Connectivity *>(&connectivity));
        services::install(&registry);
    }
    ~Platform()
    {
        Globals::closePreferences();
        services::install(m_previous);
    }

private:
    platform::ServiceRegistry *m_previous;
};

// The login state of a fresh start: no session, nobody logged in, nothing shown.
inline void resetGlobals()
{
    Globals::login = std::make_shared<LoginModel>();
    Globals::session = SessionModel::init();
    Globals::defaultJoinHostname.reset();
    Globals::ble_scans.clear();
    Globals::connectivityState = platform::ConnectivityKind::Wifi;
    ui::SnackBars::queue().clear();
    ui::SnackBars::queue().clearHistory();
}

class BusRecorder {
public:
    explicit BusRecorder(BroadcastChannel &channel)
        : m_subscription(channel.listen([this](const QString &m) { messages.append(m); }))
    {
    }
    QStringList messages;
    int count(const QString &action) const
    {
        int n = 0;
        for (const QString &m : messages)
            n += bus::action(bus::parse(m)) == action ? 1 : 0;
        return n;
    }

private:
    Subscription m_subscription;
};

// Collects console lines while it lives.
class ConsoleCapture {
public:
    ConsoleCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler(&ConsoleCapture::handler);
    }
    ~ConsoleCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QStringList lines;

private:
    static ConsoleCapture *&current()
    {
        static ConsoleCapture *c = nullptr;
        return c;
    }
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (ConsoleCapture *self = current()) {
            self->lines.append(message);
            if (self->m_previous)
                self->m_previous(type, context, message);
        }
    }
    QtMessageHandler m_previous = nullptr;
};

// A sign-in reply the app accepts.
inline Json successBody(const QString &sessionId = QStringLiteral("sess-1")) { return doubles::carolSignInReply(sessionId); }

} // namespace logintest
