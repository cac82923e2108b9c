/*
 * Receives text messages from the home stream and turns them into changes of the hub.
 * _attachStreamListener subscribes, handle parses a message and looks its action up in the
 * handlers() table, and the member function found there runs as a coroutine. Handlers switch
 * pages, show snack bars, open or resize call windows, or change the selected node and account in
 * Globals, the state they share with the rest of the program. Changes to call windows or counters
 * show after the hub is rebuilt. A handler that has waited must check that the dispatcher still
 * exists before it touches a member.
 */
#include "home/home_dispatcher.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "models/user/central_requests.h"
#include "core/console.h"
#include "globals/globals.h"
#include "core/logger.h"
#include "globals/services.h"
#include "home/call_windows.h"
#include "home/home_hub.h"
#include "home/home_pages.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "sip/user_agent.h"
#include "ui/snack_bar.h"
#include "models/callkeep/attended_transfer_model.h"

#include <platform/media.h>
#include <platform/window_control.h>

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

using namespace bus::actions;

const QString kApproved = QStringLiteral("APPROVED");
constexpr int kBookingsReloadDelayMs = 2000;

// Gives null unless a node is selected and its user record has a user name, so callers need a
// single test before they touch the unread counter.
std::shared_ptr<CvUserModel> knownNodeUser()
{
    const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
    if (!join || !join->nodeUser || join->nodeUser->username.isEmpty())
        return nullptr;
    return join->nodeUser;
}

// What follows the "address" of a failure that a service reports.
const QHash<QString, QString> &snackTexts()
{
    // The texts begin with a space because snackWithAddress puts the address directly in front:
    // "pbx1" and kNoInternet give "pbx1 No internet connection!". An action that is routed to
    // snackWithAddress needs an entry here, or the bar shows the address alone.
    static const QHash<QString, QString> texts{
        {kNoInternet, QStringLiteral(" No internet connection!")},
        {kRegistrationFailed, QStringLiteral(" Register failed!")},
        {kRegistrationOk, QStringLiteral(" Register OK!")},
        {kNoExtension, QStringLiteral(" No selected extension!")},
        {kNoJoin, QStringLiteral(" Join a server!")},
        {kDialoutFailed, QStringLiteral(" Dialout failed!")},
        {kHttpTimeout, QStringLiteral(" Request timeout!")},
    };
    return texts;
}

} // namespace

// The uuid is pulled out because most call handlers need it. A message without one leaves it
// empty, which is why some handlers test has("uuid") or an empty uuid before they go on.
HomeMessage HomeMessage::parse(const QString &message)
{
    HomeMessage out;
    out.params = bus::parse(message);
    out.action = bus::action(out.params);
    out.uuid = out.params.value(QStringLiteral("uuid"));
    return out;
}

