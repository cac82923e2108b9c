// The host registers every kind of platform service under its own key, in the fixed order; what it stores
// under a key is the interface of that key, and a key that holds only a placeholder answers no lookup.
#include "deferred_media_engine.h"
#include "main_window.h"
#include "plugin_registry.h"

#include "support/testenv.h"

#include <platform/connectivity.h>
#include <platform/incoming_call_display.h>
#include <platform/key_value_store.h>
#include <platform/audio_player.h>
#include <platform/map_view.h>
#include <platform/media.h>
#include <platform/secret_store.h>
#include <platform/services.h>
#include <platform/speech_recognition.h>
#include <platform/standard_paths.h>
#include <platform/url_launcher.h>
#include <platform/window_control.h>

#include "gst_media_engine.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QNetworkInformation>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>

namespace {

// Interfaces of services the host does not implement: one under a key it lists, one under no key at all.
struct DeviceInfo {
    static constexpr const char *kKey = "device_info";
    using Interface = DeviceInfo;
    virtual ~DeviceInfo() = default;
    virtual QString model() const = 0;
};

struct Absent {
    static constexpr const char *kKey = "no_such_service";
    using Interface = Absent;
};

// The libraries mapped into this process, as the kernel lists them.
QString mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLatin1(maps.readAll()) : QString();
}

} // namespace

class TestHostRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First, while nothing in this process has touched the media libraries: the warm start leaves them alone
    // until the window has painted, then warms them in a child process (which writes GStreamer's registry),
    // and this process loads GStreamer's plugins for a call and Qt Multimedia's backend only once a call is
    // coming.
    void mediaLibrariesLoadOnlyWithTheFirstCall()
    {
        QTemporaryDir scratch;
        const QString registry = scratch.filePath(QStringLiteral("gst-registry.bin"));
        qputenv("GST_REGISTRY", registry.toLocal8Bit());
        MainWindow window;
        PlatformPlugins plugins(&window);
        plugins.warmUpMediaAfterFirstPaint(&window);
        const QStringList heavy = {QStringLiteral("gstreamer-1.0/libgstwebrtc.so"), QStringLiteral("gstreamer-1.0/libgstnice.so"),
                                   QStringLiteral("multimedia/libgstreamermediaplugin.so")};
        testenv::nothingMoreWithin(200); // nothing is to happen before the window paints
        QVERIFY(!plugins.mediaWarm());
        QVERIFY(!QFile::exists(registry));
        for (const QString &library : heavy)
            QVERIFY2(!mappedLibraries().contains(library), qPrintable(library));

        window.resize(400, 300);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(plugins.mediaWarm(), 60000);
        QVERIFY(QFileInfo(registry).size() > 0);
        QVERIFY(!plugins.mediaLoaded());
        for (const QString &library : heavy)
            QVERIFY2(!mappedLibraries().contains(library), qPrintable(library));

        auto *media = plugins.registry().get<platform::MediaEngine>();
        QVERIFY(media);
        media->prepareForCall();
        QTRY_VERIFY_WITH_TIMEOUT(plugins.mediaLoaded(), 60000);
        const QString mapped = mappedLibraries();
        for (const QString &library : heavy)
            QVERIFY2(mapped.contains(library), qPrintable(library));
        qunsetenv("GST_REGISTRY");
    }

    // A tone asked for before the media services have loaded counts as playing at once, starts them, and plays
    // once they are there; one stopped meanwhile never starts.
    void toneAskedForBeforeTheServicesLoad_data()
    {
        QTest::addColumn<bool>("stopBeforeLoad");
        QTest::newRow("played") << false;
        QTest::newRow("stopped before the services loaded") << true;
    }

    void toneAskedForBeforeTheServicesLoad()
    {
        QFETCH(bool, stopBeforeLoad);
        QTemporaryDir scratch;
        // 2 s of silence, 8 kHz mono 16-bit: still playing once the call's part has loaded after it.
        const QString tone = scratch.filePath(QStringLiteral("tone.wav"));
        {
            QFile file(tone);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const quint32 bytes = 8000 * 2 * 2;
            QByteArray wav("RIFF");
            const auto le32 = [&](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
            const auto le16 = [&](quint16 v) { wav.append(char(v & 0xff)).append(char(v >> 8)); };
            le32(36 + bytes);
            wav.append("WAVEfmt ");
            le32(16), le16(1), le16(1), le32(8000), le32(16000), le16(2), le16(16);
            wav.append("data");
            le32(bytes);
            wav.append(QByteArray(int(bytes), '\0'));
            file.write(wav);
        }
        MainWindow window;
        PlatformPlugins plugins(&window);
        auto *players = plugins.registry().get<platform::AudioPlayers>();
        QVERIFY(players);
        std::unique_ptr<platform::AudioPlayer> player = players->createPlayer();
        QVERIFY(!plugins.mediaLoaded());
        player->play(QUrl::fromLocalFile(tone));
        QVERIFY(player->isPlaying());
        if (stopBeforeLoad) {
            player->stop();
            QVERIFY(!player->isPlaying());
        }
        QTRY_VERIFY_WITH_TIMEOUT(plugins.mediaLoaded(), 60000);
        if (stopBeforeLoad) {
            testenv::nothingMoreWithin(300);
            QVERIFY(!player->isPlaying());
        } else {
            QVERIFY(player->isPlaying());
            // The real player plays the tone to its end (through to the end without a sound device, too).
            QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 15000);
        }
    }

    void everyKindInOrder()
    {
        MainWindow window;
        PlatformPlugins plugins(&window);
        const auto &entries = plugins.registry().entries();
        QCOMPARE(int(entries.size()), int(std::size(platform::keys::kAll)) + 3);
        QCOMPARE(int(std::size(platform::keys::kAll)), 35);
        int real = 0;
        for (size_t i = 0; i < std::size(platform::keys::kAll); ++i) {
            const auto &entry = entries[i];
            QCOMPARE(QString::fromStdString(entry.key), QString::fromLatin1(platform::keys::kAll[i]));
            // A real service holds the interface of its own key; a placeholder holds nothing at all.
            QVERIFY2(entry.isPlaceholder() ? !entry.service : entry.service && entry.holds == entry.key,
                     platform::keys::kAll[i]);
            real += entry.isPlaceholder() ? 0 : 1;
        }
        QCOMPARE(real, 14);
        QCOMPARE(QString::fromStdString(entries[35].key), QString::fromLatin1(platform::keys::kSecureStorage));
        QCOMPARE(QString::fromStdString(entries[36].key), QString::fromLatin1(platform::IncomingCallDisplay::kKey));
        QCOMPARE(QString::fromStdString(entries[37].key), QString::fromLatin1(platform::keys::kMapView));
        QVERIFY(!entries[35].isPlaceholder() && !entries[36].isPlaceholder() && !entries[37].isPlaceholder());
    }

    void servicesAnswerThroughTheirInterface()
    {
        MainWindow window;
        PlatformPlugins plugins(&window);
        auto *windowControl = plugins.registry().get<platform::WindowControl>();
        QVERIFY(windowControl);
        QCOMPARE(windowControl->window(), &window);
        windowControl->setPreventClose(true);
        QVERIFY(window.preventClose);
        auto *connectivity = plugins.registry().get<platform::Connectivity>();
        QVERIFY(connectivity);
        // The network backend (a plugin and the system bus) is not loaded while the services are made, which
        // is before the window's first paint; the first read loads it.
        QVERIFY2(!mappedLibraries().contains(QLatin1String("/networkinformation/")), "no network backend before the first read");
        const platform::ConnectivityKind kind = connectivity->current();
        // As the machine reports it: disconnected only when its network backend says so (a machine with no
        // network but loopback); without a backend the machine counts as connected.
        const QNetworkInformation *info = QNetworkInformation::instance();
        const bool offline = info && info->reachability() == QNetworkInformation::Reachability::Disconnected;
        QCOMPARE(kind == platform::ConnectivityKind::None, offline);
        connectivity->onChanged = [](platform::ConnectivityKind) {};
        QVERIFY(plugins.registry().get<platform::KeyValueStore>());
        QVERIFY(plugins.registry().get<platform::SecretStore>());
        QVERIFY(plugins.registry().get<platform::MapViews>());
        QVERIFY(plugins.registry().get<platform::SpeechRecognition>());
        auto *paths = plugins.registry().get<platform::StandardPaths>();
        QVERIFY(paths);
        QVERIFY(QDir(paths->documentsDirectory()).exists());
    }

    // A key the host lists but implements nothing for gives nothing to an interface asked for under it, and
    // says so once; an absent key gives nothing silently. Neither counts as a required service.
    void placeholderKeysAnswerNoInterface()
    {
        MainWindow window;
        PlatformPlugins plugins(&window);
        const platform::ServiceRegistry &registry = plugins.registry();
        const auto placeholder = std::find_if(registry.entries().begin(), registry.entries().end(),
                                              [](const auto &entry) { return entry.key == "device_info"; });
        QVERIFY(placeholder != registry.entries().end() && placeholder->isPlaceholder());
        QVERIFY(!registry.provides("device_info"));
        QVERIFY(registry.provides(platform::MediaEngine::kKey));

        // An interface that names a placeholder key (a service a later screen may call), asked twice.
        const QRegularExpression line(QStringLiteral("\"device_info\" holds a placeholder"));
        QTest::ignoreMessage(QtWarningMsg, line);
        QTest::failOnWarning(line);
        QCOMPARE(registry.get<DeviceInfo>(), nullptr);
        QCOMPARE(registry.get<DeviceInfo>(), nullptr);

        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QCOMPARE(registry.get<Absent>(), nullptr);
        QVERIFY(!registry.provides(Absent::kKey));
    }

    // A lazy entry counts as provided from the start, is made at its first lookup only, once, and then answers
    // as any other entry.
    void lazyServicesAreMadeAtTheFirstLookup()
    {
        struct Launcher : platform::UrlLauncher {
            bool canLaunch(const QUrl &) const override { return true; }
            bool launch(const QUrl &) override { return true; }
        };
        Launcher launcher;
        int made = 0;
        platform::ServiceRegistry registry;
        registry.addLazy<platform::UrlLauncher>([&]() -> platform::UrlLauncher * {
            ++made;
            return &launcher;
        });
        QVERIFY(registry.provides(platform::UrlLauncher::kKey));
        QCOMPARE(made, 0);
        QCOMPARE(registry.get<platform::UrlLauncher>(), static_cast<platform::UrlLauncher *>(&launcher));
        QCOMPARE(registry.get<platform::UrlLauncher>(), static_cast<platform::UrlLauncher *>(&launcher));
        QCOMPARE(made, 1);
        QVERIFY(registry.entries().front().isLazy() && !registry.entries().front().isPlaceholder());
    }

    // A service stored as its interface comes back as that interface even when the implementation puts another
    // base first (a cast through void would land on the wrong base).
    void servicesAreStoredAsTheirInterface()
    {
        struct Other {
            virtual ~Other() = default;
            int padding = 7;
        };
        struct Launcher : Other, platform::UrlLauncher {
            bool canLaunch(const QUrl &) const override { return true; }
            bool launch(const QUrl &) override { return true; }
        };
        Launcher launcher;
        platform::ServiceRegistry registry;
        registry.add(&launcher);
        QCOMPARE(registry.get<platform::UrlLauncher>(), static_cast<platform::UrlLauncher *>(&launcher));
    }

    // The media key holds the engine behind the interface the app uses, and it captures through the GStreamer
    // engine, loaded by the first capture.
    void mediaEngineAnswersThroughItsInterface()
    {
        qputenv("CORVANE_MEDIA_TEST_SOURCES", "1");
        MainWindow window;
        PlatformPlugins plugins(&window);
        auto *media = plugins.registry().get<platform::MediaEngine>();
        QVERIFY(media);
        // Until a call needs it, the key holds the engine that loads the media services.
        auto *deferred = dynamic_cast<DeferredMediaEngine *>(media);
        QVERIFY(deferred);
        QVERIFY(!deferred->loaded());
        auto stream = testenv::await(media->getUserMedia({true, false}), 15000);
        QVERIFY(plugins.mediaLoaded());
        QVERIFY(dynamic_cast<platform::GstMediaEngine *>(deferred->loaded()));
        QVERIFY(stream && *stream);
        QVERIFY((*stream)->isLocal() && (*stream)->hasAudio() && !(*stream)->hasVideo());
        (*stream)->stop();
        QVERIFY((*stream)->isStopped());

        qunsetenv("CORVANE_MEDIA_TEST_SOURCES");
    }
};

QTEST_MAIN(TestHostRegistry)
#include "tst_host_registry.moc"
