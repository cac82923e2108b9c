/*
 * Applies frames from a node's link to the app's shared state. frameReceived looks the type up in
 * one table and runs the matching method, which changes Globals first and then, where screens must
 * know, posts an action on the buses. The remaining overrides answer the link's questions about
 * the account and session. Errors in a frame are thrown through frameReceived to the link. Work
 * that could outlast the frame, such as registering an account or leaving a node, is started
 * separately and not waited for.
 */
#include "models/sip/node_frame_handler.h"

#include "core/async.h"
#include "core/bus.h"
#include "core/bus_actions.h"
#include "core/console.h"
#include "globals/globals.h"
#include "models/callkeep/call_model.h"
#include "records/sip_channel_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_frames.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "sip/user_agent.h"

#include <QHash>
#include <QTimer>

namespace {

// The session's own device wins; without one the global device is used, and with neither the token
// is empty.
QString deviceTokenOf(const std::shared_ptr<SessionModel> &session)
{
    if (session && session->device)
        return session->device->deviceToken();
    return Globals::device ? Globals::device->deviceToken() : QString();
}


// The node ended the membership: the join record unregisters and stops that node's accounts and tells the
// central service. The only call of the node's frames into the join record.
void runDisjoined(const std::shared_ptr<SipJoinModel> &join)
{
    async::detached(join->disjoined(), QStringLiteral("DISJOINED %1").arg(join->hostname));
}

} // namespace

std::shared_ptr<SessionModel> NodeFrameHandler::currentSession() const { return Globals::session; }

std::shared_ptr<CallModel> NodeFrameHandler::makeOutgoingCall(const QString &authUser, const QString &callerUsername,
                                                              const QString &number) const
{
    return CallModel::outgoingFrom(authUser, callerUsername, number);
}

WSClient::Announcement NodeFrameHandler::announcement(const std::shared_ptr<SessionModel> &session) const
{
    // A null session leaves the user name and device type empty, but the device token can still
    // come from the global device.
    WSClient::Announcement a;
    a.username = session ? session->user.username : QString();
    a.exten = m_account.auth_user;
    a.contactName = m_account.contact_name;
    a.contactHost = m_account.contact_host;
    a.contactTransport = m_account.contact_transport;
    a.deviceType = session && session->device ? session->device->type : QString();
    a.deviceToken = deviceTokenOf(session);
    return a;
}

bool NodeFrameHandler::isRegistered() const
{
    return m_account.registrationState == sip::RegistrationStateKind::REGISTERED;
}

// Rows arrive one by one through coreShowChannel, so the old ones go when a new listing is
// requested; otherwise ended channels would stay in the list.
void NodeFrameHandler::channelListRequested() { Globals::sip_channels.clear(); }

// The account owns this handler, so holding the returned pointer keeps both alive. It is null when
// no shared_ptr owns the account any more.
std::shared_ptr<void> NodeFrameHandler::keepAlive() { return m_account.weak_from_this().lock(); }

// Every frame type the node sends an account's link, named once, with what it does. The link answers PING
// itself; a type not listed here is logged by the link and dropped.
const QHash<QString, NodeFrameHandler::Apply> &NodeFrameHandler::frames()
{
    // Built on the first call and shared by the handlers of all accounts, which works because the
    // entries are member pointers not bound to an object.
    static const QHash<QString, Apply> table = {
        // Calls arrive over SIP, extensions are asked for over HTTPS: nothing to do.
        {nodeFrames::kInvite, &NodeFrameHandler::ignore},
        {nodeFrames::kGetExtension200, &NodeFrameHandler::ignore},
        {nodeFrames::kCkAnswer200, &NodeFrameHandler::ckAnswer200},
        {nodeFrames::kCkHangup, &NodeFrameHandler::ckHangup},
        {nodeFrames::kNewMessageAvailable, &NodeFrameHandler::newMessageAvailable},
        {nodeFrames::kMoreExtensions200, &NodeFrameHandler::moreExtensions200},
        {nodeFrames::kContactStatus, &NodeFrameHandler::contactStatus},
        {nodeFrames::kCoreShowChannel, &NodeFrameHandler::coreShowChannel},
        {nodeFrames::kCoreShowChannelsComplete, &NodeFrameHandler::passOn},
        {nodeFrames::kAorListComplete, &NodeFrameHandler::passOn},
        {nodeFrames::kJoin200, &NodeFrameHandler::join200},
        {nodeFrames::kDisjoined, &NodeFrameHandler::disjoined},
    };
    return table;
}

bool NodeFrameHandler::frameReceived(WSClient &link, const QString &type, const Json &frame,
                                     const std::shared_ptr<SessionModel> &session)
{
    // value() gives a null member pointer for an unknown type, and the false below reports it to
    // the link. The Frame built for the call holds only references, so a method must not keep it
    // after returning.
    const Apply apply = frames().value(type);
    if (!apply)
        return false;
    (this->*apply)({link, type, frame, session});
    // True means the type is known, even when its method did nothing with the frame.
    return true;
}

void NodeFrameHandler::ignore(const Frame &) {}

void NodeFrameHandler::ckAnswer200(const Frame &) { bus::post(Globals::app().mainStreamController, bus::actions::kReload); }

void NodeFrameHandler::ckHangup(const Frame &f)
{
    // The hangup is meant for one device, so a frame carrying another device's token must not end
    // a call here.
    if (json::textForm(f.frame, "device_token") != deviceTokenOf(f.session))
        return;
    // An unknown uuid gives a null record, and a record may exist without a call, so both are
    // tested.
    const std::shared_ptr<CallModel> record = Globals::sip_incoming_calls.value(json::textForm(f.frame, "uuid"));
    if (record && record->call())
        record->call()->hangup();
}

