#pragma once
// Playback of short audio files (the program's tones). A player plays one source once, with no looping.

#include <QUrl>

#include <memory>

namespace platform {

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // From play() until the source has ended, failed or stop() was called.
    virtual bool isPlaying() const = 0;
    // Starts playing the source from its beginning and returns at once. qrc: URLs name the app's assets.
    virtual void play(const QUrl &source) = 0;
    virtual void stop() = 0;
};

// Makes players; each player is independent of the others.
class AudioPlayers {
public:
    static constexpr const char *kKey = "audio_player";
    using Interface = AudioPlayers;
    virtual ~AudioPlayers() = default;
    virtual std::unique_ptr<AudioPlayer> createPlayer() = 0;
};

} // namespace platform
