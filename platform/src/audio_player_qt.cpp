#include "audio_player_qt.h"

#include <QAudioOutput>
#include <QDebug>
#include <QMediaPlayer>

#include <utility>

namespace platform {

QtAudioPlayer::QtAudioPlayer() = default;

QtAudioPlayer::~QtAudioPlayer() { stop(); }

void QtAudioPlayer::play(const QUrl &source)
{
    stop();
    // Every play gets a player of its own. The backend reports a source's end through its pipeline's message
    // queue, and on a loaded machine the end of the last play can arrive after the next source was set, which
    // would end the new play at once. Reusing one player also went wrong in two other ways: a file rewritten
    // under the same name (a spoken answer replaces the last one) was read as it was first opened, and a
    // resource rewound after its end sometimes stopped being fed half way, so it counted as playing for good.
    auto *player = new QMediaPlayer(this);
    player->setAudioOutput(new QAudioOutput(player));
    player->setLoops(1);
    connect(player, &QMediaPlayer::mediaStatusChanged, this, [this, player](QMediaPlayer::MediaStatus status) {
        if (player == m_player && (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia))
            m_playing = false;
    });
    connect(player, &QMediaPlayer::errorOccurred, this, [this, player](QMediaPlayer::Error, const QString &text) {
        if (player != m_player)
            return;
        qWarning().noquote() << "audio player:" << text;
        m_playing = false;
    });
    m_player = player;
    // Set first: a source that cannot be played reports its error from inside setSource() or play().
    m_playing = true;
    player->setSource(source);
    if (m_playing)
        player->play();
    if (player->error() != QMediaPlayer::NoError)
        m_playing = false;
}

void QtAudioPlayer::stop()
{
    m_playing = false;
    QMediaPlayer *player = std::exchange(m_player, nullptr);
    if (!player)
        return;
    player->disconnect(this);
    player->stop();
    // Later: stop() may be reached from inside one of the player's own signals.
    player->deleteLater();
}

std::unique_ptr<AudioPlayer> QtAudioPlayers::createPlayer() { return std::make_unique<QtAudioPlayer>(); }

} // namespace platform