void NodeFrameHandler::newMessageAvailable(const Frame &)
{
    // The two buses get different actions for the same notice.
    bus::post(Globals::app().homeStreamController, bus::actions::kNewMessageAvailable);
    bus::post(Globals::app().mainStreamController, bus::actions::kNewMessageRead);
}

void NodeFrameHandler::moreExtensions200(const Frame &f)
{
    const Json &data = f.frame.at("data");
    if (!data.is_string())
        throw json::TypeError("MORE_EXTENSIONS 200: \"data\" is not a JSON text");
    // "data" is JSON inside a JSON string, such as "{\"items\": []}", so it needs a second parse.
    const Json list = json::parse(QByteArray::fromStdString(data.get<std::string>()));
    // The new list is complete before it replaces the old one, so a failed parse leaves the old
    // list in place. The post comes last so that listeners find the new list.
    Globals::more_extensions = std::make_shared<MoreExtensionsModel>(MoreExtensionsModel::fromJson(list));
    bus::post(Globals::app().mainStreamController, bus::actions::kMoreExtensions200);
}

void NodeFrameHandler::contactStatus(const Frame &f)
{
    const auto data = f.frame.find("data");
    // The text form of a number would match an extension of that number: only a text names one.
    if (data != f.frame.end() && data->is_object()) {
        const auto aor = data->find("Aor");
        // Checked before the list is looked at, so a malformed frame throws even when no
        // extensions are loaded.
        if (aor == data->end() || !aor->is_string())
            throw json::TypeError("CONTACT_STATUS: \"Aor\" is not a text; the frame is dropped");
    }
    if (!Globals::more_extensions || Globals::more_extensions->items.isEmpty())
        return;
    // Missing "data" is passed as null, which updateStatus logs and otherwise ignores. The action
    // below is posted whether or not an extension matched.
    Globals::more_extensions->updateStatus(data != f.frame.end() ? *data : Json());
    bus::post(Globals::app().mainStreamController, bus::actions::kContactStatus);
}

void NodeFrameHandler::coreShowChannel(const Frame &f)
{
    // Parsed before the list is touched, so a bad row throws and leaves the existing rows alone.
    const SipChannelModel row = SipChannelModel::fromJson(f.frame.at("data"));
    // Keeps one row per caller number, the newest, at the end: with rows 101 and 102, a new 101
    // gives 102, 101.
    Globals::sip_channels.removeIf([&](const SipChannelModel &r) { return r.calleridnum == row.calleridnum; });
    Globals::sip_channels.append(row);
}

// The end of a channel or registration listing goes to the screens under its own name, on both buses.
void NodeFrameHandler::passOn(const Frame &f)
{
    bus::post(Globals::app().homeStreamController, f.type);
    bus::post(Globals::app().mainStreamController, f.type);
}

void NodeFrameHandler::join200(const Frame &f)
{
    const WSClient &link = f.link;
    const Json &frame = f.frame;
    const Json &data = frame.at("data");
    if (!data.is_array())
        throw json::TypeError("JOIN 200: \"data\" is not a list");
    for (const Json &record : data) {
        if (!record.is_object())
            throw json::TypeError("JOIN 200: an account record is not an object");
        const QString server = json::textForm(record, "sip_server");
        const QString authUser = json::textForm(record, "auth_user");
        // A node only hands out its own accounts; anything else would point this install at another server.
        if (!link.isOwnHost(server)) {
            consoleLog(QStringLiteral("JOIN 200: an account of %1 from the node %2 is dropped").arg(server, link.host()));
            continue;
        }
        // A known account is skipped before fromJson, so a repeated JOIN 200 neither builds a
        // second object for it nor changes the selection.
        if (SipModel::findOne(authUser, server)) {
            consoleLog(QStringLiteral("JOIN 200: %1@%2 is known already").arg(authUser, server));
            continue;
        }
        std::shared_ptr<SipModel> account = SipModel::fromJson(record);
        if (!account)
            continue; // refused, and logged
        // The list takes shared ownership here, before registration starts, as the local pointer
        // is gone after this pass of the loop.
        Globals::sips.append(account);
        async::detached(account->registerIfNeeded(), QStringLiteral("JOIN 200: register %1").arg(account->uri));
        // The last accepted record ends up selected: of two new accounts, the second. If all are
        // skipped, the selection stays as it was.
        Globals::sipSelected = account;
    }
}

void NodeFrameHandler::disjoined(const Frame &f)
{
    const WSClient &link = f.link;
    const Json &frame = f.frame;
    const QString hostname = json::textForm(frame, "hostname");
    // A link may end only the membership of its own node, so a frame naming another host changes
    // nothing.
    if (!link.isOwnHost(hostname)) {
        consoleLog(QStringLiteral("DISJOINED: %1 is not the node of this link (%2); ignored").arg(hostname, link.host()));
        return;
    }
    std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(hostname);
    if (!join) {
        // The join may be stored under a different host text than the frame uses, so the keys are
        // compared through isOwnHost. There is no break, so the last match is taken.
        for (const auto &entry : Globals::sip_joins)
            if (link.isOwnHost(entry.first))
                join = entry.second;
    }
    if (!join)
        return;
    // After this frame: leaving the node stops this very link.
    QTimer::singleShot(0, [weak = std::weak_ptr<SipJoinModel>(join)] {
        // The timer holds only a weak pointer, so a join released before it fires is neither kept
        // alive nor told to leave.
        if (std::shared_ptr<SipJoinModel> j = weak.lock())
            runDisjoined(j);
    });
}
