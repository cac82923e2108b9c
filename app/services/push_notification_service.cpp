/*
 * Registers the device for push messages and turns those that arrive into bus events or an
 * incoming-call display. registerNotification stores the token with the session and, once
 * permission is given, installs commonMessageHandler, which sorts a message by its data: join,
 * then disjoin, then the service. Phone messages are put off to the event loop and run as detached
 * coroutines that keep their exceptions to themselves. The m_displaySetUp flag in the single
 * instance makes the first incoming call start the display's set-up.
 */
#include "services/push_notification_service.h"

#include "core/async.h"
#include "models/user/central_requests.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "globals/globals.h"
#include "globals/services.h"
#include "globals/callkeep_display.h"
#include "models/user/device_model.h"
#include "models/user/session_model.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>
#include <QUuid>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kMockDeviceId = QStringLiteral("mock-device-id");

// A value of the data map as text, the way the senders' own clients print it: texts as they are, a missing
// or null value as "null", numbers and flags in their usual spelling, lists and maps as compact JSON.
QString textForm(const QVariantMap &data, const QString &key)
{
    const auto it = data.constFind(key);
    // The end test has to come first, since the end iterator must not be dereferenced. An invalid
    // QVariant counts as null too.
    if (it == data.constEnd() || it->isNull())
        return QStringLiteral("null");
    const QVariant &v = *it;
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QVariantMap:
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // A map becomes a JSON object and either kind of list an array, so one test picks the
        // right document. A list of 1 and 2 gives "[1,2]".
        const QJsonValue json = QJsonValue::fromVariant(v);
        if (json.isObject())
            return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    }
    default:
        return v.toString();
    }
}

// Needed beside textForm, which gives "null" both for an absent member and for a member holding
// that very text.
bool present(const QVariantMap &data, const QString &key)
{
    const auto it = data.constFind(key);
    return it != data.constEnd() && !it->isNull();
}

// The "uuid" of a phone-service event: it must be a text.
QString uuidText(const QVariantMap &data)
{
    // A missing key yields an invalid QVariant, whose type is not QString either, so absence
    // throws as well. The callers run inside the try block of myPhoneServiceWork, which ends the
    // work.
    const QVariant v = data.value(QStringLiteral("uuid"));
    if (v.typeId() != QMetaType::QString)
        throw std::runtime_error("\"uuid\" is not a String");
    return v.toString();
}

QCoro::Task<void> setUpDisplay(CallKeepDisplay *display)
{
    try {
        co_await display->setup(PushNotificationService::callKeepSetupOptions());
    } catch (...) {
        // Nobody waits for the set-up; a display that refuses it refuses the call that follows too.
    }
}

