// The desktop's tone player (Qt Multimedia) with the app's own tone assets: each plays once to its end,
// counts as playing from the start until then, stops at once when asked, and a source that cannot be
// played does not stay "playing" (which would silence the ring tone for good).
#include "support/testenv.h"

#include <audio_player_qt.h>

#include <QFile>
#include <QTest>

class TestAudioPlayerQt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void playsOnceToTheEnd_data()
    {
        QTest::addColumn<QString>("asset");
        QTest::newRow("ring tone (wav)") << "qrc:/assets/sounds/ringtone.wav";
        QTest::newRow("message tone (mp3)") << "qrc:/assets/sounds/messagetone.mp3";
    }
    void playsOnceToTheEnd()
    {
        QFETCH(QString, asset);
        QVERIFY(QFile::exists(QUrl(asset).path().prepend(QLatin1Char(':'))));
        platform::QtAudioPlayers players;
        std::unique_ptr<platform::AudioPlayer> player = players.createPlayer();
        QVERIFY(!player->isPlaying());
        player->play(QUrl(asset));
        QVERIFY(player->isPlaying()); // at once, before the back-end has loaded anything
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 30000);
        // And again from the start.
        player->play(QUrl(asset));
        QVERIFY(player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!player->isPlaying(), 30000);
    }

    void stopEndsItAtOnce()
    {
        platform::QtAudioPlayer player;
        player.play(QUrl(QStringLiteral("qrc:/assets/sounds/ringtone.wav")));
        QTest::qWait(100);
        player.stop();
        QVERIFY(!player.isPlaying());
        // It does not come back by itself.
        QTest::qWait(300);
        QVERIFY(!player.isPlaying());
    }

    void unplayableSourceDoesNotStayPlaying()
    {
        platform::QtAudioPlayer player;
        player.play(QUrl(QStringLiteral("qrc:/assets/sounds/no-such-tone.mp3")));
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 30000);
    }
};

QTEST_MAIN(TestAudioPlayerQt)
#include "tst_audio_player_qt.moc"