// The table is built once, on first use, and maps an action to a member function, so several
// actions can share a handler. To support a new action, add its row here; handles() and handle()
// both read this table and need no change.
const QHash<QString, HomeDispatcher::Handler> &HomeDispatcher::handlers()
{
    static const QHash<QString, Handler> table{
        {kUpdateBadge, &HomeDispatcher::rebuild},
        {kRegisterState, &HomeDispatcher::rebuild},
        {kReload, &HomeDispatcher::rebuild},
        {kLoaded, &HomeDispatcher::leaveLoading},
        {kLoading, &HomeDispatcher::leaveLoading},
        {kReloadBookings, &HomeDispatcher::reloadBookings},
        {kReloadHotelDetail, &HomeDispatcher::showBookings},
        {kNewMessageAvailable, &HomeDispatcher::newMessageAvailable},
        {kResetUnread, &HomeDispatcher::resetUnread},
        {kJoin, &HomeDispatcher::pushJoin},
        {kJoined, &HomeDispatcher::joined},
        {kDisjoin, &HomeDispatcher::pushDisjoin},
        {kShowJoinPage, &HomeDispatcher::showExtensions},
        {kShowJoinUseMapPage, &HomeDispatcher::showHotSpots},
        {kShowChatPage, &HomeDispatcher::showChat},
        {kShowChatInbox, &HomeDispatcher::showChatInbox},
        {kShowAiChat, &HomeDispatcher::showAiChat},
        {kCallScreenNoCallKeep, &HomeDispatcher::incomingCall},
        {kOutgoing, &HomeDispatcher::outgoingCall},
        {kStartAttendedTransfer, &HomeDispatcher::startAttendedTransfer},
        {kRedial, &HomeDispatcher::redial},
        {kCallScreenMinimize, &HomeDispatcher::minimise},
        {kCallScreenMaximize, &HomeDispatcher::maximise},
        {kCallScreenHangup, &HomeDispatcher::hangup},
        {kNoInternet, &HomeDispatcher::snackWithAddress},
        {kRegistrationFailed, &HomeDispatcher::snackWithAddress},
        {kRegistrationOk, &HomeDispatcher::snackWithAddress},
        {kNoExtension, &HomeDispatcher::snackWithAddress},
        {kNoJoin, &HomeDispatcher::snackWithAddress},
        {kDialoutFailed, &HomeDispatcher::snackWithAddress},
        {kHttpTimeout, &HomeDispatcher::snackWithAddress},
        {kErrorMessage, &HomeDispatcher::errorMessage},
        {kInfoMessage, &HomeDispatcher::infoMessage},
        {kShowConfirmIncomingCall, &HomeDispatcher::confirmIncomingCall},
    };
    return table;
}

bool HomeDispatcher::handles(const QString &action) { return handlers().contains(action); }

HomeDispatcher::HomeDispatcher(HomeHub &hub, QObject *parent) : QObject(parent), m_hub(hub) {}

void HomeDispatcher::_attachStreamListener()
{
    // A second subscription would run the handlers twice for one message, so a repeated call does
    // nothing. After cancel() the listener can be attached again.
    if (m_subscription)
        return;
    // The listener holds a guarded pointer rather than this, so a message delivered after the
    // dispatcher's destruction is dropped instead of reaching a dead object.
    QPointer<HomeDispatcher> self(this);
    m_subscription = Globals::app().homeStreamController->listen([self](const QString &message) {
        if (!self)
            return;
        async::detached(self.data(), self->handle(message), QStringLiteral("HomeDispatcher::handle"));
    });
}

void HomeDispatcher::cancel() { m_subscription.reset(); }

// The text is taken by value because the listener has it only by reference, while this coroutine
// may go on after the listener has returned.
QCoro::Task<void> HomeDispatcher::handle(QString text)
{
    HomeMessage message = HomeMessage::parse(text);
    // An unknown action yields a null member pointer, and the message is dropped without a log
    // line.
    const Handler handler = handlers().value(message.action);
    if (!handler)
        co_return;
    // Copied before message is moved into the handler, since the catch block still needs the name.
    const QString action = message.action;
    try {
        // Awaiting inside the try also catches what a handler throws after it has been suspended.
        // The catch uses only locals, so it works even if the dispatcher has been destroyed during
        // the wait.
        co_await (this->*handler)(std::move(message));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("home bus: %1: %2").arg(action, QString::fromUtf8(e.what())));
    }
}

// ---- Redraws and pages ---------------------------------------------------------------------------------

QCoro::Task<void> HomeDispatcher::rebuild(HomeMessage)
{
    m_hub.rebuild();
    co_return;
}

QCoro::Task<void> HomeDispatcher::leaveLoading(HomeMessage)
{
    m_hub.leaveLoading();
    co_return;
}

QCoro::Task<void> HomeDispatcher::reloadBookings(HomeMessage)
{
    m_hub.showPage(HomePages::Bookings);
    // The page is shown first and told to reload two seconds later. The request goes out on the
    // bookings stream, not the home stream, so it does not come back to this handler. With this as
    // the timer's context nothing is posted once the dispatcher is gone.
    QTimer::singleShot(kBookingsReloadDelayMs, this,
                       [] { bus::post(Globals::app().bookingsStreamController, kReloadBookings); });
    co_return;
}

