#pragma once
// What the extensions page, the AI assistant's page and the pages they open (detail, search) work on, as
// the hub hands it to them. The dispatcher, the node link and the accounts' reload move the selection and
// replace the lists while a page stays, so the page reads them through these each time it uses them rather
// than keeping what they were when it was made. A test seeds its own.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BroadcastChannel;
class ExtensionModel;
class MoreExtensionsModel;
class SessionModel;
class SipJoinModel;
class SipModel;

struct ExtensionsContext {
    std::function<std::shared_ptr<SipJoinModel>()> join;              // the selected node the lists come from
    std::function<std::shared_ptr<SipModel>()> account;               // the selected account, which dials
    std::function<std::shared_ptr<SessionModel>()> session;           // the signed-in user the requests name
    std::function<std::shared_ptr<MoreExtensionsModel>()> extensions; // the user's extensions on that node
    std::function<std::shared_ptr<MoreExtensionsModel>()> system;     // "911" and "Support" on that node
    std::function<std::shared_ptr<ExtensionModel>()> chosen;          // the extension last tapped (the AI page's)
    std::function<void(std::shared_ptr<ExtensionModel>)> choose;      // sets it
    std::function<QString &()> layout;                                // "grid" or "list", kept across pages
    std::function<std::optional<QString>()> defaultHost;              // the node a user without nodes joins
    // Joins the default node when the user has no node yet (which selects it), then waits for the network.
    std::function<QCoro::Task<void>()> joinDefault;
    // The image cache: the address a picture is shown from (none when it cannot be had), and forgetting one
    // whose picture was replaced.
    std::function<QCoro::Task<std::optional<QString>>(QString address)> picture;
    std::function<void(const QString &address)> forgetPicture;
    std::function<QCoro::Task<void>(QString url)> openLink;          // the emergency call's telephone link
    std::shared_ptr<BroadcastChannel> mainBus;                        // the lists' and presence notices
    std::shared_ptr<BroadcastChannel> homeBus;                        // the hub's (opens the AI page)

    // Each getter, null-safe: a context a test left partly empty reads as "nothing selected".
    std::shared_ptr<SipJoinModel> selectedJoin() const { return join ? join() : nullptr; }
    std::shared_ptr<SipModel> selectedAccount() const { return account ? account() : nullptr; }
    std::shared_ptr<SessionModel> signedIn() const { return session ? session() : nullptr; }
    std::shared_ptr<MoreExtensionsModel> userList() const { return extensions ? extensions() : nullptr; }
    std::shared_ptr<MoreExtensionsModel> systemList() const { return system ? system() : nullptr; }
    std::shared_ptr<ExtensionModel> chosenExtension() const { return chosen ? chosen() : nullptr; }
    QString selectedHost() const;
};
