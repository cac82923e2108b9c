#pragma once
#include <platform/audio_player.h>

#include <QObject>

class QMediaPlayer;

namespace platform {

// Qt Multimedia playback to the default audio output. Without a sound device the source still plays through
// to its end, so isPlaying() behaves the same on a headless machine.
class QtAudioPlayer : public QObject, public AudioPlayer {
    Q_OBJECT
public:
    QtAudioPlayer();
    ~QtAudioPlayer() override;

    bool isPlaying() const override { return m_playing; }
    void play(const QUrl &source) override;
    void stop() override;

private:
    // The current play's player; none before the first play and after stop().
    QMediaPlayer *m_player = nullptr;
    // Tracked here rather than read from the player: the backend reports "playing" only once it has loaded
    // the source, and a second start in between must see the first one.
    bool m_playing = false;
};

class QtAudioPlayers : public AudioPlayers {
public:
    std::unique_ptr<AudioPlayer> createPlayer() override;
};

} // namespace platform