QCoro::Task<void> HomeDispatcher::showBookings(HomeMessage)
{
    m_hub.showPage(HomePages::Bookings);
    co_return;
}

QCoro::Task<void> HomeDispatcher::showExtensions(HomeMessage)
{
    m_hub.showPage(HomePages::Extensions);
    co_return;
}

QCoro::Task<void> HomeDispatcher::showHotSpots(HomeMessage)
{
    m_hub.showPage(HomePages::HotSpots);
    co_return;
}

QCoro::Task<void> HomeDispatcher::showChat(HomeMessage)
{
    m_hub.showChatPage();
    co_return;
}

QCoro::Task<void> HomeDispatcher::showChatInbox(HomeMessage)
{
    m_hub.showPage(HomePages::ChatInbox);
    co_return;
}

QCoro::Task<void> HomeDispatcher::showAiChat(HomeMessage)
{
    m_hub.showPage(HomePages::AiChat);
    co_return;
}

QCoro::Task<void> HomeDispatcher::joined(HomeMessage)
{
    // Reached through the kJoined message that _updateSelectedExtensionIfNeeded posts when a node
    // and extension have been selected. The selection in Globals is therefore already in place
    // when start-up runs again.
    m_hub.restartStartUp();
    bus::post(Globals::app().mainStreamController, kReload);
    m_hub.showPage(HomePages::Extensions);
    co_return;
}

// ---- Unread messages -----------------------------------------------------------------------------------

QCoro::Task<void> HomeDispatcher::newMessageAvailable(HomeMessage)
{
    // The tone does not depend on a known user; only the counter and the redraw do.
    Globals::playMessageToneIfNeeded();
    if (const auto user = knownNodeUser()) {
        user->unreadmessages += 1;
        m_hub.rebuild();
    }
    co_return;
}

QCoro::Task<void> HomeDispatcher::resetUnread(HomeMessage)
{
    if (const auto user = knownNodeUser()) {
        user->unreadmessages = 0;
        m_hub.rebuild();
    }
    co_return;
}

// ---- Snack bars ----------------------------------------------------------------------------------------

QCoro::Task<void> HomeDispatcher::snackWithAddress(HomeMessage message)
{
    ui::SnackBars::show(message.value(QLatin1String("address")) + snackTexts().value(message.action));
    co_return;
}

QCoro::Task<void> HomeDispatcher::errorMessage(HomeMessage message)
{
    // The fallback is used when the field is absent, not when it is empty: an empty message shows
    // just "!". Unlike infoMessage, this handler also writes the text to the log.
    const QString text = message.has(QLatin1String("message")) ? message.value(QLatin1String("message"))
                                                               : QStringLiteral("Unknow Error. 500");
    Logger::appendLogs(text, 2);
    ui::SnackBars::show(text + QLatin1Char('!'));
    co_return;
}

QCoro::Task<void> HomeDispatcher::infoMessage(HomeMessage message)
{
    const QString text = message.has(QLatin1String("message")) ? message.value(QLatin1String("message"))
                                                               : QStringLiteral("Unknow message. 500");
    ui::SnackBars::show(text + QLatin1Char('!'));
    co_return;
}

// ---- Call windows --------------------------------------------------------------------------------------

