// The helpers of Globals that screens call for recurring work: tones, image probes, links, badge texts, the
// Wi-Fi facts, dialling, registration of all accounts and the hotel check-in and check-out.
#include "core/bus_actions.h"
#include "globals/globals.h"

#include "core/async.h"
#include "globals/common.h"
#include "core/console.h"
#include "core/dial_target.h"
#include "core/logger.h"
#include "core/net.h"
#include "globals/services.h"
#include "globals/wssclient.h"
#include "models/callkeep/call_model.h"
#include "models/callkeep/callkeep_display.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "ui/image_store.h"
#include "ui/snack_bar.h"

#include <platform/audio_player.h>
#include <platform/one_shot.h>
#include <platform/url_launcher.h>
#include <platform/wifi_info.h>

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>

using namespace std::chrono_literals;

std::shared_ptr<platform::AudioPlayer> Globals::playerRingTone;
std::shared_ptr<platform::AudioPlayer> Globals::playerMessageTone;

platform::WifiInfo *Globals::networkInfo() { return services::get<platform::WifiInfo>(); }

CallKeepDisplay *Globals::callKeep() { return callkeep::display(); }

QString Globals::displayBadgeIntToString(int n)
{
    if (n < 1)
        return QString();
    if (n > 99)
        return QStringLiteral("100+");
    return QString::number(n);
}

// ---- Tones ---------------------------------------------------------------------------------------------

namespace {

const QUrl kRingTone(QStringLiteral("qrc:/assets/sounds/ringtone.wav"));
const QUrl kMessageTone(QStringLiteral("qrc:/assets/sounds/messagetone.mp3"));

// Players hold media back-ends that must go before the application object does.
void dropPlayers()
{
    Globals::playerRingTone.reset();
    Globals::playerMessageTone.reset();
}

platform::AudioPlayer *player(std::shared_ptr<platform::AudioPlayer> &slot)
{
    if (!slot) {
        platform::AudioPlayers *players = services::get<platform::AudioPlayers>();
        if (!players)
            return nullptr;
        slot = players->createPlayer();
        static bool cleanupAdded = false;
        if (!cleanupAdded && QCoreApplication::instance()) {
            qAddPostRoutine(dropPlayers);
            cleanupAdded = true;
        }
    }
    return slot.get();
}

void playOnce(std::shared_ptr<platform::AudioPlayer> &slot, const QUrl &tone)
{
    platform::AudioPlayer *p = player(slot);
    if (!p) {
        consoleLog(QStringLiteral("No audio player on this platform: %1 not played").arg(tone.fileName()));
        return;
    }
    if (!p->isPlaying())
        p->play(tone);
}

} // namespace

void Globals::prepareTonePlayers()
{
    player(playerRingTone);
    player(playerMessageTone);
}

void Globals::playRingToneIfNeeded() { playOnce(playerRingTone, kRingTone); }

void Globals::playMessageToneIfNeeded() { playOnce(playerMessageTone, kMessageTone); }

void Globals::stopRingtoneIfNeeded()
{
    // Nothing to stop when no player was ever made.
    if (playerRingTone && playerRingTone->isPlaying())
        playerRingTone->stop();
}

// ---- Image probe ---------------------------------------------------------------------------------------

