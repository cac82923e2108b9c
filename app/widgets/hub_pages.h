#pragma once
// The hub's page numbers and what its pages are made from, for the screens. A screen that opens another of
// the hub's pages (the call records open the users and the extensions) makes it through HubPage::make; the
// hub's factory (home/home_pages.h) holds the table behind it, so screens never include the factory.

#include "globals/cv_contact_model.h"
#include "records/cv_inbox_model.h"

#include <QString>

#include <functional>
#include <memory>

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

    // The account and users pages, and the pages they push:
    std::shared_ptr<SessionModel> session;      // pages 7 and 8: the signed-in user their requests speak for
    std::shared_ptr<MoreCvUsersModel> users;    // page 8: the node's users, kept from one page to the next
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
