// The host registers every kind of platform service under its own key, in the fixed order, and what it
// stores under a key is the interface the app casts it to.
#include "main_window.h"
#include "plugin_registry.h"

#include <platform/connectivity.h>
#include <platform/incoming_call_display.h>
#include <platform/key_value_store.h>
#include <platform/media.h>
#include <platform/secret_store.h>
#include <platform/services.h>
#include <platform/window_control.h>

#include "gst_media_engine.h"
#include "testenv.h"

#include <QTest>

class TestHostRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKindInOrder()
    {
        MainWindow window;
        PlatformPlugins plugins(&window);
        const auto &entries = plugins.registry().entries();
        QCOMPARE(int(entries.size()), int(std::size(platform::keys::kAll)) + 2);
        QCOMPARE(int(std::size(platform::keys::kAll)), 35);
        for (size_t i = 0; i < std::size(platform::keys::kAll); ++i) {
            QCOMPARE(QString::fromStdString(entries[i].first), QString::fromLatin1(platform::keys::kAll[i]));
            QVERIFY2(entries[i].second, platform::keys::kAll[i]);
        }
        QCOMPARE(QString::fromStdString(entries[35].first), QString::fromLatin1(platform::keys::kSecureStorage));
        QCOMPARE(QString::fromStdString(entries[36].first), QString::fromLatin1(platform::IncomingCallDisplay::kKey));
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
        // Offscreen there is no network backend: the machine counts as connected.
        QVERIFY(connectivity->current() != platform::ConnectivityKind::None);
        connectivity->onChanged = [](platform::ConnectivityKind) {};
        QVERIFY(plugins.registry().get<platform::KeyValueStore>());
        QVERIFY(plugins.registry().get<platform::SecretStore>());
    }

    // The media key holds the engine behind the interface the app casts it to, and it captures through it.
    void mediaEngineAnswersThroughItsInterface()
    {
        qputenv("CORVANE_MEDIA_TEST_SOURCES", "1");
        MainWindow window;
        PlatformPlugins plugins(&window);
        auto *media = plugins.registry().get<platform::MediaEngine>();
        QVERIFY(media);
        QVERIFY(dynamic_cast<platform::GstMediaEngine *>(media));
        auto stream = testenv::await(media->getUserMedia({true, false}), 15000);
        QVERIFY(stream && *stream);
        QVERIFY((*stream)->isLocal() && (*stream)->hasAudio() && !(*stream)->hasVideo());
        (*stream)->stop();
        QVERIFY((*stream)->isStopped());

        qunsetenv("CORVANE_MEDIA_TEST_SOURCES");
    }
};

QTEST_MAIN(TestHostRegistry)
#include "tst_host_registry.moc"