namespace {

constexpr auto kDebounce = 500ms;
constexpr qint64 kCooldownSecs = 10 * 60;
// A server that accepts the connection and then says nothing must not hold a probe for ever.
constexpr int kFetchTimeoutMs = 30000;

// The requests for one URL that wait for the same fetch: every request made while the URL's timer was
// pending shares the outcome of the fetch that the last of them started.
struct ProbeRound {
    platform::OneShot<> done;
    std::optional<QString> result;
};

QHash<QString, std::shared_ptr<ProbeRound>> &pendingRounds()
{
    static QHash<QString, std::shared_ptr<ProbeRound>> rounds;
    return rounds;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

QCoro::Task<void> fetchRound(QString url, std::shared_ptr<ProbeRound> round)
{
    bool ok = false;
    bool abandoned = false;
    try {
        QNetworkRequest request = net::pictureRequest(QUrl(url));
        request.setTransferTimeout(kFetchTimeoutMs);
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(net::get(request),
                                                                        [](QNetworkReply *r) { r->deleteLater(); });
        co_await reply.get();
        // Aborted by us (at quit): says nothing about the address, so it starts no cooldown.
        abandoned = reply->error() == QNetworkReply::OperationCanceledError;
        if (reply->isOpen())
            reply->readAll();
        ok = reply->error() == QNetworkReply::NoError
             && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    } catch (const std::exception &) {
        ok = false;
    }
    if (ok) {
        Globals::lastFailedFetch.remove(url);
        round->result = url;
    } else if (!abandoned) {
        Globals::lastFailedFetch.insert(url, QDateTime::currentDateTimeUtc());
        consoleLog(QStringLiteral("❌ Suppressed fetch error: %1").arg(url));
    }
    round->done.complete();
}

} // namespace

QCoro::Task<std::optional<QString>> Globals::getImgUrl(QString url)
{
    // Peers hand out these addresses: only web addresses are fetched, never files or the app's resources.
    if (!isWebAddress(QUrl(url))) {
        consoleLog(QStringLiteral("❌ Refused image address (not http or https): %1").arg(url));
        co_return std::nullopt;
    }
    const auto failed = lastFailedFetch.constFind(url);
    if (failed != lastFailedFetch.constEnd() && failed->secsTo(QDateTime::currentDateTimeUtc()) < kCooldownSecs) {
        consoleLog(QStringLiteral("⏸️ Skipping %1 fetch, still within cooldown.").arg(url));
        co_return std::nullopt;
    }

    QTimer *&timer = debounceTimers[url];
    if (!timer) {
        // One timer per address while a probe of it waits: a list that pages through thousands of pictures
        // must not keep a timer for each. The application object frees those still waiting at exit.
        QTimer *made = new QTimer(QCoreApplication::instance());
        timer = made;
        QObject::connect(made, &QObject::destroyed, [url, made] {
            if (debounceTimers.value(url) == made)
                debounceTimers.remove(url);
        });
        made->setSingleShot(true);
        made->setInterval(kDebounce);
        QObject::connect(made, &QTimer::timeout, [url, made] {
            if (debounceTimers.value(url) == made)
                debounceTimers.remove(url);
            made->deleteLater();
            std::shared_ptr<ProbeRound> round = pendingRounds().take(url);
            if (!round)
                return;
            QString address = url;
            async::detached(fetchRound(std::move(address), std::move(round)), QStringLiteral("global_helpers: Globals::getImgUrl"));
        });
    }
    std::shared_ptr<ProbeRound> &slot = pendingRounds()[url];
    if (!slot)
        slot = std::make_shared<ProbeRound>();
    std::shared_ptr<ProbeRound> round = slot;
    // Restarting cancels the pending fire: only the newest request's timer fetches.
    timer->start();
    co_await round->done;
    // A copy: QCoro moves from an lvalue given to co_return, and the other requests of the round read it too.
    std::optional<QString> result = round->result;
    co_return result;
}

void Globals::forgetImage(const QString &url)
{
    // Before the store tells the widgets, so that their probes of the address go through at once.
    lastFailedFetch.remove(url);
    ui::ImageStore::instance().forget(QUrl(url));
}

// ---- Links ---------------------------------------------------------------------------------------------

QCoro::Task<void> Globals::launchURL(QString url)
{
    const QUrl target(url, QUrl::StrictMode);
    const QString scheme = target.scheme().toLower();
    const bool web = (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !target.host().isEmpty();
    const bool phone = scheme == QLatin1String("tel") && !target.path().isEmpty();
    platform::UrlLauncher *launcher = services::get<platform::UrlLauncher>();
    // Only the browser and the telephony handler are ever asked: an address from a node or a peer must not
    // open files or start other programs.
    if (!target.isValid() || !(web || phone) || !launcher || !launcher->canLaunch(target) || !launcher->launch(target))
        consoleLog(QStringLiteral("Could not launch %1").arg(url));
    co_return;
}

// ---- Wi-Fi facts ---------------------------------------------------------------------------------------

namespace {

void keep(QString &field, const std::optional<QString> &value)
{
    if (value)
        field = *value;
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

platform::WifiInfo *wifiReader()
{
    platform::WifiInfo *info = Globals::networkInfo();
    if (!info)
        throw platform::WifiInfoError("no Wi-Fi information service on this platform");
    return info;
}

// Three groups in turn; inside a group the first platform error skips the rest of it. Only platform errors
// are handled here: anything else ends the probe for the caller.
QCoro::Task<void> probeNetwork()
{
    WifiModel &wifi = Globals::wifi_info;
    try {
        keep(wifi.wifiName, co_await wifiReader()->getWifiName());
        keep(wifi.wifiBSSID, co_await wifiReader()->getWifiBSSID());
    } catch (const platform::WifiInfoError &e) {
        Logger::appendLogs(QStringLiteral("Failed to get Wifi Name  error: %1").arg(errorText(e)), 2);
    }
    try {
        keep(wifi.wifiIPv4, co_await wifiReader()->getWifiIP());
    } catch (const platform::WifiInfoError &e) {
        Logger::appendLogs(QStringLiteral("Failed to get Wifi IPv4 error: %1").arg(errorText(e)), 2);
    }
    try {
        keep(wifi.wifiIPv6, co_await wifiReader()->getWifiIPv6());
        keep(wifi.wifiSubmask, co_await wifiReader()->getWifiSubmask());
        keep(wifi.wifiBroadcast, co_await wifiReader()->getWifiBroadcast());
        keep(wifi.wifiGateway, co_await wifiReader()->getWifiGatewayIP());
    } catch (const platform::WifiInfoError &e) {
        Logger::appendLogs(QStringLiteral("Failed to get Wifi submask address  error: %1").arg(errorText(e)), 2);
        wifi.wifiSubmask = QStringLiteral("Failed to get Wifi submask address");
    }
    Logger::appendLogs(QStringLiteral("Network info:"), 1);
    Logger::appendLines(wifi.summaryLines(), 1);
}

} // namespace

namespace {

// Nobody waits for the scheduled probe, so its failures end here.
QCoro::Task<void> scheduledProbe()
{
    try {
        co_await probeNetwork();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("getNetworkInfo: %1").arg(errorText(e)));
    }
}

} // namespace

void Globals::getNetworkInfo()
{
    QTimer::singleShot(0, [] {
        async::detached(scheduledProbe(), QStringLiteral("global_helpers: Globals::getNetworkInfo"));
    });
}

QCoro::Task<void> Globals::getNetworkInfoFuture() { co_await probeNetwork(); }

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

QCoro::Task<std::shared_ptr<CallModel>> Globals::doDial(QString to, bool hasVideo)
{
    QString noTransfer;
    QString who = QStringLiteral("doDial");
    co_return co_await dialTyped(std::move(to), hasVideo, std::move(noTransfer), std::move(who));
}

QCoro::Task<std::shared_ptr<CallModel>> Globals::doDialTransfer(QString transferTo, QString attendedtransfercalluuid)
{
    QString who = QStringLiteral("doDialTransfer");
    co_return co_await dialTyped(std::move(transferTo), false, std::move(attendedtransfercalluuid), std::move(who));
}

QCoro::Task<void> Globals::doDialExtension(std::shared_ptr<SipModel> sip, std::shared_ptr<ExtensionModel> ext)
{
    if (!sip || !ext || ext->number.isEmpty() || ext->onHold)
        co_return;
    co_await sip->startDialout(ext, false);
}

QCoro::Task<std::shared_ptr<ExtensionModel>> Globals::getSelectedExten()
{
    if (!hasAccount(sipSelected) && !sips.isEmpty() && sipjoinSelected) {
        for (const std::shared_ptr<SipModel> &sip : sips) {
            if (sip && sip->sip_server == sipjoinSelected->hostname) {
                sipSelected = sip;
                break;
            }
        }
    }
    if (!hasAccount(sipSelected) || !sipjoinSelected)
        co_return std::shared_ptr<ExtensionModel>();
    const std::shared_ptr<SipJoinModel> join = sipjoinSelected;
    QString authUser = sipSelected->auth_user;
    co_return co_await join->getExten(std::move(authUser));
}

void Globals::removeCallByCallID(const QString &callId)
{
    // The accounts keep their call tables themselves when a call ends; nothing is left to remove here.
    Q_UNUSED(callId);
}

// ---- Registration of all accounts ----------------------------------------------------------------------

namespace {

// Holds the account only weakly while its node is pinged: the account owns the ping, which is given up as
// soon as the account goes (logout, quit, leaving the node), instead of keeping it alive for the ping's 10 s.
QCoro::Task<void> registerAccount(std::weak_ptr<SipModel> weak)
{
    try {
        QString server;
        QPointer<SipModel> owner;
        if (const std::shared_ptr<SipModel> sip = weak.lock()) {
            server = sip->sip_server;
            owner = sip.get();
        }
        if (!owner)
            co_return;
        const bool answered = co_await httpCvPing(server, QPointer<QObject>(owner.data()));
        const std::shared_ptr<SipModel> sip = weak.lock();
        if (!sip)
            co_return;
        if (!answered) {
            consoleLog(QStringLiteral("565: httpCvPing FALSE"));
            co_return;
        }
        // An account that left the list while its node was pinged (its node was left or removed) stays
        // stopped: registering it now would bring it back.
        if (!Globals::sips.contains(sip))
            co_return;
        if (WSClient *link = sip->wsClient()) {
            link->startWSIfNeeded(Globals::session);
            link->sendWSAwakeStatus(1, Globals::session);
        }
        co_await sip->registerIfNeeded();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("registerAllSipsIfNeeded: %1").arg(QString::fromUtf8(e.what())));
    }
}

QTimer *g_reRegistration = nullptr;

} // namespace

void Globals::registerAllSipsIfNeeded()
{
    const QList<std::shared_ptr<SipModel>> accounts = sips;
    for (const std::shared_ptr<SipModel> &sip : accounts) {
        if (!sip)
            continue;
        async::detached(registerAccount(std::weak_ptr<SipModel>(sip)),
                        QStringLiteral("registerAllSipsIfNeeded %1").arg(sip->uri));
    }
}

void Globals::startPeriodicReRegistration()
{
    if (!g_reRegistration) {
        g_reRegistration = new QTimer(QCoreApplication::instance());
        g_reRegistration->setInterval(300s);
        QObject::connect(g_reRegistration, &QTimer::timeout, [] {
            consoleLog(QStringLiteral("🔁 Periodic SIP re-registration triggered..."));
            registerAllSipsIfNeeded();
        });
        QObject::connect(g_reRegistration, &QObject::destroyed, [] { g_reRegistration = nullptr; });
    }
    g_reRegistration->start();
}

// ---- Hotel check-in and check-out ----------------------------------------------------------------------

QCoro::Task<bool> Globals::showExtensions(std::shared_ptr<SipJoinModel> join)
{
    if (!join)
        co_return false;
    if (join->status != kApproved)
        join->status = kApproved;
    QString label = QStringLiteral("from _onTapShowExtensions 2145:");
    co_await join->join(std::move(label), false);
    if (!join->connected || !(co_await join->getMyCvUserIfNeeded(false, false)))
        co_return false;

    sipjoinSelected = join;
    // The node's first account replaces the selected one only when it shares neither its server nor its
    // extension: another account of the same node, or the same extension the user already dials from, stays.
    const std::shared_ptr<SipModel> first = join->getFirstAvailableExtension();
    const QString server = sipSelected ? sipSelected->sip_server : QString();
    const QString extension = sipSelected ? sipSelected->auth_user : QString();
    if (first && first->sip_server != server && first->auth_user != extension)
        sipSelected = first;
    const std::shared_ptr<ExtensionModel> exten = co_await getSelectedExten();
    extenSelected = exten ? exten : std::make_shared<ExtensionModel>();
    SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
    registerAllSipsIfNeeded();
    co_return true;
}

QCoro::Task<void> Globals::disconnectExtension(QString hostname)
{
    try {
        const std::shared_ptr<SipJoinModel> join = sip_joins.value(hostname);
        if (!join)
            co_return;
        co_await join->disconnect();
        if (sipjoinSelected && hostname == sipjoinSelected->hostname) {
            // The last approved node with an account, in map order, ends up selected.
            const QList<std::shared_ptr<SipJoinModel>> joins = sip_joins.values();
            for (const std::shared_ptr<SipJoinModel> &candidate : joins) {
                if (!candidate || candidate->status != kApproved)
                    continue;
                const std::shared_ptr<SipModel> first = candidate->getFirstAvailableExtension();
                if (!first)
                    continue;
                sipSelected = first;
                sipjoinSelected = candidate;
                SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
            }
        }
        bus::post(app().mainStreamController, bus::actions::kReload);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("400: EXCEPTION disconnectExtension() ex= %1").arg(QString::fromUtf8(e.what())));
    }
}