// Runs detached beside the incoming call, so a failure is logged here and does not hold up the
// display. The co_await has to stand inside the try block for the exception to arrive there.
QCoro::Task<void> createSessionQuietly()
{
    try {
        co_await Globals::createSessionINeeded();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("createSessionINeeded: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

QCoro::Task<void> FirebaseStubInitializer::init()
{
    consoleLog(QStringLiteral("Skipping Firebase initialization on this platform."));
    // Makes the function a coroutine; without it no task would be created for the caller to await.
    co_return;
}

PushNotificationService &PushNotificationService::instance()
{
    // Built on first use and the same object from then on, which is what lets m_displaySetUp count
    // for the whole process.
    static PushNotificationService service;
    return service;
}

QCoro::Task<QString> PushNotificationService::getId() { co_return kMockDeviceId; }

QVariantMap PushNotificationService::callKeepSetupOptions()
{
    const QVariantMap foregroundService{
        {QStringLiteral("channelId"), QStringLiteral("com.lumaro.messenger")},
        {QStringLiteral("channelName"), QStringLiteral("Foreground service for Vantori")},
        {QStringLiteral("notificationTitle"), QStringLiteral("Vantori is running on background")},
        {QStringLiteral("notificationIcon"), QStringLiteral("Path to the resource icon of the notification")},
    };
    const QVariantMap ios{{QStringLiteral("appName"), QStringLiteral("messenger")}};
    const QVariantMap android{
        {QStringLiteral("alertTitle"), QStringLiteral("Permissions required")},
        {QStringLiteral("alertDescription"), QStringLiteral("Vantori needs to access your phone accounts")},
        {QStringLiteral("cancelButton"), QStringLiteral("Cancel")},
        {QStringLiteral("okButton"), QStringLiteral("ok")},
        {QStringLiteral("foregroundService"), foregroundService},
    };
    // One map carries the settings of both platforms, each under its own key, with the
    // foreground-service map nested inside the android one.
    return QVariantMap{{QStringLiteral("ios"), ios}, {QStringLiteral("android"), android}};
}

QCoro::Task<void> PushNotificationService::registerNotification()
{
    platform::PushCore *core = services::get<platform::PushCore>();
    platform::PushMessaging *messaging = services::get<platform::PushMessaging>();
    // Both services are needed, so without either one the function ends before it touches the
    // device or the session.
    if (!core || !messaging) {
        consoleLog(QStringLiteral("Push messaging is not available on this platform."));
        co_return;
    }
    try {
        // Has to finish before messaging is asked for a token. If it throws, the token and
        // permission steps are both skipped.
        co_await core->initializeApp();
        const std::optional<QString> token = co_await messaging->getToken();
        // Without a token the current device and session stay as they are, but permission is still
        // requested below.
        if (token) {
            QString id = co_await getId();
            if (id.isEmpty())
                id = QUuid::createUuid().toString(QUuid::WithoutBraces);
            auto device = std::make_shared<DeviceModel>(DeviceModel::init(id));
            device->token = *token;
            device->voiptoken.clear();
            device->type = QStringLiteral("macos");
            device->version = DeviceModel::osVersion();
            // The global and the session are given the same DeviceModel. The save comes last, so
            // that it runs on a session that already has the new device.
            Globals::device = device;
            Globals::session->device = device;
            Globals::session->save();
        }
        // The token has been stored by now, so a refusal only means that no foreground handler is
        // installed.
        if (co_await messaging->requestPermission()) {
            consoleLog(QStringLiteral("Notification permission granted."));
            // The lambda captures nothing, as commonMessageHandler is static, so no object has to
            // be kept alive for it.
            messaging->setForegroundHandler([](const platform::PushMessage &message) {
                consoleLog(QStringLiteral("onMessage: foreground push received"));
                commonMessageHandler(message);
            });
        } else {
            consoleLog(QStringLiteral("User declined or has not accepted permission"));
        }
    } catch (...) {
        // Registration simply ends; whatever the steps before set stays.
    }
}

QCoro::Task<void> PushNotificationService::checkForInitialMessage()
{
    platform::PushCore *core = services::get<platform::PushCore>();
    platform::PushMessaging *messaging = services::get<platform::PushMessaging>();
    if (!core || !messaging)
        co_return;
    // A push service that cannot start must not end the start-up chain: the saved session still has to be
    // refreshed after this step.
    try {
        // Started here as well as in registerNotification, so this step does not rely on that one
        // having run.
        co_await core->initializeApp();
        const std::optional<platform::PushMessage> initial = co_await messaging->getInitialMessage();
        if (initial) {
            const QString title = textForm(initial->data, QStringLiteral("title"));
            const QString body = textForm(initial->data, QStringLiteral("body"));
            Q_UNUSED(title);
            Q_UNUSED(body);
            consoleLog(QStringLiteral("Initial message handled."));
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("checkForInitialMessage: %1").arg(QString::fromUtf8(e.what())));
    }
}

void PushNotificationService::commonMessageHandler(const platform::PushMessage &message)
{
    const QVariantMap &data = message.data;
    Globals &app = Globals::app();
    // The order decides: a message with both "join" and a "chat" service posts kJoin and returns,
    // and its service is not looked at. The value of "join" is itself the host name.
    if (present(data, QStringLiteral("join"))) {
        // A message without an extension still posts the join, with "null" as the text of
        // exten_num.
        bus::post(app.homeStreamController, bus::actions::kJoin,
                                                   {{QStringLiteral("hostname"), textForm(data, QStringLiteral("join"))},
                                                    {QStringLiteral("exten_num"), textForm(data, QStringLiteral("exten_num"))}});
        return;
    }
    if (present(data, QStringLiteral("disjoin"))) {
        bus::post(app.homeStreamController, bus::actions::kDisjoin,
                                                   {{QStringLiteral("hostname"), textForm(data, QStringLiteral("disjoin"))}});
        return;
    }
    // A missing service reads "null", which matches none of the names below, so such a message has
    // no effect.
    const QString service = textForm(data, QStringLiteral("service"));
    if (service == QLatin1String("campaign")) {
        app.campaignStreamController->add(bus::actions::kUpdateCampaign);
    } else if (service == QLatin1String("chat")) {
        // Both streams get the same action, so a listener needs to follow only one of them.
        app.chatInboxStreamController->add(bus::actions::kUpdateChatList);
        app.chatStreamController->add(bus::actions::kUpdateChatList);
    } else if (service == QLatin1String("myphone")) {
        // The action is passed on as a QVariant, not as text, because handleMyPhoneService looks
        // at its type.
        handleMyPhoneService(data, data.value(QStringLiteral("action")));
    }
}

void PushNotificationService::handleMyPhoneService(const QVariantMap &data, const QVariant &action)
{
    // Only a text names an action; anything else selects nothing.
    QString actionText = action.typeId() == QMetaType::QString ? action.toString() : QStringLiteral("null");
    // The zero timer lets the message handler return before the work begins. The map is captured
    // by copy, since the caller's message may be gone by the time the timer fires.
    QTimer::singleShot(0, [copy = data, actionText = std::move(actionText)] {
        // Captures are const inside a lambda that is not mutable, so local copies are made that
        // can be moved on. The coroutine takes them by value and thus owns its data across each
        // wait.
        QVariantMap work = copy;
        QString name = actionText;
        async::detached(myPhoneServiceWork(std::move(work), std::move(name)), QStringLiteral("push_notification_service: PushNotificationService::handleMyPhoneService"));
    });
}

QCoro::Task<void> PushNotificationService::myPhoneServiceWork(QVariantMap data, QString action)
{
    try {
        if (action == QLatin1String("INCOMING_CALL")) {
            co_await incomingCall(std::move(data));
        } else if (action == QLatin1String("INCOMING_CALL_EVENT")) {
            // Checked before anything is posted, so an event without a text uuid reaches no
            // listener. The event name is looser: an absent one is posted as "null".
            const QString uuid = uuidText(data);
            const QString event = textForm(data, QStringLiteral("event"));
            bus::post(Globals::app().dialpadStreamController, bus::actions::kIncomingCallEvent,
                      {{QStringLiteral("event"), event}, {QStringLiteral("uuid"), uuid}});
        } else if (action == QLatin1String("CALLKEEP_EVENT")) {
            const QString uuid = uuidText(data);
            const QString event = textForm(data, QStringLiteral("event"));
            // Only a rejection goes on to the dialpad; other events end the work here.
            if (event != QLatin1String("CALLKEEP_REJECT"))
                co_return;
            auto &dialpad = Globals::app().dialpadStreamController;
            // The event is posted only while someone listens; otherwise the log line is its one
            // trace.
            if (dialpad->listenerCount() > 0)
                bus::post(dialpad, bus::actions::kCallKeepEvent,
                          {{QStringLiteral("event"), event}, {QStringLiteral("uuid"), uuid},
                           {QStringLiteral("device_type"), QStringLiteral("android")}});
            else
                consoleLog(QStringLiteral("dialpadStreamController has no listener: CALLKEEP_EVENT dropped"));
        }
    } catch (...) {
        // A malformed message or a display that refuses ends the work here.
    }
}

QCoro::Task<void> PushNotificationService::incomingCall(QVariantMap data)
{
    // This function is static like its callers, so it reaches the flag through the single
    // instance.
    PushNotificationService &self = instance();
    if (!self.m_displaySetUp) {
        // Raised before the set-up starts, so a second call that arrives while the set-up is
        // waiting does not start another. The set-up is detached, and this call goes on without
        // its result.
        self.m_displaySetUp = true;
        async::detached(setUpDisplay(Globals::callKeep()), QStringLiteral("push_notification_service: incoming-call display set-up"));
    }
    const QString uuid = textForm(data, QStringLiteral("uuid"));
    const QString number = textForm(data, QStringLiteral("fromNumber"));
    const QString name = textForm(data, QStringLiteral("fromName"));
    // Read for completeness: the display shows voice and video calls alike.
    const bool hasVideo = textForm(data, QStringLiteral("hasVideo")) == QLatin1String("true");
    Q_UNUSED(hasVideo);

    // Detached so that the caller is shown without waiting for the session.
    async::detached(createSessionQuietly(), QStringLiteral("push_notification_service: incomingCall session"));

    // The display is looked up at each step: it may be replaced while a step waits.
    co_await Globals::callKeep()->displayIncomingCall(uuid, number, name);
    co_await Globals::callKeep()->backToForeground();
    // Suspends this coroutine only; the event loop keeps running during the second.
    co_await QCoro::sleepFor(1s);
    // Awaited so that endCall comes after the request has finished, with the uuid the call was
    // displayed under.
    co_await httpUpdateCallKeepAckedOrReject(uuid);
    Globals::callKeep()->endCall(uuid);
}
