#include "audio_player_qt.h"

#include <QAudioOutput>
#include <QDebug>
#include <QMediaPlayer>

namespace platform {

QtAudioPlayer::QtAudioPlayer() : m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    m_player->setLoops(1);
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia)
            m_playing = false;
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString &text) {
        qWarning().noquote() << "audio player:" << text;
        m_playing = false;
    });
}

QtAudioPlayer::~QtAudioPlayer() = default;

void QtAudioPlayer::play(const QUrl &source)
{
    m_player->stop();
    // Set first: a source that cannot be played reports its error from inside setSource() or play().
    m_playing = true;
    // The same source is opened anew rather than rewound. A file on disk may have been rewritten since (a
    // spoken answer replaces the last one under the same name) and the backend would go on reading what it
    // opened before; and a resource that is rewound after its end sometimes stops being fed half way (seen
    // with the ring tone on a loaded machine), so it would count as playing for good.
    if (m_player->source() == source)
        m_player->setSource(QUrl());
    m_player->setSource(source);
    if (m_playing)
        m_player->play();
    if (m_player->error() != QMediaPlayer::NoError)
        m_playing = false;
}

void QtAudioPlayer::stop()
{
    m_playing = false;
    m_player->stop();
}

std::unique_ptr<AudioPlayer> QtAudioPlayers::createPlayer() { return std::make_unique<QtAudioPlayer>(); }

} // namespace platform
