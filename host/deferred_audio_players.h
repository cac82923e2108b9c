#pragma once
#include <platform/audio_player.h>

#include <QObject>
#include <QPointer>
#include <QUrl>

class MediaLoader;

// Players that cost nothing until they first play: the program makes its tone players while it starts, and
// Qt Multimedia (with GStreamer under it) comes in only with the first sound. A sound asked for before the
// media services have loaded starts once they have, unless it was stopped meanwhile; it counts as playing
// from the moment it was asked for.
class DeferredAudioPlayers : public platform::AudioPlayers {
public:
    explicit DeferredAudioPlayers(MediaLoader *loader) : m_loader(loader) {}
    std::unique_ptr<platform::AudioPlayer> createPlayer() override;

private:
    QPointer<MediaLoader> m_loader;
};

class DeferredAudioPlayer : public QObject, public platform::AudioPlayer {
    Q_OBJECT
public:
    explicit DeferredAudioPlayer(MediaLoader *loader);
    ~DeferredAudioPlayer() override;

    bool isPlaying() const override;
    void play(const QUrl &source) override;
    void stop() override;

private:
    void loaded();

    QPointer<MediaLoader> m_loader;
    std::unique_ptr<platform::AudioPlayer> m_player;
    // The source asked for before the real player existed; empty when none is waiting.
    QUrl m_waiting;
};
