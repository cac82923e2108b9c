#pragma once
// The one factory of the hub's pages: page index -> the screen shown in the hub's page area. Every screen
// that the hub shows is made here, by its constructor, from what the hub hands over; a later screen plugs in
// by filling its row of the table in home_pages.cpp. An index without a maker shows the empty area.

#include "globals/cv_contact_model.h"
#include "models/cv_inbox_model.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;
class SipJoinModel;
class SipModel;

// What the pages' constructors take, as the hub knows it at the moment of the build.
struct HomePageContext {
    QString ownExtension;                       // page 1
    std::shared_ptr<SipJoinModel> join;         // page 8
    std::shared_ptr<SipModel> sip;              // page 8
    CvInboxModel chatInboxRow;                  // page 13
    CvContactModel chatContact;                 // page 13
};

// A page that draws from process-wide state it does not watch (the bookings page and its booking flow) and
// so redraws at every build of the hub that keeps it, as the page area of a build is drawn anew.
class RedrawnWithHub {
public:
    virtual void hubRedrawn() = 0;

protected:
    ~RedrawnWithHub() = default;
};

class HomePages {
public:
    using Maker = std::function<QWidget *(const HomePageContext &context)>;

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

    // The screen's class name for an index ("ExtensionsGridView"); empty for an index without a page.
    static QString pageName(int index);
    // Whether a screen is plugged in for the index.
    static bool hasMaker(int index);
    // The page for index, or null (no page, or its constructor threw: printed as "4075: ex= ...").
    static QWidget *make(int index, const HomePageContext &context);
    // Whether a page of this index made with context a would be made with the same constructor arguments
    // from context b. The hub keeps a page across builds only while this holds: the call records of another
    // extension, the users of another node or another conversation are a new page.
    static bool sameArguments(int index, const HomePageContext &a, const HomePageContext &b);

    // Replaces the maker of one index (an empty maker removes it). For screens that cannot be named in the
    // table, and for tests.
    static void setMaker(int index, Maker maker);

    HomePages() = delete;
};
