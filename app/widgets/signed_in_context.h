#pragma once
// What every signed-in screen reads of the application: the selected node and account, the session, the joins
// by host, the buses and the image cache. The hub hands it to its pages, and the pages hand it on to the pages
// they open; home/signed_in_extensions.cpp fills it from the signed-in state. The selection and the session
// change under a page the hub keeps, so a page reads them through these when it acts, not when it is made.
// A test seeds its own.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class BroadcastChannel;
class SessionModel;
class SipJoinModel;
class SipModel;

struct SignedInContext {
    std::function<std::shared_ptr<SipJoinModel>()> join;          // the selected node the requests go to
    std::function<std::shared_ptr<SipModel>()> account;           // the selected account, which dials
    std::function<std::shared_ptr<SessionModel>()> session;       // the signed-in user the requests name
    std::function<std::shared_ptr<SipJoinModel>(QString)> joinOf; // the join held for a host name, or null
    std::shared_ptr<BroadcastChannel> mainBus;                    // the reloads and notices a page listens to
    std::shared_ptr<BroadcastChannel> homeBus;                    // what a page asks of the hub
    // The image cache: the address a picture is shown from (none when it cannot be had), and forgetting one
    // whose picture was replaced.
    std::function<QCoro::Task<std::optional<QString>>(QString address)> picture;
    std::function<void(const QString &address)> forgetPicture;

    // Each getter, null-safe: a context a test left partly empty reads as "nothing selected".
    std::shared_ptr<SipJoinModel> joinNow() const { return join ? join() : nullptr; }
    std::shared_ptr<SipModel> accountNow() const { return account ? account() : nullptr; }
    std::shared_ptr<SessionModel> sessionNow() const { return session ? session() : nullptr; }
    std::shared_ptr<SipJoinModel> joinFor(const QString &host) const { return joinOf ? joinOf(host) : nullptr; }
    // The image cache's answer for address; nothing without a cache. Nothing of the context is read after
    // the probe has started.
    QCoro::Task<std::optional<QString>> pictureOf(QString address) const
    {
        if (!picture)
            co_return std::nullopt;
        co_return co_await picture(std::move(address));
    }
    void forget(const QString &address) const
    {
        if (forgetPicture)
            forgetPicture(address);
    }
};
