// The helpers of Globals that need no SIP account: badge texts, the two tones, opening links, the image
// probe (debounce, cool-down, refused addresses) against a loopback HTTPS server, and the Wi-Fi probe with
// its failure lines against a scripted Wi-Fi reader.
#include "central_double.h"
#include "helpers_test_util.h"
#include "platform_doubles.h"
#include "support/testenv.h"

#include "core/async.h"
#include "globals/globals.h"
#include "core/net.h"
#include "core/logger.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

using WifiAnswers = std::map<QString, ht::WifiDouble::Answer>;
// Lets the map travel through Qt's meta-type system as a data column of wifiProbe. The macro needs
// the alias, because it would read the comma inside std::map<..., ...> as the start of a second
// argument.
Q_DECLARE_METATYPE(WifiAnswers)

class TestGlobalHelpers : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_images;
    // Made anew for each test, so a service registered by one is gone for the next.
    // tonesWithoutAudioService and wifiProbeWithoutReader depend on starting without one.
    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    // Counts up over the whole run and is not reset in init, because Globals keeps its failure
    // records from one test to the next.
    int m_urlSerial = 0;

    // A fresh image address on the loopback server (the probe tables live for the process).
    QString imageUrl(const QString &kind)
    {
        // The kind becomes the first part of the path, by which the handler in initTestCase
        // chooses its answer. With the counter at 0, "ok" gives a path of /ok/1.png, and the next
        // address ends in 2.png.
        return m_images.url().toString() + QStringLiteral("/%1/%2.png").arg(kind).arg(++m_urlSerial);
    }
    int fetches(const QString &url) const
    {
        // Matches on the path alone, as the recorded requests hold it, and counts what has come in
        // since the last clearReceived.
        int n = 0;
        const QString path = QUrl(url).path();
        for (const doubles::Request &r : m_images.received())
            if (r.method == "GET" && r.path == path)
                ++n;
        return n;
    }

    // The texts in the order they were logged, without their levels; wifiProbe checks the levels
    // separately.
    QStringList logTexts() const
    {
        QStringList out;
        for (const LogsModel &entry : Logger::logs())
            out << entry.text();
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_images.start());
        // GET /ok/... answers 200 with bytes, /missing/... 404, /drop/... closes without an answer,
        // /garbage/... is not HTTP, /slow/... answers after 300 ms, /hang/... never answers.
        m_images.setHandler([](const doubles::Request &r) -> std::optional<doubles::Reply> {
            // An empty optional means that the handler has no answer of its own for the request.
            if (r.method != "GET")
                return std::nullopt;
            if (r.path.startsWith(QLatin1String("/ok/")))
                return doubles::Reply::raw(QByteArray(2048, 'x'), 200, "image/png");
            if (r.path.startsWith(QLatin1String("/slow/")))
                return doubles::Reply::raw("png", 200, "image/png").after(300ms);
            if (r.path.startsWith(QLatin1String("/missing/")))
                return doubles::Reply::raw("no such image", 404);
            if (r.path.startsWith(QLatin1String("/drop/")))
                return doubles::Reply::dropConnection();
            if (r.path.startsWith(QLatin1String("/garbage/")))
                return doubles::Reply::garbage();
            if (r.path.startsWith(QLatin1String("/hang/")))
                return doubles::Reply::never();
            // The /moved/ addresses end up here, which leaves them to the replies that
            // imageRedirectsStayOnTheOrigin scripts with on().
            return std::nullopt;
        });
    }

    void init()
    {
        m_platform = std::make_unique<doubles::PlatformDoubles>();
        // Several tests wait for the first or second request of any kind, so the count has to
        // start from zero.
        m_images.clearReceived();
        Logger::clear();
    }

    // Globals keeps its players once it has them. Without the reset, the next test would play on
    // this one's double, and playersAreMadeOnceAndReused would see no player made.
    void cleanup()
    {
        Globals::playerRingTone.reset();
        Globals::playerMessageTone.reset();
        m_platform.reset();
    }

    void badgeText_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        // Zero and negative counts give an empty text, so there is nothing to show on the badge.
        QTest::newRow("negative") << -3 << "";
        QTest::newRow("zero") << 0 << "";
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        // The limit lies between 99, which is shown as it is, and 100, from which point the text
        // is always "100+".
        QTest::newRow("100") << 100 << "100+";
        QTest::newRow("large") << 123456 << "100+";
    }
    void badgeText()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(Globals::displayBadgeIntToString(n), text);
    }

    // ---- Tones ------------------------------------------------------------------------------------------

    void toneAssetsAreBuiltIn()
    {
        // The ":/" path names the same built-in resource that the players are given as a "qrc:/"
        // address.
        QVERIFY(QFile::exists(QStringLiteral(":/assets/sounds/ringtone.wav")));
        QFile mp3(QStringLiteral(":/assets/sounds/messagetone.mp3"));
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        const QByteArray head = mp3.read(3);
        // An ID3 tag or an MPEG frame sync.
        QVERIFY(head == "ID3" || (quint8(head[0]) == 0xFF && (quint8(head[1]) & 0xE0) == 0xE0));
    }

    // The player is put into Globals directly, so no audio service is needed. Whether a tone
    // starts or stops depends on whether the player says it is playing: three requests in a row
    // give one start, and the second stop finds nothing to stop.
    void ringToneStartsOnceWhilePlaying()
    {
        auto ring = std::make_shared<ht::PlayerDouble>();
        Globals::playerRingTone = ring;
        Globals::playRingToneIfNeeded();
        Globals::playRingToneIfNeeded();
        Globals::playRingToneIfNeeded();
        QCOMPARE(ring->starts, 1);
        QCOMPARE(ring->sources.first(), QUrl(QStringLiteral("qrc:/assets/sounds/ringtone.wav")));
        // Once it has ended it plays again.
        ring->finish();
        Globals::playRingToneIfNeeded();
        QCOMPARE(ring->starts, 2);
        // Stop only stops a playing tone.
        Globals::stopRingtoneIfNeeded();
        QCOMPARE(ring->stops, 1);
        QVERIFY(!ring->playing);
        Globals::stopRingtoneIfNeeded();
        QCOMPARE(ring->stops, 1);
    }

    // Each tone has its own player and its own playing state, so a message tone can start during a
    // call's ringing and goes on after the ringing stops.
    void messageToneIsIndependentOfTheRingTone()
    {
        auto ring = std::make_shared<ht::PlayerDouble>();
        auto message = std::make_shared<ht::PlayerDouble>();
        Globals::playerRingTone = ring;
        Globals::playerMessageTone = message;
        Globals::playRingToneIfNeeded();
        Globals::playMessageToneIfNeeded();
        Globals::playMessageToneIfNeeded();
        QCOMPARE(ring->starts, 1);
        QCOMPARE(message->starts, 1);
        QCOMPARE(message->sources.first(), QUrl(QStringLiteral("qrc:/assets/sounds/messagetone.mp3")));
        // Stopping the ring tone leaves the message tone alone.
        Globals::stopRingtoneIfNeeded();
        QVERIFY(message->playing);
        QCOMPARE(message->stops, 0);
    }

    void playersAreMadeOnceAndReused()
    {
        ht::PlayerFactoryDouble factory;
        // With Globals holding no player, the tones have to ask this factory for one.
        m_platform->registry.add(static_cast<platform::AudioPlayers *>(&factory));
        Globals::stopRingtoneIfNeeded(); // no player yet: nothing is made just to stop
        QCOMPARE(factory.made, 0);
        Globals::playRingToneIfNeeded();
        auto *ring = dynamic_cast<ht::PlayerDouble *>(Globals::playerRingTone.get());
        QVERIFY(ring);
        // A playing tone would swallow the next request. Ending it first makes the second play a
        // real start on the same player.
        ring->finish();
        Globals::playRingToneIfNeeded();
        Globals::playMessageToneIfNeeded();
        QCOMPARE(factory.made, 2); // one per tone
        QCOMPARE(ring->starts, 2);
        // The same object as before: the ring tone's second start did not replace its player.
        QCOMPARE(Globals::playerRingTone.get(), ring);
    }

    // Two calls leave one line: asking for a tone reports the missing player, while stopping a
    // tone that has no player says nothing.
    void tonesWithoutAudioService()
    {
        ht::ConsoleCapture console;
        Globals::playRingToneIfNeeded();
        Globals::stopRingtoneIfNeeded();
        QVERIFY(!Globals::playerRingTone);
        QCOMPARE(console.count(QStringLiteral("No audio player on this platform")), 1);
    }

    // ---- Links ------------------------------------------------------------------------------------------

    void launchUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("opened");
        // The accepted schemes are http, https and tel. Everything else in the table is refused
        // before the launcher sees it, including files and built-in resources.
        QTest::newRow("https") << "https://pbx.example.org/home" << true;
        QTest::newRow("http") << "http://example.org" << true;
        // The scheme is compared without regard to case.
        QTest::newRow("upper-case scheme") << "HTTPS://example.org/x" << true;
        QTest::newRow("tel") << "tel:+15551234" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom scheme") << "x-open-app://run?cmd=rm" << false;
        QTest::newRow("qrc") << "qrc:/assets/sounds/ringtone.wav" << false;
        // Without a scheme the text is not completed to a web address but refused.
        QTest::newRow("no scheme") << "pbx.example.org/home" << false;
        // A permitted scheme is not enough: a web address needs a host, and a tel address needs
        // something after the colon.
        QTest::newRow("web without host") << "https:///path" << false;
        QTest::newRow("empty tel") << "tel:" << false;
        QTest::newRow("empty") << "" << false;
        // The blank in the host makes this an invalid address, although it starts with a permitted
        // scheme.
        QTest::newRow("malformed") << "http://exa mple.org/%zz" << false;
    }
    void launchUrl()
    {
        QFETCH(QString, url);
        QFETCH(bool, opened);
        ht::LauncherDouble launcher;
        m_platform->registry.add(static_cast<platform::UrlLauncher *>(&launcher));
        ht::ConsoleCapture console;
        // The task completes normally for a refused address as well. The refusal shows only in the
        // console line, which quotes the text as it was given.
        QVERIFY(testenv::await(Globals::launchURL(url)));
        QCOMPARE(launcher.launched.size(), opened ? 1 : 0);
        if (opened)
            QCOMPARE(launcher.launched.first(), QUrl(url));
        QCOMPARE(console.count(QStringLiteral("Could not launch %1").arg(url)), opened ? 0 : 1);
    }

    // The address is valid in all rows, and the failure comes from the platform side. "launches"
    // tells how far it got: 0 when the launcher is missing or declines beforehand, 1 when the
    // launch was tried and failed.
    void launchUrlFailures_data()
    {
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("canLaunch");
        QTest::addColumn<bool>("launchSucceeds");
        QTest::addColumn<int>("launches");
        QTest::newRow("no launcher") << false << true << true << 0;
        QTest::newRow("platform cannot open it") << true << false << true << 0;
        QTest::newRow("nothing took it") << true << true << false << 1;
    }
    void launchUrlFailures()
    {
        QFETCH(bool, registered);
        QFETCH(bool, canLaunch);
        QFETCH(bool, launchSucceeds);
        QFETCH(int, launches);
        ht::LauncherDouble launcher;
        launcher.answerCanLaunch = canLaunch;
        launcher.launchSucceeds = launchSucceeds;
        // Without this step the app has no launcher at all, and the two answers set above go
        // unused.
        if (registered)
            m_platform->registry.add(static_cast<platform::UrlLauncher *>(&launcher));
        ht::ConsoleCapture console;
        const QString url = QStringLiteral("https://example.org/");
        QVERIFY(testenv::await(Globals::launchURL(url)));
        QCOMPARE(launcher.launched.size(), launches);
        // The three failures end in the same single line.
        QCOMPARE(console.count(QStringLiteral("Could not launch https://example.org/")), 1);
    }

    // ---- Image probe ------------------------------------------------------------------------------------

    void imageRequestsCloseTogetherFetchOnce()
    {
        const QString url = imageUrl(QStringLiteral("ok"));
        // The outer optional is filled when the coroutine has finished, the inner one is what
        // getImgUrl gave. A finished request without a usable picture is therefore not mistaken
        // for one that is still running.
        std::optional<std::optional<QString>> first, second;
        // The address and the result pointer are parameters, so the coroutine's frame has its own
        // copies after the first suspension. The locals they report to stay alive because the test
        // waits for both.
        auto a = [](QString u, std::optional<std::optional<QString>> *out) -> QCoro::Task<void> {
            out->emplace(co_await Globals::getImgUrl(u));
        }(url, &first);
        // The second asks 100 ms later, inside the first one's 500 ms debounce: the time itself is the input.
        QTest::qWait(100);
        auto b = [](QString u, std::optional<std::optional<QString>> *out) -> QCoro::Task<void> {
            out->emplace(co_await Globals::getImgUrl(u));
        }(url, &second);
        QTRY_VERIFY_WITH_TIMEOUT(first && second, 20000);
        // The second request starts the wait anew, so the one fetch goes out about 600 ms after
        // the first request: 100 ms plus the full 500 ms.
        QCOMPARE(fetches(url), 1);
        // The superseded request completes with the outcome of the fetch that replaced it.
        QCOMPARE(*first, std::optional<QString>(url));
        QCOMPARE(*second, std::optional<QString>(url));
        QVERIFY(!Globals::lastFailedFetch.contains(url));
    }

    void imageFetchWaitsForTheDebounce()
    {
        const QString url = imageUrl(QStringLiteral("ok"));
        bool done = false;
        auto t = [](QString u, bool *flag) -> QCoro::Task<void> {
            co_await Globals::getImgUrl(u);
            *flag = true;
        }(url, &done);
        // Well short of the 500 ms, so a request seen by now would mean that the debounce was
        // skipped.
        testenv::nothingMoreWithin(200);
        QCOMPARE(fetches(url), 0); // still inside the 500 ms
        QTRY_VERIFY_WITH_TIMEOUT(done, 20000);
        QCOMPARE(fetches(url), 1);
    }

    void failedImageIsNotFetchedAgainDuringTheCooldown_data()
    {
        QTest::addColumn<QString>("kind");
        // Three ways to fail: an error status, a connection closed without an answer, and bytes
        // that are not HTTP. They are treated alike: an empty result, a failure record and one
        // console line.
        QTest::newRow("404") << "missing";
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("not HTTP") << "garbage";
    }
    void failedImageIsNotFetchedAgainDuringTheCooldown()
    {
        QFETCH(QString, kind);
        const QString url = imageUrl(kind);
        ht::ConsoleCapture console;
        std::optional<std::optional<QString>> result = testenv::await(Globals::getImgUrl(url));
        QVERIFY(result);
        QVERIFY(!result->has_value());
        QVERIFY(Globals::lastFailedFetch.contains(url));
        QCOMPARE(console.count(QStringLiteral("❌ Suppressed fetch error: %1").arg(url)), 1);
        // The number of fetches is taken as it is and only has to be at least one. What counts is
        // that it does not grow during the cooldown.
        const int before = fetches(url);
        QVERIFY(before >= 1);

        // Within ten minutes: nothing, at once, without touching the network.
        Globals::lastFailedFetch[url] = QDateTime::currentDateTimeUtc().addSecs(-9 * 60);
        // Answered before the call returns: no debounce timer, no event loop turn, whatever the machine's load.
        QCoro::Task<std::optional<QString>> skipped = Globals::getImgUrl(url);
        QVERIFY(skipped.isReady());
        QVERIFY(!Globals::debounceTimers.contains(url));
        result = testenv::await(std::move(skipped));
        QVERIFY(result && !result->has_value());
        QCOMPARE(console.count(QStringLiteral("⏸️ Skipping %1 fetch, still within cooldown.").arg(url)), 1);
        // Longer than the 500 ms debounce, so a fetch that had been scheduled by mistake would
        // have gone out by now.
        testenv::nothingMoreWithin(700);
        QCOMPARE(fetches(url), before);
    }

    // Eleven minutes is past the ten-minute cooldown, so the address is fetched again. The success
    // then removes the failure record; otherwise a working picture would still be listed as
    // failed.
    void cooldownEndsAndSuccessClearsTheFailure()
    {
        const QString url = imageUrl(QStringLiteral("ok"));
        // As if this address had failed eleven minutes ago.
        Globals::lastFailedFetch[url] = QDateTime::currentDateTimeUtc().addSecs(-11 * 60);
        const auto result = testenv::await(Globals::getImgUrl(url));
        QVERIFY(result);
        QCOMPARE(*result, std::optional<QString>(url));
        QCOMPARE(fetches(url), 1);
        QVERIFY(!Globals::lastFailedFetch.contains(url));
        // The address's debounce timer goes once its probe has started: a list paging through thousands
        // of pictures keeps none of them.
        QTRY_VERIFY(!Globals::debounceTimers.contains(url));
    }

    // A fetch we abort (at quit) says nothing about the address: no cooldown, the next request fetches.
    void abortedImageFetchStartsNoCooldown()
    {
        const QString url = imageUrl(QStringLiteral("hang"));
        ht::ConsoleCapture console;
        QCoro::Task<std::optional<QString>> first = Globals::getImgUrl(url);
        // The server never answers this address, so once the request has arrived the fetch is
        // under way and stays so until it is aborted.
        QVERIFY(m_images.waitForRequests(QString(), 1));
        QVERIFY(net::abortAll() >= 1);
        const auto result = testenv::await(std::move(first));
        QVERIFY(result && !result->has_value());
        QVERIFY(!Globals::lastFailedFetch.contains(url));
        QCOMPARE(console.count(QStringLiteral("❌ Suppressed fetch error: %1").arg(url)), 0);
        // The second round begins only when the first probe has left the list of running tasks, so
        // the two cannot mix.
        QTRY_VERIFY(!async::running().contains(QStringLiteral("global_helpers: Globals::getImgUrl")));

        QCoro::Task<std::optional<QString>> second = Globals::getImgUrl(url);
        // A cooldown would have answered at once, as in
        // failedImageIsNotFetchedAgainDuringTheCooldown. A task that is not ready is waiting for
        // its debounce and will fetch.
        QVERIFY(!second.isReady());
        QVERIFY(m_images.waitForRequests(QString(), 2));
        // This address hangs as well, so the second fetch has to be aborted before its task can be
        // awaited.
        net::abortAll();
        QVERIFY(testenv::await(std::move(second)));
    }

    void requestDuringAFetchStartsAnotherRound()
    {
        // The server takes 300 ms: a request arriving while the first fetch runs gets its own fetch.
        const QString url = imageUrl(QStringLiteral("slow"));
        std::optional<std::optional<QString>> first, second;
        auto a = [](QString u, std::optional<std::optional<QString>> *out) -> QCoro::Task<void> {
            out->emplace(co_await Globals::getImgUrl(u));
        }(url, &first);
        // The first request has left its debounce behind once the server sees it. It can no longer
        // be superseded, unlike in imageRequestsCloseTogetherFetchOnce, where both requests share
        // one fetch.
        QVERIFY(m_images.waitForRequests(QString(), 1));
        auto b = [](QString u, std::optional<std::optional<QString>> *out) -> QCoro::Task<void> {
            out->emplace(co_await Globals::getImgUrl(u));
        }(url, &second);
        QTRY_VERIFY_WITH_TIMEOUT(first && second, 20000);
        QCOMPARE(*first, std::optional<QString>(url));
        QCOMPARE(*second, std::optional<QString>(url));
        // The second request waits out its own 500 ms, which is longer than the 300 ms the first
        // answer takes, and then fetches for itself.
        QCOMPARE(fetches(url), 2);
    }

    // A picture may move within its own https origin (scheme, host and port); a redirect to another server
    // (another port is one) or down to plain http is not followed: the probe gives nothing, starts the
    // cooldown, and the other server hears nothing.
    void imageRedirectsStayOnTheOrigin_data()
    {
        // "same" stays on m_images, "other" leads to a second server, and "http" to that second
        // server with the scheme lowered.
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("followed");
        QTest::newRow("302 within the origin") << "same" << 302 << true;
        QTest::newRow("307 within the origin") << "same" << 307 << true;
        QTest::newRow("302 to another port") << "other" << 302 << false;
        QTest::newRow("301 to another port") << "other" << 301 << false;
        QTest::newRow("302 to plain http") << "http" << 302 << false;
    }
    void imageRedirectsStayOnTheOrigin()
    {
        QFETCH(QString, to);
        QFETCH(int, status);
        QFETCH(bool, followed);
        doubles::CentralDouble other;
        // The second server is started without pointing the app at it.
        QVERIFY(other.start({.pointAppHere = false}));
        // It would serve a good picture, so a redirect followed by mistake would turn into a
        // success and fail the checks.
        other.setFallback(doubles::Reply::raw("png", 200, "image/png"));
        const QString url = imageUrl(QStringLiteral("moved"));
        QUrl target = to == QLatin1String("same") ? QUrl(imageUrl(QStringLiteral("ok")))
                                                  : other.url().resolved(QUrl(QStringLiteral("/ok/elsewhere.png")));
        // Only the scheme changes. The host and the port remain those of the second server, so a
        // plain http attempt would still arrive there.
        if (to == QLatin1String("http"))
            target.setScheme(QStringLiteral("http"));
        // Scripted for this one path, which the handler leaves unanswered.
        m_images.on(QString(), doubles::Reply::redirect(status, target), QUrl(url).path());

        const auto result = testenv::await(Globals::getImgUrl(url));
        QVERIFY(result);
        QCOMPARE(result->has_value(), followed);
        QCOMPARE(Globals::lastFailedFetch.contains(url), !followed);
        QCOMPARE(fetches(url), 1);
        if (followed)
            QCOMPARE(fetches(target.toString()), 1);
        // Accepted connections and failed handshakes are both checked, because a plain http
        // connection to a TLS port would not get through the handshake but would still be contact
        // with the other server.
        QCOMPARE(other.connectionsAccepted(), 0);
        QCOMPARE(other.failedHandshakes(), 0);
    }

    void nonWebImageAddressesAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        // The addresses name local files, built-in resources, inline data, another protocol or
        // nothing complete. The probe takes web addresses only.
        QTest::newRow("file") << "file:///etc/passwd";
        QTest::newRow("qrc") << "qrc:/assets/images/no-image.png";
        QTest::newRow("resource path") << ":/assets/images/no-image.png";
        QTest::newRow("data") << "data:image/png;base64,AAAA";
        QTest::newRow("ftp") << "ftp://127.0.0.1/a.png";
        QTest::newRow("relative") << "images/a.png";
        QTest::newRow("empty") << "";
    }
    void nonWebImageAddressesAreRefused()
    {
        QFETCH(QString, url);
        // The total is read before the call, so the comparison covers requests to any path.
        const int requests = m_images.count();
        const auto result = testenv::await(Globals::getImgUrl(url));
        QVERIFY(result);
        QVERIFY(!result->has_value());
        // Refused outright: no timer, no failure record, nothing sent.
        QVERIFY(!Globals::debounceTimers.contains(url));
        QVERIFY(!Globals::lastFailedFetch.contains(url));
        QCOMPARE(m_images.count(), requests);
    }

    // ---- Wi-Fi probe ------------------------------------------------------------------------------------

    void wifiProbe_data()
    {
        using W = ht::WifiDouble;
        // A row gives the reader's answers, the reads expected in order, the failure lines and the
        // final summary. The reads form three groups that fail separately: name and BSSID, then
        // IPv4, then IPv6, mask, broadcast and gateway.
        QTest::addColumn<WifiAnswers>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("failures");
        QTest::addColumn<QString>("summary");
        QTest::addColumn<QString>("unavailable"); // what the reader says before any read; empty: nothing

        const std::map<QString, W::Answer> all{
            {"name", W::value("Office")},        {"bssid", W::value("aa:bb:cc:dd:ee:ff")},
            {"ipv4", W::value("192.168.1.20")},   {"ipv6", W::value("fe80::1")},
            {"mask", W::value("255.255.255.0")},  {"broadcast", W::value("192.168.1.255")},
            {"gateway", W::value("192.168.1.1")},
        };
        // The order in which the facts are read. The summary lists them differently, with the mask
        // last.
        const QStringList everything{"name", "bssid", "ipv4", "ipv6", "mask", "broadcast", "gateway"};
        QTest::newRow("every fact")
            << all << everything << QStringList()
            << "Wifi SSID: Office\nWifi BSSID: aa:bb:cc:dd:ee:ff\nWifi IPv4: 192.168.1.20\nWifi IPv6: fe80::1\n"
               "Wifi Broadcast: 192.168.1.255\nWifi Gateway: 192.168.1.1\nWifi Submask: 255.255.255.0\n" << QString();

        // A read that gives nothing is no failure: no line is logged and the old value stays.
        QTest::newRow("nothing given keeps the earlier values")
            << WifiAnswers{} << everything << QStringList()
            << "Wifi SSID: old-ssid\nWifi BSSID: old-bssid\nWifi IPv4: old-ipv4\nWifi IPv6: old-ipv6\n"
               "Wifi Broadcast: old-broadcast\nWifi Gateway: old-gateway\nWifi Submask: old-mask\n" << QString();

        auto nameFails = all;
        // The failure ends only its own group. The BSSID is not asked for and both old values
        // stay, while the IPv4 and IPv6 groups go on as usual.
        nameFails["name"] = W::platformError("no system bus");
        QTest::newRow("name fails: BSSID skipped")
            << nameFails << QStringList{"name", "ipv4", "ipv6", "mask", "broadcast", "gateway"}
            << QStringList{"Failed to get Wifi Name  error: no system bus"}
            << "Wifi SSID: old-ssid\nWifi BSSID: old-bssid\nWifi IPv4: 192.168.1.20\nWifi IPv6: fe80::1\n"
               "Wifi Broadcast: 192.168.1.255\nWifi Gateway: 192.168.1.1\nWifi Submask: 255.255.255.0\n" << QString();

        // The name had been stored before the BSSID failed, so it is new while the BSSID stays
        // old. The line speaks of the Wifi Name because the group has one message.
        auto bssidFails = all;
        bssidFails["bssid"] = W::platformError("denied");
        QTest::newRow("BSSID fails after the name")
            << bssidFails << everything << QStringList{"Failed to get Wifi Name  error: denied"}
            << "Wifi SSID: Office\nWifi BSSID: old-bssid\nWifi IPv4: 192.168.1.20\nWifi IPv6: fe80::1\n"
               "Wifi Broadcast: 192.168.1.255\nWifi Gateway: 192.168.1.1\nWifi Submask: 255.255.255.0\n" << QString();

        // IPv4 is a group of its own, so nothing else is skipped.
        auto ipv4Fails = all;
        ipv4Fails["ipv4"] = W::platformError("gone");
        QTest::newRow("IPv4 fails alone")
            << ipv4Fails << everything << QStringList{"Failed to get Wifi IPv4 error: gone"}
            << "Wifi SSID: Office\nWifi BSSID: aa:bb:cc:dd:ee:ff\nWifi IPv4: old-ipv4\nWifi IPv6: fe80::1\n"
               "Wifi Broadcast: 192.168.1.255\nWifi Gateway: 192.168.1.1\nWifi Submask: 255.255.255.0\n" << QString();

        // The first read of the last group fails, so mask, broadcast and gateway are not asked
        // for. Broadcast and gateway keep their old values, but the mask field is overwritten with
        // the failure text.
        auto ipv6Fails = all;
        ipv6Fails["ipv6"] = W::platformError("no IPv6");
        QTest::newRow("IPv6 fails: the rest of its group skipped, the mask names the failure")
            << ipv6Fails << QStringList{"name", "bssid", "ipv4", "ipv6"}
            << QStringList{"Failed to get Wifi submask address  error: no IPv6"}
            << "Wifi SSID: Office\nWifi BSSID: aa:bb:cc:dd:ee:ff\nWifi IPv4: 192.168.1.20\nWifi IPv6: old-ipv6\n"
               "Wifi Broadcast: old-broadcast\nWifi Gateway: old-gateway\nWifi Submask: Failed to get Wifi submask address\n" << QString();

        // The failure comes at the last read. The new IPv6 and broadcast values stay, the gateway
        // remains old, and the mask is replaced by the failure text although it had been read.
        auto gatewayFails = all;
        gatewayFails["gateway"] = W::platformError("x");
        QTest::newRow("gateway fails after the mask was read")
            << gatewayFails << everything << QStringList{"Failed to get Wifi submask address  error: x"}
            << "Wifi SSID: Office\nWifi BSSID: aa:bb:cc:dd:ee:ff\nWifi IPv4: 192.168.1.20\nWifi IPv6: fe80::1\n"
               "Wifi Broadcast: 192.168.1.255\nWifi Gateway: old-gateway\nWifi Submask: Failed to get Wifi submask address\n" << QString();

        // Each group stops at its first read, so three of the seven facts are asked for: name,
        // ipv4 and ipv6.
        std::map<QString, W::Answer> allFail;
        for (const QString &k : everything)
            allFail[k] = W::platformError("NetworkManager not reachable");
        QTest::newRow("every group fails")
            << allFail << QStringList{"name", "ipv4", "ipv6"}
            << QStringList{"Failed to get Wifi Name  error: NetworkManager not reachable",
                           "Failed to get Wifi IPv4 error: NetworkManager not reachable",
                           "Failed to get Wifi submask address  error: NetworkManager not reachable"}
            << "Wifi SSID: old-ssid\nWifi BSSID: old-bssid\nWifi IPv4: old-ipv4\nWifi IPv6: old-ipv6\n"
               "Wifi Broadcast: old-broadcast\nWifi Gateway: old-gateway\nWifi Submask: Failed to get Wifi submask address\n" << QString();

        // The reader has all the answers but reports itself unavailable. It is asked for nothing,
        // and its reason stands in the line of each group.
        QTest::newRow("the reader cannot be asked: no read, every group fails with its reason")
            << all << QStringList()
            << QStringList{"Failed to get Wifi Name  error: no connection to the system bus: none",
                           "Failed to get Wifi IPv4 error: no connection to the system bus: none",
                           "Failed to get Wifi submask address  error: no connection to the system bus: none"}
            << "Wifi SSID: old-ssid\nWifi BSSID: old-bssid\nWifi IPv4: old-ipv4\nWifi IPv6: old-ipv6\n"
               "Wifi Broadcast: old-broadcast\nWifi Gateway: old-gateway\nWifi Submask: Failed to get Wifi submask address\n"
            << "no connection to the system bus: none";
    }
    void wifiProbe()
    {
        QFETCH(WifiAnswers, answers);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, failures);
        QFETCH(QString, summary);
        QFETCH(QString, unavailable);
        ht::WifiDouble wifi;
        wifi.answers = answers;
        // Set only when the row has a reason, so the other rows leave the reader in its usual
        // state.
        if (!unavailable.isEmpty())
            wifi.unavailableBecause = unavailable;
        m_platform->registry.add(static_cast<platform::WifiInfo *>(&wifi));
        // The values are given by position, and the gateway comes before the broadcast and the
        // mask. The "old-" texts show in the summary which facts the probe left alone.
        Globals::wifi_info = WifiModel{QStringLiteral("old-ssid"), QStringLiteral("old-bssid"), QStringLiteral("old-ipv4"),
                                       QStringLiteral("old-ipv6"), QStringLiteral("old-gateway"),
                                       QStringLiteral("old-broadcast"), QStringLiteral("old-mask")};

        QVERIFY(testenv::await(Globals::getNetworkInfoFuture()));
        QCOMPARE(wifi.asked, asked);
        QCOMPARE(Globals::wifi_info.summary(), summary);
        // The failures come first, then the heading and the summary. A row with one failure
        // therefore has three entries: one of level 2 followed by two of level 1.
        QStringList expectedLog = failures;
        expectedLog << QStringLiteral("Network info:") << summary;
        QCOMPARE(logTexts(), expectedLog);
        // Failures are errors (red in the viewer); the facts are plain entries.
        for (int i = 0; i < Logger::logs().size(); ++i)
            QCOMPARE(Logger::logs().at(i).level, i < failures.size() ? 2 : 1);
    }

    // Only platform errors are turned into failure lines. Another exception leaves the probe at
    // once: the reads stop at ipv4, the last group is not tried, and the summary is not logged.
    void wifiProbeOtherErrorEndsIt()
    {
        ht::WifiDouble wifi;
        // The name and the BSSID have no answers set, which is no failure, so the probe does reach
        // IPv4.
        wifi.answers["ipv4"] = ht::WifiDouble::otherError("bug in the reader");
        m_platform->registry.add(static_cast<platform::WifiInfo *>(&wifi));
        bool threw = false;
        try {
            testenv::await(Globals::getNetworkInfoFuture());
        } catch (const std::logic_error &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(wifi.asked, (QStringList{"name", "bssid", "ipv4"}));
        QVERIFY(!logTexts().contains(QStringLiteral("Network info:")));
    }

    void wifiProbeWithoutReader()
    {
        Globals::wifi_info = WifiModel();
        QVERIFY(testenv::await(Globals::getNetworkInfoFuture()));
        // Three failure lines, the heading and the summary. A missing reader is treated like one
        // that fails in each group, and the task still completes.
        QCOMPARE(logTexts().size(), 5);
        QVERIFY(logTexts().at(0).startsWith(QLatin1String("Failed to get Wifi Name  error: ")));
        QCOMPARE(Globals::wifi_info.wifiSubmask, QStringLiteral("Failed to get Wifi submask address"));
    }

    void getNetworkInfoOnlySchedules()
    {
        ht::WifiDouble wifi;
        wifi.answers["name"] = ht::WifiDouble::value("Later");
        // The gateway is the last of the seven reads, so all of them happen before the error. It
        // is not a platform error and nobody awaits the task, so it has to end up as a console
        // line.
        wifi.answers["gateway"] = ht::WifiDouble::otherError("unobserved");
        m_platform->registry.add(static_cast<platform::WifiInfo *>(&wifi));
        ht::ConsoleCapture console;
        Globals::getNetworkInfo();
        QVERIFY(wifi.asked.isEmpty()); // nothing runs before the next turn of the event loop
        QTRY_COMPARE(wifi.asked.size(), 7);
        QTRY_COMPARE(console.count(QStringLiteral("getNetworkInfo: unobserved")), 1);
        // The name was stored before the later read failed, and it is not taken back.
        QCOMPARE(Globals::wifi_info.wifiName, QStringLiteral("Later"));
    }
};

// The application object this creates runs the event loop on which the debounce timers, the
// network replies and the coroutines depend.
QTEST_MAIN(TestGlobalHelpers)
#include "tst_global_helpers.moc"
