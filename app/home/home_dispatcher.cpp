#include "home/home_dispatcher.h"

#include "globals/central_requests.h"
#include "globals/console.h"
#include "globals/globals.h"
#include "globals/logger.h"
#include "globals/services.h"
#include "home/home_page_state.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "sip/user_agent.h"
#include "ui/snack_bar.h"
#include "widgets/myPhone/attended_transfer_model.h"
#include "widgets/myPhone/call_screen_widget.h"

#include <platform/window_control.h>

#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kApproved = QStringLiteral("APPROVED");
constexpr int kBookingsReloadDelayMs = 2000;

void post(BroadcastChannel &channel, const QString &action, const bus::Params &params = {})
{
    channel.add(bus::message(action, params));
}

std::shared_ptr<CvUserModel> knownNodeUser()
{
    const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
    if (!join || !join->nodeUser || join->nodeUser->username.isEmpty())
        return nullptr;
    return join->nodeUser;
}

} // namespace

HomeDispatcher::HomeDispatcher(HomePageWidgetState *hub) : QObject(hub), m_hub(hub) {}

void HomeDispatcher::_attachStreamListener()
{
    if (m_subscription)
        return;
    QPointer<HomeDispatcher> self(this);
    m_subscription = Globals::app().homeStreamController->listen([self](const QString &message) {
        if (!self)
            return;
        auto running = self->handle(message);
        Q_UNUSED(running);
    });
}

void HomeDispatcher::cancel() { m_subscription.reset(); }

void HomeDispatcher::snackWithAddress(const Params &params, const QString &text)
{
    ui::SnackBars::show(params.value(QStringLiteral("address")) + text);
}

