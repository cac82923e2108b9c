#pragma once
// The hub's page numbers and what its pages are made from, for the screens. A screen that opens another of
// the hub's pages (the call records open the users and the extensions) makes it through HubPage::make; the
// hub's factory (home/home_pages.h) holds the table behind it, so screens never include the factory.

#include "globals/cv_contact_model.h"
#include "records/cv_inbox_model.h"
#include "widgets/myContact/extensions_context.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BroadcastChannel;
class MoreExtensionsModel;
class QWidget;
class MoreCvUsersModel;
class SessionModel;
class SipJoinModel;
class SipModel;

// What the pages' constructors take, as the hub knows it at the moment of the build.
struct HomePageContext {
    QString ownExtension;                       // page 1
    std::shared_ptr<SipJoinModel> join;         // page 8
    std::shared_ptr<SipModel> sip;              // page 8
    CvInboxModel chatInboxRow;                  // page 13
    CvContactModel chatContact;                 // page 13
    ExtensionsContext extensions;               // pages 0 and 16 and the pages they open

    // The chat, calls, joins and hot spot pages, and the pages they open. The join and the session are read
    // when the page acts, not when it is made: the selection and the session change under a page the hub keeps.
    std::function<std::shared_ptr<SipJoinModel>()> selectedJoin;          // the node the page's requests go to
    std::function<std::shared_ptr<SessionModel>()> session;              // the session the requests carry
    std::shared_ptr<BroadcastChannel> mainBus;                           // the reloads the page listens to
    std::shared_ptr<BroadcastChannel> homeBus;                           // what the page asks of the hub
    std::function<QCoro::Task<std::optional<QString>>(QString)> picture; // the image cache's probe of an address
    std::function<std::shared_ptr<SipModel>()> selectedAccount;          // the account calls go out on
    std::function<std::shared_ptr<SipJoinModel>(QString)> joinOf;        // the join held for a host name, or null
    std::shared_ptr<MoreCvUsersModel> users;  // page 8: the node's users, kept from one page to the next
    std::shared_ptr<SipJoinModel> joinNow() const { return selectedJoin ? selectedJoin() : nullptr; }
    std::shared_ptr<SessionModel> sessionNow() const { return session ? session() : nullptr; }
    std::shared_ptr<SipModel> accountNow() const { return selectedAccount ? selectedAccount() : nullptr; }
    std::shared_ptr<SipJoinModel> joinFor(const QString &host) const { return joinOf ? joinOf(host) : nullptr; }
    // The image cache's answer for address; nothing without a cache. Nothing of the context is read after
    // the probe has started.
    QCoro::Task<std::optional<QString>> pictureOf(QString address) const
    {
        if (!picture)
            co_return std::nullopt;
        co_return co_await picture(std::move(address));
    }
};

// A page that draws from process-wide state it does not watch (the bookings page and its booking flow) and
// so redraws at every build of the hub that keeps it, as the page area of a build is drawn anew.
class RedrawnWithHub {
public:
    virtual void hubRedrawn() = 0;

protected:
    ~RedrawnWithHub() = default;
};

struct HubPage {
    enum Index {
        Extensions = 0,
        Calls = 1,
        ChatInbox = 2,
        Web = 3,
        Connections = 4,
        Contacts = 5,
        MyAccount = 7,
        Users = 8,
        Logout = 11,
        Logs = 12,
        Chat = 13,
        HotSpots = 14,
        Bookings = 15,
        AiChat = 16,
    };

    // The page for index, as the hub's factory makes it (HomePages::make), or null.
    static QWidget *make(int index, const HomePageContext &context);
};