QCoro::Task<void> HomeDispatcher::incomingCall(HomeMessage message)
{
    if (!message.has(QLatin1String("uuid")))
        co_return;
    // The program's window comes to the front before the call is looked up, so this happens even
    // if no call window follows. Where no WindowControl service is registered the step is skipped.
    if (auto *window = services::get<platform::WindowControl>()) {
        window->show();
        window->focus();
    }
    // The record must already be in this table; confirmIncomingCall is one place that puts it
    // there. A uuid without a record ends the handler quietly.
    const std::shared_ptr<CallModel> record = Globals::sip_incoming_calls.value(message.uuid);
    if (!record)
        co_return;
    const std::shared_ptr<SipModel> account = SipModel::findOne(record->to, record->toHostname);
    const QPointer<sip::Call> call = record->call();
    // The ring starts only for a call that gets a window, whose screen stops it again.
    if (!account || !call) {
        consoleLog(QStringLiteral("incoming call %1: no call or account, no window").arg(message.uuid));
        co_return;
    }
    // An incoming call is announced more than once (when it starts and when it rings): the window it has
    // stays, with its clock and its media, and a call answered meanwhile does not ring again.
    const bool opened = m_hub.callWindows().open(record->uuid, call, false, account) == CallWindows::Opened::New;
    // Rebuilt even when the window was already there; only the ring and the media preparation
    // below depend on a new one.
    m_hub.rebuild();
    if (opened) {
        // After the build that shows the window: neither the ring nor the media libraries the answer needs
        // (loaded now, on the first call) ever hold the window up.
        QTimer::singleShot(0, this, [] {
            if (auto *media = services::get<platform::MediaEngine>())
                media->prepareForCall();
            Globals::playRingToneIfNeeded();
        });
    }
}

QCoro::Task<void> HomeDispatcher::outgoingCall(HomeMessage message)
{
    const QString server = message.value(QLatin1String("sip_server"));
    const QString authUser = message.value(QLatin1String("sip_authuser"));
    const QString callId = message.value(QLatin1String("callid"));
    // The server and user find the account and the call id finds the call within it, so without
    // one of the three no window could be opened.
    if (server.isEmpty() || authUser.isEmpty() || callId.isEmpty())
        co_return;
    // A turn later: the account has then bound the call to its record.
    QTimer::singleShot(0, this, [this, uuid = message.uuid, server, authUser, callId] {
        // The values are captured by copy because message is gone by the time the timer fires. The
        // timer is tied to this and does not fire after the dispatcher's destruction.
        outgoingCallWindow(uuid, server, authUser, callId);
    });
}

void HomeDispatcher::outgoingCallWindow(const QString &uuid, const QString &server, const QString &authUser,
                                        const QString &callId)
{
    // Record, account and call are looked up in turn, and a miss at one of them means no window.
    // The call may have ended in the turn since the message came.
    const std::shared_ptr<CallModel> record = Globals::outgoingCalls.value(uuid);
    if (!record)
        return;
    const std::shared_ptr<SipModel> account = SipModel::findOne(authUser, server);
    if (!account)
        return;
    const QPointer<sip::Call> call = account->calls.value(callId);
    if (!call)
        return;
    // If the far end is the target of an attended transfer, the new call's record is linked to the
    // transfer's uuid and held call. This is done before open() so that the links are in place
    // when the screen is built.
    const QString remote = call->remoteIdentity();
    if (!remote.isEmpty()) {
        if (const std::shared_ptr<AttendedTransferModel> transfer = Globals::attendedTransfers.value(remote)) {
            record->attendedtransfercalluuid = transfer->uuid;
            record->transferHeldCall = transfer->call;
        }
    }
    // Passes true for autoAnswer, where incomingCall passes false.
    m_hub.callWindows().open(uuid, call, true, account);
    m_hub.rebuild();
}

QCoro::Task<void> HomeDispatcher::minimise(HomeMessage message)
{
    // The layout depends on the hub's present width, since miniatures are placed from the right
    // edge. An unknown uuid changes nothing and causes no rebuild.
    if (m_hub.callWindows().minimise(message.uuid, m_hub.windowWidth()))
        m_hub.rebuild();
    co_return;
}

QCoro::Task<void> HomeDispatcher::maximise(HomeMessage message)
{
    if (m_hub.callWindows().maximise(message.uuid))
        m_hub.rebuild();
    co_return;
}

QCoro::Task<void> HomeDispatcher::hangup(HomeMessage message)
{
    // A repeated hang-up, or one of a failed call without a uuid, finds no window: the records reload anyway.
    m_hub.callWindows().remove(message.uuid);
    bus::post(Globals::app().mainStreamController, kReloadCdr);
    m_hub.rebuild();
    co_return;
}