QCoro::Task<void> HomeDispatcher::handle(QString message)
{
    QPointer<HomeDispatcher> self(this);
    HomePageWidgetState *hub = m_hub;
    if (!hub)
        co_return;
    const Params params = bus::parse(message);
    const QString action = bus::action(params);
    const QString uuid = params.value(QStringLiteral("uuid"));
    const auto has = [&params](const char *key) { return params.contains(QLatin1String(key)); };

    try {
        if (action == QLatin1String("updatebadge") || action == QLatin1String("registerstate")
            || action == QLatin1String("reload")) {
            hub->setState();
        } else if (action == QLatin1String("loaded") || action == QLatin1String("loading")) {
            hub->_isLoading = false;
            hub->setState();
        } else if (action == QLatin1String("RELOAD_BOOKINGS")) {
            hub->showPage(HomePages::Bookings);
            QTimer::singleShot(kBookingsReloadDelayMs, this, [] {
                post(*Globals::app().bookingsStreamController, QStringLiteral("RELOAD_BOOKINGS"));
            });
        } else if (action == QLatin1String("RELOAD_HOTEL_DETAIL")) {
            hub->showPage(HomePages::Bookings);
        } else if (action == QLatin1String("NEW_MESSAGE_AVAILABLE")) {
            Globals::playMessageToneIfNeeded();
            if (const auto user = knownNodeUser()) {
                user->unreadmessages += 1;
                hub->setState();
            }
        } else if (action == QLatin1String("RESET_UNREAD")) {
            if (const auto user = knownNodeUser()) {
                user->unreadmessages = 0;
                hub->setState();
            }
        } else if (action == QLatin1String("join")) {
            if (has("hostname"))
                co_await _updateSelectedExtensionIfNeeded(params.value(QStringLiteral("hostname")),
                                                          params.value(QStringLiteral("exten_num")));
        } else if (action == QLatin1String("joined")) {
            hub->_init();
            post(*Globals::app().mainStreamController, QStringLiteral("reload"));
            hub->showPage(HomePages::Extensions);
        } else if (action == QLatin1String("disjoin")) {
            if (has("hostname"))
                co_await _handleNotifyCheckoutExtension(params.value(QStringLiteral("hostname")));
        } else if (action == QLatin1String("show_join_page")) {
            hub->_showJoinsPage();
        } else if (action == QLatin1String("show_join_use_map_page")) {
            hub->_showJoinUseMapPage();
        } else if (action == QLatin1String("show_chat_page")) {
            hub->_showChatPage();
        } else if (action == QLatin1String("show_chatinbox")) {
            hub->showPage(HomePages::ChatInbox);
        } else if (action == QLatin1String("show_ai_chat")) {
            hub->showPage(HomePages::AiChat);
        } else if (action == QLatin1String("callscreen_nocallkeep")) {
            if (has("uuid")) {
                if (auto *window = services::get<platform::WindowControl>()) {
                    window->show();
                    window->focus();
                }
                incomingCallWindow(uuid);
            }
        } else if (action == QLatin1String("outgoing")) {
            const QString server = params.value(QStringLiteral("sip_server"));
            const QString authUser = params.value(QStringLiteral("sip_authuser"));
            const QString callId = params.value(QStringLiteral("callid"));
            if (!server.isEmpty() && !authUser.isEmpty() && !callId.isEmpty()) {
                // A turn later: the account has then bound the call to its record.
                QTimer::singleShot(0, this, [this, uuid, server, authUser, callId] {
                    outgoingCallWindow(uuid, server, authUser, callId);
                });
            }
        } else if (action == QLatin1String("start_attended_transfer")) {
            co_await startAttendedTransfer(uuid, params.value(QStringLiteral("transfer_to")));
        } else if (action == QLatin1String("redial")) {
            redial();
        } else if (action == QLatin1String("callscreen_minimize")) {
            if (hub->_callScreens.minimise(uuid, hub->windowSize().width()))
                hub->setState();
        } else if (action == QLatin1String("callscreen_maximize")) {
            if (hub->_callScreens.maximise(uuid))
                hub->setState();
        } else if (action == QLatin1String("callscreen_hangup")) {
            // A repeated hang-up, or one of a failed call without a uuid, finds no window: the records reload anyway.
            hub->_callScreens.remove(uuid);
            post(*Globals::app().mainStreamController, QStringLiteral("reload_cdr"));
            hub->setState();
        } else if (action == QLatin1String("no_internet")) {
            snackWithAddress(params, QStringLiteral(" No internet connection!"));
        } else if (action == QLatin1String("registration_failed")) {
            snackWithAddress(params, QStringLiteral(" Register failed!"));
        } else if (action == QLatin1String("registration_ok")) {
            snackWithAddress(params, QStringLiteral(" Register OK!"));
        } else if (action == QLatin1String("no_extension")) {
            snackWithAddress(params, QStringLiteral(" No selected extension!"));
        } else if (action == QLatin1String("no_join")) {
            snackWithAddress(params, QStringLiteral(" Join a server!"));
        } else if (action == QLatin1String("dialout_failed")) {
            snackWithAddress(params, QStringLiteral(" Dialout failed!"));
        } else if (action == QLatin1String("http_timeout")) {
            snackWithAddress(params, QStringLiteral(" Request timeout!"));
        } else if (action == QLatin1String("error_message")) {
            const QString text = has("message") ? params.value(QStringLiteral("message")) : QStringLiteral("Unknow Error. 500");
            Logger::appendLogs(text, 2);
            ui::SnackBars::show(text + QLatin1Char('!'));
        } else if (action == QLatin1String("info_message")) {
            const QString text = has("message") ? params.value(QStringLiteral("message")) : QStringLiteral("Unknow message. 500");
            ui::SnackBars::show(text + QLatin1Char('!'));
        } else if (action == QLatin1String("SHOW_CONFIRM_INCOMING_CALL")) {
            if (has("uuid"))
                co_await confirmIncomingCall(uuid);
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("home bus: %1: %2").arg(action, QString::fromUtf8(e.what())));
    }
}

// ---- Call windows --------------------------------------------------------------------------------------

void HomeDispatcher::incomingCallWindow(const QString &uuid)
{
    HomePageWidgetState *hub = m_hub;
    const std::shared_ptr<CallModel> record = Globals::sip_incoming_calls.value(uuid);
    if (!hub || !record)
        return;
    const std::shared_ptr<SipModel> account = SipModel::findOne(record->to, record->toHostname);
    const QPointer<sip::Call> call = record->call();
    // The ring starts only for a call that gets a window, whose screen stops it again.
    if (!account || !call) {
        consoleLog(QStringLiteral("incoming call %1: no call or account, no window").arg(uuid));
        return;
    }
    Globals::playRingToneIfNeeded();
    auto *widget = new CallScreenWidget(call, record->uuid, false, account);
    hub->_callScreens.add(record->uuid, widget, call);
    hub->setState();
}

void HomeDispatcher::outgoingCallWindow(const QString &uuid, const QString &server, const QString &authUser,
                                        const QString &callId)
{
    HomePageWidgetState *hub = m_hub;
    const std::shared_ptr<CallModel> record = Globals::outgoingCalls.value(uuid);
    if (!hub || !record)
        return;
    const std::shared_ptr<SipModel> account = SipModel::findOne(authUser, server);
    if (!account)
        return;
    const QPointer<sip::Call> call = account->calls.value(callId);
    if (!call)
        return;
    const QString remote = call->remoteIdentity();
    if (!remote.isEmpty()) {
        if (const std::shared_ptr<AttendedTransferModel> transfer = Globals::attendedTransfers.value(remote)) {
            record->attendedtransfercalluuid = transfer->uuid;
            record->transferHeldCall = transfer->call;
        }
    }
    auto *widget = new CallScreenWidget(call, uuid, true, account);
    hub->_callScreens.add(uuid, widget, call);
    hub->setState();
}

