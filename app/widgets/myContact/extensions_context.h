#pragma once
// What the extensions page, the AI assistant's page and the pages they open (detail, search) work on: the
// signed-in readers every page has, and the lists and choices only these pages read. The dispatcher, the
// node link and the accounts' reload replace the lists while a page stays, so the page reads them through
// these each time it uses them rather than keeping what they were when it was made. A test seeds its own.

#include "widgets/signed_in_context.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class ExtensionModel;
class MoreExtensionsModel;

// The part only the extension pages read; the hub holds it next to its SignedInContext.
struct ExtensionsLists {
    std::function<std::shared_ptr<MoreExtensionsModel>()> extensions; // the user's extensions on the node
    std::function<std::shared_ptr<MoreExtensionsModel>()> system;     // "911" and "Support" on that node
    std::function<std::shared_ptr<ExtensionModel>()> chosen;          // the extension last tapped (the AI page's)
    std::function<void(std::shared_ptr<ExtensionModel>)> choose;      // sets it
    std::function<QString &()> layout;                                // "grid" or "list", kept across pages
    std::function<std::optional<QString>()> defaultHost;              // the node a user without nodes joins
    // Joins the default node when the user has no node yet (which selects it), then waits for the network.
    std::function<QCoro::Task<void>()> joinDefault;
    std::function<QCoro::Task<void>(QString url)> openLink; // the emergency call's telephone link

    std::shared_ptr<MoreExtensionsModel> userList() const { return extensions ? extensions() : nullptr; }
    std::shared_ptr<MoreExtensionsModel> systemList() const { return system ? system() : nullptr; }
    std::shared_ptr<ExtensionModel> chosenExtension() const { return chosen ? chosen() : nullptr; }
};

struct ExtensionsContext : SignedInContext, ExtensionsLists {
    // The selected node's host, or the default node's while none is selected.
    QString selectedHost() const;
};