QCoro::Task<void> HomeDispatcher::startAttendedTransfer(HomeMessage message)
{
    QPointer<HomeDispatcher> self(this);
    const QString uuid = message.uuid;
    const QString target = message.value(QLatin1String("transfer_to"));
    // The call to be transferred must have a window, since that window is shrunk where it stands
    // before the second call is dialled.
    if (uuid.isEmpty() || target.isEmpty() || !m_hub.callWindows().contains(uuid))
        co_return;
    m_hub.callWindows().shrinkInPlace(uuid);
    m_hub.rebuild();
    // The handler is suspended while the target is dialled. What follows uses only locals and
    // globals, so it needs no dispatcher. On success the call screen learns both uuids: the
    // original call's and the new one's.
    const std::shared_ptr<CallModel> call = co_await sipActions::doDialTransfer(target, uuid);
    if (!call) {
        consoleLog(QStringLiteral("target is null!!!"));
        co_return;
    }
    bus::post(Globals::app().callScreenStreamController, kUpdateAttendedTransfer,
              {{QStringLiteral("uuid"), uuid}, {QStringLiteral("target_uuid"), call->uuid}});
}

QCoro::Task<void> HomeDispatcher::redial(HomeMessage)
{
    const std::shared_ptr<SipModel> account = Globals::sipSelected;
    const std::shared_ptr<ExtensionModel> ext = account ? account->lastExtension : nullptr;
    // redialCount doubles as a latch: it goes from 0 to 1 here, and further redial messages are
    // ignored until other code sets it back to 0.
    if (!ext || ext->redialCount != 0)
        co_return;
    ext->redialCount = 1;
    // Not awaited: the dial goes on while later messages are handled.
    auto dial = [](std::shared_ptr<SipModel> account, std::shared_ptr<ExtensionModel> ext) -> QCoro::Task<void> {
        // The dial is not awaited by handle(), so its catch does not cover this coroutine and
        // failures are logged here.
        try {
            co_await account->startDialout(ext, true, QString(), true);
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("redial: %1").arg(QString::fromUtf8(e.what())));
        }
    };
    // The lambda captures nothing and takes both pointers by value. Its closure is destroyed when
    // this handler returns, while the coroutine keeps its own shared copies and so keeps account
    // and extension alive.
    async::detached(dial(account, ext), QStringLiteral("HomeDispatcher::redial"));
}

QCoro::Task<void> HomeDispatcher::confirmIncomingCall(HomeMessage message)
{
    const QString uuid = message.uuid;
    // A uuid already in the table is not asked for again, so the record that a running call may be
    // using is not replaced.
    if (!message.has(QLatin1String("uuid")) || Globals::sip_incoming_calls.contains(uuid))
        co_return;
    std::shared_ptr<CallModel> record;
    try {
        record = co_await httpGetIncomingCallInfo(uuid);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("SHOW_CONFIRM_INCOMING_CALL: %1").arg(QString::fromUtf8(e.what())));
        co_return;
    }
    if (!record) {
        consoleLog(QStringLiteral("726: homePAge.dart _attachStreamListener() incomingCall is null. returning"));
        co_return;
    }
    // Only stores the record. The window opens when a kCallScreenNoCallKeep message with the same
    // uuid reaches incomingCall, which looks here.
    Globals::sip_incoming_calls.insert(uuid, record);
}

QCoro::Task<void> HomeDispatcher::pushJoin(HomeMessage message)
{
    if (message.has(QLatin1String("hostname")))
        co_await _updateSelectedExtensionIfNeeded(message.value(QLatin1String("hostname")),
                                                  message.value(QLatin1String("exten_num")));
}

QCoro::Task<void> HomeDispatcher::pushDisjoin(HomeMessage message)
{
    if (message.has(QLatin1String("hostname")))
        co_await _handleNotifyCheckoutExtension(message.value(QLatin1String("hostname")));
}

// ---- Push join and disjoin -----------------------------------------------------------------------------

