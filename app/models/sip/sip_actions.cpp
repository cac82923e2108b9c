// The account-aware helpers that screens call: dialling from the selected account and the hotel check-in and
// check-out of a node (the registration of all accounts is in sip_registration.cpp).
#include "models/sip/sip_actions.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "core/console.h"
#include "core/dial_target.h"
#include "globals/globals.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "ui/snack_bar.h"

// ---- Dialling ------------------------------------------------------------------------------------------

namespace {

const QString kApproved = QStringLiteral("APPROVED");

bool hasAccount(const std::shared_ptr<SipModel> &sip) { return sip && !sip->sip_server.isEmpty(); }

// The extension record for a number: the user's list first, then the node, else a bare extension.
QCoro::Task<std::shared_ptr<ExtensionModel>> extensionFor(QString number, std::shared_ptr<SipJoinModel> join)
{
    if (const auto &list = Globals::more_extensions) {
        for (const std::shared_ptr<ExtensionModel> &item : list->items) {
            if (item && item->number == number) {
                std::shared_ptr<ExtensionModel> found = item;
                co_return found;
            }
        }
    }
    if (join) {
        std::shared_ptr<ExtensionModel> known = co_await join->getExten(number);
        if (known)
            co_return known;
    }
    co_return std::make_shared<ExtensionModel>(number);
}

// doDial and doDialTransfer: never throw, give null for everything that is not dialled.
QCoro::Task<std::shared_ptr<CallModel>> dialTyped(QString typed, bool hasVideo, QString transferUuid, QString who)
{
    try {
        // Numbers written for people ("+1 (555) 010-0100") dial their digits; anything that would still
        // change the request URI is refused, and said so, rather than sent.
        const std::optional<QString> dialable = dialableNumber(typed);
        if (!dialable && !typed.trimmed().isEmpty())
            ui::SnackBars::show(QStringLiteral("Cannot dial \"%1\".").arg(typed.trimmed()));
        const QString number = dialable.value_or(QString());
        // The selection as it is now: a change while the node is asked must not change who dials.
        const std::shared_ptr<SipModel> sip = Globals::sipSelected;
        const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
        if (number.isEmpty() || !hasAccount(sip))
            co_return std::shared_ptr<CallModel>();
        const std::shared_ptr<ExtensionModel> ext = co_await extensionFor(number, join);
        if (ext->onHold)
            co_return std::shared_ptr<CallModel>();
        co_return co_await sip->startDialout(ext, hasVideo, transferUuid);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("%1: %2").arg(who, QString::fromUtf8(e.what())));
    }
    co_return std::shared_ptr<CallModel>();
}

} // namespace

QCoro::Task<std::shared_ptr<CallModel>> sipActions::doDial(QString to, bool hasVideo)
{
    QString noTransfer;
    QString who = QStringLiteral("doDial");
    co_return co_await dialTyped(std::move(to), hasVideo, std::move(noTransfer), std::move(who));
}

QCoro::Task<std::shared_ptr<CallModel>> sipActions::doDialTransfer(QString transferTo, QString attendedtransfercalluuid)
{
    QString who = QStringLiteral("doDialTransfer");
    co_return co_await dialTyped(std::move(transferTo), false, std::move(attendedtransfercalluuid), std::move(who));
}

QCoro::Task<void> sipActions::doDialExtension(std::shared_ptr<SipModel> sip, std::shared_ptr<ExtensionModel> ext)
{
    if (!sip || !ext || ext->number.isEmpty() || ext->onHold)
        co_return;
    co_await sip->startDialout(ext, false);
}

QCoro::Task<std::shared_ptr<ExtensionModel>> sipActions::getSelectedExten()
{
    if (!hasAccount(Globals::sipSelected) && !Globals::sips.isEmpty() && Globals::sipjoinSelected) {
        for (const std::shared_ptr<SipModel> &sip : Globals::sips) {
            if (sip && sip->sip_server == Globals::sipjoinSelected->hostname) {
                Globals::sipSelected = sip;
                break;
            }
        }
    }
    if (!hasAccount(Globals::sipSelected) || !Globals::sipjoinSelected)
        co_return std::shared_ptr<ExtensionModel>();
    const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
    QString authUser = Globals::sipSelected->auth_user;
    co_return co_await join->getExten(std::move(authUser));
}

// ---- Hotel check-in and check-out ----------------------------------------------------------------------

QCoro::Task<bool> sipActions::showExtensions(std::shared_ptr<SipJoinModel> join)
{
    if (!join)
        co_return false;
    if (join->status != kApproved)
        join->status = kApproved;
    QString label = QStringLiteral("from _onTapShowExtensions 2145:");
    co_await join->join(std::move(label), false);
    if (!join->connected || !(co_await join->getMyCvUserIfNeeded(false, false)))
        co_return false;

    Globals::sipjoinSelected = join;
    // The node's first account replaces the selected one only when it shares neither its server nor its
    // extension: another account of the same node, or the same extension the user already dials from, stays.
    const std::shared_ptr<SipModel> first = join->getFirstAvailableExtension();
    const QString server = Globals::sipSelected ? Globals::sipSelected->sip_server : QString();
    const QString extension = Globals::sipSelected ? Globals::sipSelected->auth_user : QString();
    if (first && first->sip_server != server && first->auth_user != extension)
        Globals::sipSelected = first;
    const std::shared_ptr<ExtensionModel> exten = co_await getSelectedExten();
    Globals::extenSelected = exten ? exten : std::make_shared<ExtensionModel>();
    SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
    registerAllSipsIfNeeded();
    co_return true;
}

QCoro::Task<void> sipActions::disconnectExtension(QString hostname)
{
    try {
        const std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(hostname);
        if (!join)
            co_return;
        co_await join->disconnect();
        if (Globals::sipjoinSelected && hostname == Globals::sipjoinSelected->hostname)
            selectLastApprovedNode();
        bus::post(Globals::app().mainStreamController, bus::actions::kReload);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("400: EXCEPTION disconnectExtension() ex= %1").arg(QString::fromUtf8(e.what())));
    }
}

void sipActions::selectLastApprovedNode()
{
    const QList<std::shared_ptr<SipJoinModel>> joins = Globals::sip_joins.values();
    for (const std::shared_ptr<SipJoinModel> &candidate : joins) {
        if (!candidate || candidate->status != kApproved)
            continue;
        const std::shared_ptr<SipModel> first = candidate->getFirstAvailableExtension();
        if (!first)
            continue;
        Globals::sipSelected = first;
        Globals::sipjoinSelected = candidate;
        SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
    }
}
