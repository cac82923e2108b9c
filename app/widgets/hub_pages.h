#pragma once
// The hub's page numbers and what its pages are made from, for the screens. A screen that opens another of
// the hub's pages (the call records open the users and the extensions) makes it through HubPage::make; the
// hub's factory (home/home_pages.h) holds the table behind it, so screens never include the factory.

#include "globals/cv_contact_model.h"
#include "records/cv_inbox_model.h"
#include "widgets/myContact/extensions_context.h"

#include <QString>

#include <memory>

class QWidget;
class MoreCvUsersModel;
class SipJoinModel;
class SipModel;

// What the pages' constructors take, as the hub knows it at the moment of the build.
struct HomePageContext {
    QString ownExtension; // page 1
    // Page 8's node and account as they were when the page was asked for: a snapshot on purpose. The users
    // page keeps the records it was handed (its requests go to that node while the selection moves), and the
    // hub tells one users page from another by them.
    std::shared_ptr<SipJoinModel> join;
    std::shared_ptr<SipModel> sip;
    std::shared_ptr<MoreCvUsersModel> users; // page 8: the node's users, kept from one page to the next
    CvInboxModel chatInboxRow;               // page 13
    CvContactModel chatContact;              // page 13
    SignedInContext live;                    // what every page reads when it acts: selection, session, buses, images
    ExtensionsLists extensions;              // pages 0 and 16 and the pages they open, with live

    // What the extension pages are made from.
    ExtensionsContext extensionPages() const { return ExtensionsContext{live, extensions}; }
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
