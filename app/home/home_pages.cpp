/*
 * Keeps one process-wide table from page index to class name and maker, and answers the hub's
 * questions from it. The hub fills a context, using fillSignedIn for the signed-in part, and calls
 * make, which looks up the row and runs its maker on that context. At a later build sameArguments
 * tells whether the page already shown can stay. An index without a row and a row with an empty
 * maker both give a null page, and setMaker can change the table while the program runs.
 */
#include "home/home_pages.h"

#include "booking/template1/tabs/my_bookings.h"
#include "core/console.h"
#include "globals/globals.h"
#include "home/signed_in_extensions.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "widgets/account/my_account_page.h"
#include "widgets/chat/chat_inbox_page.h"
#include "widgets/chat/chat_page.h"
#include "widgets/cvUsers/cv_users_page.h"
#include "widgets/logs_page.h"
#include "widgets/myContact/extension_ai_page.h"
#include "widgets/myContact/extensions_grid_view.h"
#include "widgets/myContact/select_phone_contact_page.h"
#include "widgets/myPhone/pbx_cdr_page.h"
#include "widgets/mySipAccount/hot_spot_page.h"
#include "widgets/mySipAccount/my_sip_joins_page.h"

#include <QHash>
#include <QWidget>

#include <exception>

namespace {

// The name must point to text that outlives the table, such as a string literal, because only the
// pointer is stored.
struct PageRow {
    int index;
    const char *name;
    HomePages::Maker maker;
};

// The hub's pages. A screen that lands replaces its null maker by its constructor, for example
//     {HomePages::Users, "CvUsersPage", [](const HomePageContext &c) -> QWidget * { return new CvUsersPage(c); }},
QHash<int, PageRow> &table()
{
    // Built on the first call from any of the lookups and kept until exit. The caller gets a
    // reference to this one object, so a change made by setMaker is seen by every later lookup.
    static QHash<int, PageRow> rows = [] {
        const QList<PageRow> list{
            {HomePages::Extensions, "ExtensionsGridView", [](const HomePageContext &c) -> QWidget * { return new ExtensionsGridView(c.extensionPages()); }},
            {HomePages::Calls, "PBXCDRPage",
             [](const HomePageContext &context) -> QWidget * { return new PBXCDRPage(context.ownExtension, context); }},
            {HomePages::ChatInbox, "CvChatInbox2Page",
             [](const HomePageContext &context) -> QWidget * { return new CvChatInbox2Page(context); }},
            {HomePages::Connections, "MySIPJoinsPage",
             [](const HomePageContext &context) -> QWidget * { return new MySIPJoinsPage(context); }},
            {HomePages::Contacts, "SelectPhoneContactPage",
             [](const HomePageContext &) -> QWidget * { return new SelectPhoneContactPage; }},
            {HomePages::MyAccount, "MyAccountPage", [](const HomePageContext &context) -> QWidget * { return new MyAccountPage(context); }},
            {HomePages::Users, "CvUsersPage",
             [](const HomePageContext &context) -> QWidget * { return new CvUsersPage(context); }},
            {HomePages::Logs, "LogsPage", [](const HomePageContext &) -> QWidget * { return new LogsPage; }},
            {HomePages::Chat, "CvChatPage",
             [](const HomePageContext &context) -> QWidget * { return new CvChatPage(context.chatInboxRow, context.chatContact, context); }},
            {HomePages::HotSpots, "HotSpotPage", [](const HomePageContext &context) -> QWidget * { return new HotSpotPage(context); }},
            {HomePages::Bookings, "MyBookings", [](const HomePageContext &) -> QWidget * { return new MyBookings; }},
            {HomePages::AiChat, "ExtensionAIPage", [](const HomePageContext &c) -> QWidget * { return new ExtensionAIPage(c.extensionPages()); }},
        };
        QHash<int, PageRow> out;
        // The index is the key, so if two rows of the list carried the same one, the later would
        // replace the earlier.
        for (const PageRow &row : list)
            out.insert(row.index, row);
        return out;
    }();
    return rows;
}

} // namespace

// A row that setMaker added for a new index has an empty name, so it reads here like an index
// without a page.
QString HomePages::pageName(int index)
{
    const auto it = table().constFind(index);
    return it == table().constEnd() ? QString() : QString::fromLatin1(it->name);
}

bool HomePages::hasMaker(int index)
{
    const auto it = table().constFind(index);
    return it != table().constEnd() && bool(it->maker);
}

// Lets a screen that includes only widgets/hub_pages.h make another page through the same table.
QWidget *HubPage::make(int index, const HomePageContext &context) { return HomePages::make(index, context); }

QWidget *HomePages::make(int index, const HomePageContext &context)
{
    const auto it = table().constFind(index);
    if (it == table().constEnd() || !it->maker)
        return nullptr;
    // A constructor that throws costs only its own page: the language frees the half-built object,
    // the text goes to the console, and the caller gets null.
    try {
        return it->maker(context);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("4075: ex= %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        consoleLog(QStringLiteral("4075: ex= unknown exception"));
    }
    return nullptr;
}

// Compares only what the page's maker uses to tell one page from another. For Calls, going from
// extension 101 to 102 gives false, while a change of the chat contact alone gives true.
bool HomePages::sameArguments(int index, const HomePageContext &a, const HomePageContext &b)
{
    switch (index) {
    case Calls:
        return a.ownExtension == b.ownExtension;
    case Users:
        // The page keeps the records it was handed, so another record is another page even for one host.
        return a.join == b.join && a.sip == b.sip && a.users == b.users;
    case Chat:
        // The contact's name and photo count too, so a new photo in the same conversation already
        // asks for a new page.
        return a.chatInboxRow.id == b.chatInboxRow.id && a.chatContact.to == b.chatContact.to
            && a.chatContact.name == b.chatContact.name && a.chatContact.photo == b.chatContact.photo;
    default:
        return true; // the other pages take no arguments
    }
}

// Sets these three members and leaves the rest, such as ownExtension, join and the chat fields, to
// the caller.
void HomePages::fillSignedIn(HomePageContext &context)
{
    context.live = signedInContext();
    context.extensions = signedInExtensionLists();
    context.users = Globals::more_users;
}

// Affects only pages made afterwards. A known index keeps its name, so after an empty maker
// pageName still answers while hasMaker gives false.
void HomePages::setMaker(int index, Maker maker)
{
    auto it = table().find(index);
    if (it == table().end())
        it = table().insert(index, PageRow{index, "", nullptr});
    it->maker = std::move(maker);
}