QCoro::Task<void> HomeDispatcher::_updateSelectedExtensionIfNeeded(QString host, QString extension)
{
    QPointer<HomeDispatcher> self(this);
    // The shared pointer keeps the node alive through the waits below even if it leaves the table
    // meanwhile.
    const std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(host);
    if (!join)
        co_return;
    // The push is taken as the approval, so the node is marked before the join is tried.
    if (join->status != kApproved)
        join->status = kApproved;
    QString label = QStringLiteral("from _updateSelectedExtensionIfNeeded():");
    co_await join->join(std::move(label), false);
    if (!join->connected) {
        ui::SnackBars::show(QStringLiteral("3063: Selected server is NOT available!"));
        co_return;
    }
    if (!(co_await join->getMyCvUserIfNeeded(false, false)))
        co_return;
    // Set only after the connection and the user record have both succeeded; a failure before this
    // point leaves the earlier selection as it was.
    Globals::sipjoinSelected = join;

    std::shared_ptr<SipModel> account;
    // Both server and user have to match, since the same extension number can exist on several
    // servers. With server "a" and user "101", an account for "101" on "b" is passed over.
    for (const std::shared_ptr<SipModel> &candidate : Globals::sips) {
        if (candidate && candidate->sip_server == host && candidate->auth_user == extension) {
            account = candidate;
            break;
        }
    }
    // The node stays selected although no account fits; sipSelected is left alone and the hub is
    // only redrawn.
    if (!account) {
        if (self)
            m_hub.rebuild();
        co_return;
    }
    const std::shared_ptr<SipModel> selected = Globals::sipSelected;
    if (selected && selected->sip_server != account->sip_server && selected->auth_user != account->auth_user) {
        Globals::sipSelected = account;
        if (self)
            m_hub.rebuild();
        co_return;
    }
    Globals::sipSelected = account;
    // A blank extension stands in during the wait, so code that runs meanwhile sees neither the
    // former account's extension nor null. A null result is replaced by a blank one for the same
    // reason.
    Globals::extenSelected = std::make_shared<ExtensionModel>();
    const std::shared_ptr<ExtensionModel> exten = co_await sipActions::getSelectedExten();
    Globals::extenSelected = exten ? exten : std::make_shared<ExtensionModel>();
    // Saved only now that node, account and extension are set. The kJoined message posted at the
    // end then leads to joined(), which restarts start-up and shows the extensions page.
    SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
    sipActions::registerAllSipsIfNeeded();
    bus::post(Globals::app().homeStreamController, kJoined);
}

QCoro::Task<void> HomeDispatcher::_handleNotifyCheckoutExtension(QString host)
{
    QPointer<HomeDispatcher> self(this);
    if (!Globals::sip_joins.contains(host))
        co_return;
    co_await async::nextTurn();
    // A replacement is sought only when the dropped node is the selected one; otherwise the
    // selection stays and the node is just disconnected.
    if (Globals::sipjoinSelected && host == Globals::sipjoinSelected->hostname) {
        // The node being dropped is no candidate: its accounts go with it.
        for (const auto &entry : Globals::sip_joins) {
            const std::shared_ptr<SipJoinModel> &candidate = entry.second;
            if (entry.first == host || !candidate || candidate->status != kApproved)
                continue;
            // An approved node without an available extension is passed over, because account and
            // node have to be selected together.
            const std::shared_ptr<SipModel> account = candidate->getFirstAvailableExtension();
            if (!account)
                continue;
            Globals::sipSelected = account;
            Globals::sipjoinSelected = candidate;
            SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
        }
    }
    // Looked up afresh, as the table may have changed during the turn waited above. The local
    // shared pointer holds the node until disconnect() has finished.
    if (const std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(host))
        co_await join->disconnect();
    // The waits above may have outlived the dispatcher, so m_hub is used only if it still exists.
    // The reload on the main stream needs no member and is posted either way.
    if (self)
        m_hub.rebuild();
    bus::post(Globals::app().mainStreamController, kReload);
}
