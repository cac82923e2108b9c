// The desktop's tone player (Qt Multimedia) with the app's own tone assets: each plays once to its end,
// counts as playing from the start until then, stops at once when asked, and a source that cannot be
// played does not stay "playing" (which would silence the ring tone for good).
#include "support/testenv.h"

#include <audio_player_qt.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A silent mono 16-bit WAV of the given length, written as a spoken answer is: beside the target, then
// renamed over it.
bool writeSilence(const QString &path, int milliseconds)
{
    const quint32 rate = 16000;
    const quint32 dataSize = rate * 2 * quint32(milliseconds) / 1000;
    QByteArray wav;
    auto u32 = [&wav](quint32 v) { for (int i = 0; i < 4; ++i) wav.append(char((v >> (8 * i)) & 0xff)); };
    auto u16 = [&wav](quint16 v) { wav.append(char(v & 0xff)).append(char(v >> 8)); };
    wav.append("RIFF");
    u32(36 + dataSize);
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(dataSize);
    wav.append(QByteArray(int(dataSize), '\0'));
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(wav) == wav.size() && file.commit();
}

} // namespace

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
        // Stopped while it sounds: the back-end tells nobody when it has begun, so it is given a moment.
        QTest::qWait(100);
        player.stop();
        QVERIFY(!player.isPlaying());
        // It does not come back by itself.
        testenv::nothingMoreWithin(300);
        QVERIFY(!player.isPlaying());
    }

    // The same file name played again after the file was replaced plays the new content, not the old.
    void replacedFilePlaysItsNewContent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("answer.wav"));
        QVERIFY(writeSilence(path, 200));
        platform::QtAudioPlayer player;
        player.play(QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 30000);
        QVERIFY(writeSilence(path, 3000));
        QElapsedTimer clock;
        clock.start();
        player.play(QUrl::fromLocalFile(path));
        QTRY_VERIFY_WITH_TIMEOUT(!player.isPlaying(), 30000);
        QVERIFY2(clock.elapsed() >= 2500, qPrintable(QStringLiteral("ended after %1 ms").arg(clock.elapsed())));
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