QCoro::Task<void> HomeDispatcher::startAttendedTransfer(QString uuid, QString target)
{
    QPointer<HomeDispatcher> self(this);
    HomePageWidgetState *hub = m_hub;
    if (!hub || uuid.isEmpty() || target.isEmpty() || !hub->_callScreens.contains(uuid))
        co_return;
    hub->_callScreens.shrinkInPlace(uuid);
    hub->setState();
    const std::shared_ptr<CallModel> call = co_await Globals::doDialTransfer(target, uuid);
    if (!call) {
        consoleLog(QStringLiteral("target is null!!!"));
        co_return;
    }
    post(*Globals::app().callScreenStreamController, QStringLiteral("update_attended_transfer"),
         {{QStringLiteral("uuid"), uuid}, {QStringLiteral("target_uuid"), call->uuid}});
}

void HomeDispatcher::redial()
{
    const std::shared_ptr<SipModel> account = Globals::sipSelected;
    const std::shared_ptr<ExtensionModel> ext = account ? account->lastExtension : nullptr;
    if (!ext || ext->redialCount != 0)
        return;
    ext->redialCount = 1;
    auto dial = [](std::shared_ptr<SipModel> account, std::shared_ptr<ExtensionModel> ext) -> QCoro::Task<void> {
        try {
            co_await account->startDialout(ext, true, QString(), true);
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("redial: %1").arg(QString::fromUtf8(e.what())));
        }
    };
    auto running = dial(account, ext);
    Q_UNUSED(running);
}

QCoro::Task<void> HomeDispatcher::confirmIncomingCall(QString uuid)
{
    if (Globals::sip_incoming_calls.contains(uuid))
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
    Globals::sip_incoming_calls.insert(uuid, record);
}

// ---- Push join and disjoin -----------------------------------------------------------------------------

QCoro::Task<void> HomeDispatcher::_updateSelectedExtensionIfNeeded(QString host, QString extension)
{
    QPointer<HomeDispatcher> self(this);
    const std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(host);
    if (!join)
        co_return;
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
    Globals::sipjoinSelected = join;

    std::shared_ptr<SipModel> account;
    for (const std::shared_ptr<SipModel> &candidate : Globals::sips) {
        if (candidate && candidate->sip_server == host && candidate->auth_user == extension) {
            account = candidate;
            break;
        }
    }
    if (!account) {
        if (self && m_hub)
            m_hub->setState();
        co_return;
    }
    const std::shared_ptr<SipModel> selected = Globals::sipSelected;
    if (selected && selected->sip_server != account->sip_server && selected->auth_user != account->auth_user) {
        Globals::sipSelected = account;
        if (self && m_hub)
            m_hub->setState();
        co_return;
    }
    Globals::sipSelected = account;
    Globals::extenSelected = std::make_shared<ExtensionModel>();
    const std::shared_ptr<ExtensionModel> exten = co_await Globals::getSelectedExten();
    Globals::extenSelected = exten ? exten : std::make_shared<ExtensionModel>();
    SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
    Globals::registerAllSipsIfNeeded();
    post(*Globals::app().homeStreamController, QStringLiteral("joined"));
}

QCoro::Task<void> HomeDispatcher::_handleNotifyCheckoutExtension(QString host)
{
    QPointer<HomeDispatcher> self(this);
    if (!Globals::sip_joins.contains(host))
        co_return;
    co_await QCoro::sleepFor(0ms);
    if (Globals::sipjoinSelected && host == Globals::sipjoinSelected->hostname) {
        // The node being dropped is no candidate: its accounts go with it.
        for (const auto &entry : Globals::sip_joins) {
            const std::shared_ptr<SipJoinModel> &candidate = entry.second;
            if (entry.first == host || !candidate || candidate->status != kApproved)
                continue;
            const std::shared_ptr<SipModel> account = candidate->getFirstAvailableExtension();
            if (!account)
                continue;
            Globals::sipSelected = account;
            Globals::sipjoinSelected = candidate;
            SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
        }
    }
    if (const std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(host))
        co_await join->disconnect();
    if (self && m_hub)
        m_hub->setState();
    post(*Globals::app().mainStreamController, QStringLiteral("reload"));
}
