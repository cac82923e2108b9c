/*
 * Lets callers hold an audio player before the media services are loaded. The first play() keeps
 * its source waiting and starts the loader if needed; loaded() then creates the real player and
 * plays that source. Later calls go straight to it.
 */
#include "deferred_audio_players.h"

#include "media_loader.h"
#include "media_services.h"

#include <QDebug>

std::unique_ptr<platform::AudioPlayer> DeferredAudioPlayers::createPlayer()
{
    return std::make_unique<DeferredAudioPlayer>(m_loader.data());
}

DeferredAudioPlayer::DeferredAudioPlayer(MediaLoader *loader) : m_loader(loader)
{
    if (loader)
        connect(loader, &MediaLoader::soundsLoaded, this, &DeferredAudioPlayer::loaded);
}

DeferredAudioPlayer::~DeferredAudioPlayer() = default;

// Until the real player exists, a waiting source counts as playing.
bool DeferredAudioPlayer::isPlaying() const { return m_player ? m_player->isPlaying() : !m_waiting.isEmpty(); }

void DeferredAudioPlayer::play(const QUrl &source)
{
    if (m_player) {
        m_player->play(source);
        return;
    }
    if (!m_loader || source.isEmpty())
        return;
    // Set before loaded() reads it; another play() while loading replaces it.
    m_waiting = source;
    if (m_loader->soundsReady())
        loaded();
    else
        m_loader->start();
}

void DeferredAudioPlayer::stop()
{
    // Otherwise loaded() would start a sound already stopped.
    m_waiting.clear();
    if (m_player)
        m_player->stop();
}

void DeferredAudioPlayer::loaded()
{
    if (!m_player && m_loader) {
        auto *players = static_cast<platform::AudioPlayers *>(m_loader->services()->service(platform::AudioPlayers::kKey));
        if (players)
            m_player = players->createPlayer();
        else
            qWarning("audio player: the media services are not available");
    }
    // Emptied even when no player was created, so isPlaying() turns false.
    const QUrl waiting = std::exchange(m_waiting, QUrl());
    if (m_player && !waiting.isEmpty())
        m_player->play(waiting);
}
