#pragma once
// What the node's frames mean to one account and to the app's shared state: the owner side of an account's
// node link (WSClient). The link hands over every received frame with a text "type" (PING it answers
// itself); this applies it to Globals and the buses: presence and extension lists, channel rows, new-message
// and call-control notices, new accounts ("JOIN 200") and the end of the membership ("DISJOINED"). It also
// gives the link what REGISTER and AWAKE_STATUS say about the account and the install.
//
// One per account, owned by the account next to its link and outliving it. Everything runs on the UI event
// loop.

#include "globals/wssclient.h"

#include <QHash>
#include <QString>

class SipModel;

class NodeFrameHandler final : public WSClient::Owner {
public:
    explicit NodeFrameHandler(SipModel &account) : m_account(account) {}

    SipModel &account() const { return m_account; }

    // WSClient::Owner
    std::shared_ptr<SessionModel> currentSession() const override;
    WSClient::Announcement announcement(const std::shared_ptr<SessionModel> &session) const override;
    std::shared_ptr<CallModel> makeOutgoingCall(const QString &authUser, const QString &callerUsername,
                                                const QString &number) const override;
    bool isRegistered() const override;
    void channelListRequested() override;
    // Throws json::TypeError for members of unexpected types: a "MORE_EXTENSIONS 200" whose "data" is not a
    // JSON text, a "JOIN 200" whose "data" is not a list of objects (accounts made before the bad record stay),
    // a channel row that is missing, a "CONTACT_STATUS" whose "Aor" is not a text.
    bool frameReceived(WSClient &link, const QString &type, const Json &frame,
                       const std::shared_ptr<SessionModel> &session) override;
    std::shared_ptr<void> keepAlive() override;

private:
    // One received frame, as the link hands it over.
    struct Frame {
        WSClient &link;
        const QString &type;
        const Json &frame;
        const std::shared_ptr<SessionModel> &session;
    };
    using Apply = void (NodeFrameHandler::*)(const Frame &);
    // Frame type -> what it does (node_frame_handler.cpp).
    static const QHash<QString, Apply> &frames();

    void ignore(const Frame &);
    void ckAnswer200(const Frame &);
    void ckHangup(const Frame &);
    void newMessageAvailable(const Frame &);
    void moreExtensions200(const Frame &);
    void contactStatus(const Frame &);
    void coreShowChannel(const Frame &);
    void passOn(const Frame &);
    void join200(const Frame &);
    void disjoined(const Frame &);

    SipModel &m_account;
};
