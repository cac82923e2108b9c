/*
 * Builds the contexts through which pages reach the process-wide state without naming Globals
 * themselves. Most entries are small functions that read Globals when they are called, so a page
 * holding an old context still sees the account, node or extension selected now. The extension
 * lists add ways to write back: choosing an extension, changing the layout and joining the default
 * node.
 */
#include "home/signed_in_extensions.h"

#include "globals/globals.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"

namespace {

// Joins the default node only when no node is known yet, then in either case waits for the network
// information.
QCoro::Task<void> joinDefaultNode()
{
    if (Globals::sip_joins.isEmpty()) {
        const QString host = Globals::defaultJoinHostname.value_or(QString());
        auto join = std::make_shared<SipJoinModel>(host, QStringLiteral("APPROVED"));
        // Registered before the first co_await, so a second call made while this one is suspended
        // finds the map filled and does not join again. Without a default host name the key is the
        // empty string.
        Globals::sip_joins.insert(host, join);
        co_await join->join(QStringLiteral("from _BSMAddWithTextInput() 924:"), false);
        co_await SipJoinModel::loadFromHttpOrLocal();
    }
    co_await Globals::getNetworkInfoFuture();
}

} // namespace

SignedInContext signedInContext()
{
    SignedInContext c;
    c.join = [] { return std::shared_ptr<SipJoinModel>(Globals::sipjoinSelected); };
    c.account = [] { return std::shared_ptr<SipModel>(Globals::sipSelected); };
    c.session = [] { return std::shared_ptr<SessionModel>(Globals::session); };
    // An unknown host gives a null pointer, and the lookup adds nothing to the map.
    c.joinOf = [](QString host) { return Globals::sip_joins.value(host); };
    // Both buses are read once, when the context is built, unlike the readers above.
    c.mainBus = Globals::app().mainStreamController;
    c.homeBus = Globals::app().homeStreamController;
    c.picture = Globals::getImgUrl;
    c.forgetPicture = Globals::forgetImage;
    return c;
}

ExtensionsLists signedInExtensionLists()
{
    ExtensionsLists c;
    // A list reset at quit is made again for a page still drawing, as the lists were before they were handed.
    c.extensions = [] {
        if (!Globals::more_extensions)
            Globals::more_extensions = std::make_shared<MoreExtensionsModel>();
        // The caller gets its own shared pointer, so the model it is drawing stays alive even if
        // the global is reset meanwhile.
        return std::shared_ptr<MoreExtensionsModel>(Globals::more_extensions);
    };
    c.system = [] {
        if (!Globals::more_extensions_system)
            Globals::more_extensions_system = std::make_shared<MoreExtensionsModel>();
        return std::shared_ptr<MoreExtensionsModel>(Globals::more_extensions_system);
    };
    c.chosen = [] { return std::shared_ptr<ExtensionModel>(Globals::extenSelected); };
    c.choose = [](std::shared_ptr<ExtensionModel> ext) { Globals::extenSelected = std::move(ext); };
    // The written-out reference return type matters: without it the lambda would return a copy,
    // and a page's change of view would not reach the global.
    c.layout = []() -> QString & { return Globals::currentExtensionsView; };
    c.defaultHost = [] { return Globals::defaultJoinHostname; };
    c.joinDefault = joinDefaultNode;
    c.openLink = Globals::launchURL;
    return c;
}

ExtensionsContext signedInExtensions() { return ExtensionsContext{signedInContext(), signedInExtensionLists()}; }
