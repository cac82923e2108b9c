#pragma once
// Fixtures of the hub tests: a signed-in app state on the in-memory platform doubles (from the join tests),
// the hub's state without a window, and calls on the fake user agent.

#include "joins/join_test_util.h"

#include "fake_user_agent.h"

#include "core/logger.h"
#include "home/call_windows.h"
#include "home/home_dispatcher.h"
#include "home/home_hub.h"
#include "home/home_page_state.h"
#include "home/hub_context.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "ui/snack_bar.h"

#include <QElapsedTimer>
#include <QTest>

namespace hometest {

using jt::BusRecorder;
using jt::ConsoleCapture;

// The hub's logic as the view would run it, in a 1000 x 700 window, listening on the home bus.
inline std::unique_ptr<HomePageWidgetState> makeHub()
{
    auto hub = std::make_unique<HomePageWidgetState>();
    hub->setWindowSize([] { return QSize(1000, 700); });
    hub->dispatcher()->_attachStreamListener();
    return hub;
}

inline void post(const QString &message) { Globals::app().homeStreamController->add(message); }


// The hub as the dispatcher sees it, recording what it is told: the dispatcher's tests without the hub's
// own start-up, builds and pages.
class FakeHub : public HomeHub {
public:
    FakeHub() : dispatcher(*this) { dispatcher._attachStreamListener(); }

    void rebuild() override { ++rebuilds; }
    void leaveLoading() override
    {
        loading = false;
        ++rebuilds;
    }
    void showPage(int index) override
    {
        pageIndex = index;
        ++rebuilds;
    }
    void showChatPage() override
    {
        const bool chosen = !Globals::app().chatInboxRow.id.isEmpty() && !Globals::app().chatContact.to.isEmpty();
        showPage(chosen ? HomePages::Chat : HomePages::ChatInbox);
    }
    void restartStartUp() override { ++startUps; }
    CallWindows &callWindows() override { return windows; }
    int windowWidth() const override { return 1000; }

    int pageIndex = 5;
    bool loading = false;
    int rebuilds = 0;
    int startUps = 0;
    CallWindows windows;
    HomeDispatcher dispatcher; // after the windows: it goes first
};

// Lets the bus deliver and the hub build: what is queued so far runs, and what that queues in turn, however
// slow the machine. A time given is waited on top, for a check that nothing more happens within it.
inline void settle(int ms = 0)
{
    testenv::drainEvents();
    if (ms > 0)
        testenv::nothingMoreWithin(ms);
}

// Whether a delayed step waited its delay, timed from before its cause; a coarse timer may fire up to 5 % early.
// Waiting for the step and then asking this holds however slow the machine, where a sleep shorter than the
// delay and a check that nothing happened yet would not.
inline bool waitedFor(const QElapsedTimer &sinceCause, int delayMs) { return sinceCause.elapsed() >= delayMs * 95 / 100; }

inline QStringList logTexts()
{
    QStringList out;
    for (const LogsModel &entry : Logger::logs())
        out << QStringLiteral("%1:%2").arg(entry.level).arg(entry.message);
    return out;
}

inline void clearSnacks()
{
    ui::SnackBars::queue().clear();
    ui::SnackBars::queue().clearHistory();
}

// An incoming call on account's node as the account's call handling records it (the record's key is the
// call's id), with its call on the given fake agent.
inline QString recordIncomingCall(sip::FakeUserAgent &agent, const std::shared_ptr<SipModel> &account,
                                  const QString &from)
{
    sip::FakeCall *call = agent.addIncomingCall(from, QStringLiteral("Caller ") + from);
    auto record = std::make_shared<CallModel>(account->auth_user, account->auth_user, account->sip_server, QString(),
                                              QString(), QString(), from, from, QString(), call->id(), false);
    record->setCall(call, call->id());
    Globals::sip_incoming_calls.insert(call->id(), record);
    return call->id();
}

} // namespace hometest
