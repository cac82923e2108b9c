// The helpers of Globals that screens call for recurring work: tones, image probes, links, badge texts and
// the Wi-Fi facts.
#include "globals/globals.h"

#include "core/async.h"
#include "core/console.h"
#include "core/logger.h"
#include "core/net.h"
#include "globals/services.h"
#include "globals/callkeep_display.h"
#include "ui/image_store.h"

#include <platform/audio_player.h>
#include <platform/one_shot.h>
#include <platform/url_launcher.h>
#include <platform/wifi_info.h>

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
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
        request.setTransferTimeout(int(net::timeLimit(std::chrono::milliseconds(kFetchTimeoutMs)).count()));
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

const char *const kNoReader = "no Wi-Fi information service on this platform";

platform::WifiInfo *wifiReader()
{
    platform::WifiInfo *info = Globals::networkInfo();
    if (!info)
        throw platform::WifiInfoError(kNoReader);
    return info;
}

// Each group's failure line; the third group's failure also names itself in the subnet mask.
void nameFailed(const QString &why) { Logger::appendLogs(QStringLiteral("Failed to get Wifi Name  error: %1").arg(why), 2); }
void ipv4Failed(const QString &why) { Logger::appendLogs(QStringLiteral("Failed to get Wifi IPv4 error: %1").arg(why), 2); }
void addressesFailed(WifiModel &wifi, const QString &why)
{
    Logger::appendLogs(QStringLiteral("Failed to get Wifi submask address  error: %1").arg(why), 2);
    wifi.wifiSubmask = QStringLiteral("Failed to get Wifi submask address");
}

// Three groups in turn; inside a group the first platform error skips the rest of it. Only platform errors
// are handled here: anything else ends the probe for the caller. A machine with no reader, or one that cannot
// reach its service at all, fails every group with that reason without asking: an expected case there, which
// thrown through the three groups kept the unwinder's tables and code resident in the idle program.
QCoro::Task<void> probeNetwork()
{
    WifiModel &wifi = Globals::wifi_info;
    platform::WifiInfo *info = Globals::networkInfo();
    if (const std::optional<QString> why = info ? info->unavailable() : QString::fromUtf8(kNoReader)) {
        nameFailed(*why);
        ipv4Failed(*why);
        addressesFailed(wifi, *why);
    } else {
        try {
            keep(wifi.wifiName, co_await wifiReader()->getWifiName());
            keep(wifi.wifiBSSID, co_await wifiReader()->getWifiBSSID());
        } catch (const platform::WifiInfoError &e) {
            nameFailed(errorText(e));
        }
        try {
            keep(wifi.wifiIPv4, co_await wifiReader()->getWifiIP());
        } catch (const platform::WifiInfoError &e) {
            ipv4Failed(errorText(e));
        }
        try {
            keep(wifi.wifiIPv6, co_await wifiReader()->getWifiIPv6());
            keep(wifi.wifiSubmask, co_await wifiReader()->getWifiSubmask());
            keep(wifi.wifiBroadcast, co_await wifiReader()->getWifiBroadcast());
            keep(wifi.wifiGateway, co_await wifiReader()->getWifiGatewayIP());
        } catch (const platform::WifiInfoError &e) {
            addressesFailed(wifi, errorText(e));
        }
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
