#pragma once
#include "capture.h"
// Fixtures of the helper and push tests: console and bus capture, and doubles of the platform services the
// helpers reach (tone players, the URL launcher, the Wi-Fi reader).

#include "core/async.h"
#include "core/bus.h"

#include <platform/audio_player.h>
#include <platform/url_launcher.h>
#include <platform/wifi_info.h>

#include <QCoroTimer>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <optional>

namespace ht {

using ConsoleCapture = testenv::ConsoleCapture;
using BusRecorder = testenv::BusRecorder;

// A tone player that only counts. It "plays" until the test ends the tone with finish().
class PlayerDouble : public platform::AudioPlayer {
public:
    bool isPlaying() const override { return playing; }
    void play(const QUrl &source) override
    {
        ++starts;
        sources << source;
        playing = true;
    }
    void stop() override
    {
        ++stops;
        playing = false;
    }
    void finish() { playing = false; }

    bool playing = false;
    int starts = 0;
    int stops = 0;
    QList<QUrl> sources;
};

class PlayerFactoryDouble : public platform::AudioPlayers {
public:
    std::unique_ptr<platform::AudioPlayer> createPlayer() override
    {
        ++made;
        return std::make_unique<PlayerDouble>();
    }
    int made = 0;
};

class LauncherDouble : public platform::UrlLauncher {
public:
    bool canLaunch(const QUrl &url) const override { return answerCanLaunch && url.isValid(); }
    bool launch(const QUrl &url) override
    {
        launched << url;
        return launchSucceeds;
    }
    bool answerCanLaunch = true;
    bool launchSucceeds = true;
    QList<QUrl> launched;
};

// A Wi-Fi reader that gives scripted answers: a value, nothing, a platform error or another error, or says
// beforehand that it cannot be asked at all. Every read waits one turn of the event loop, as a real platform
// call does.
class WifiDouble : public platform::WifiInfo {
public:
    struct Answer {
        enum Kind { Value, Nothing, PlatformError, OtherError } kind = Nothing;
        QString text;
    };
    static Answer value(const QString &t) { return {Answer::Value, t}; }
    static Answer nothing() { return {Answer::Nothing, {}}; }
    static Answer platformError(const QString &t) { return {Answer::PlatformError, t}; }
    static Answer otherError(const QString &t) { return {Answer::OtherError, t}; }

    std::map<QString, Answer> answers; // by read name: "name", "bssid", "ipv4", "ipv6", "mask", "broadcast", "gateway"
    QStringList asked;
    std::optional<QString> unavailableBecause; // what unavailable() says

    std::optional<QString> unavailable() override { return unavailableBecause; }

    QCoro::Task<std::optional<QString>> getWifiName() override { return answer(QStringLiteral("name")); }
    QCoro::Task<std::optional<QString>> getWifiBSSID() override { return answer(QStringLiteral("bssid")); }
    QCoro::Task<std::optional<QString>> getWifiIP() override { return answer(QStringLiteral("ipv4")); }
    QCoro::Task<std::optional<QString>> getWifiIPv6() override { return answer(QStringLiteral("ipv6")); }
    QCoro::Task<std::optional<QString>> getWifiSubmask() override { return answer(QStringLiteral("mask")); }
    QCoro::Task<std::optional<QString>> getWifiBroadcast() override { return answer(QStringLiteral("broadcast")); }
    QCoro::Task<std::optional<QString>> getWifiGatewayIP() override { return answer(QStringLiteral("gateway")); }

private:
    QCoro::Task<std::optional<QString>> answer(QString read)
    {
        asked << read;
        const auto it = answers.find(read);
        const Answer a = it == answers.end() ? Answer{} : it->second;
        co_await async::nextTurn();
        switch (a.kind) {
        case Answer::Value:
            co_return a.text;
        case Answer::PlatformError:
            throw platform::WifiInfoError(a.text.toStdString());
        case Answer::OtherError:
            throw std::logic_error(a.text.toStdString());
        case Answer::Nothing:
            break;
        }
        co_return std::nullopt;
    }
};

} // namespace ht
