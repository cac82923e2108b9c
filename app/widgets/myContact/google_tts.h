#pragma once
// Spoken answers of the AI chat: the text goes to the cloud Text-to-Speech service (voice "en-US-Wavenet-D",
// MP3), authorised by the deployment's service-account key file, and the audio is written to "tts.mp3" in the
// user's documents folder and played from there with this speaker's one player.
//
// Answers are spoken one at a time: a new answer stops what is playing, and an answer whose audio arrives
// after a newer answer was asked for is dropped. The file is written under a temporary name in the same
// folder and renamed, so the player never reads half a file. An empty answer is not spoken.
//
// speak() never throws: every failure (no key file, a key file others can read, the services unreachable
// or refusing, no documents folder, the file not written, no player) is one console line "Error in Google
// Wavenet TTS: <why>", which names neither the key nor the token nor quotes a reply. A failure on this
// computer that the user can mend (no documents folder, a disk full, a folder that cannot be written) is
// also reported by notSpoken(), for the page to show; the deployment's and the services' failures are not.
//
// UI thread only; the page owns it.

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

namespace platform {
class AudioPlayer;
}

class GoogleTTS : public QObject {
    Q_OBJECT
public:
    static inline const QString kScope = QStringLiteral("https://www.googleapis.com/auth/cloud-platform");
    static inline const QString kLanguageCode = QStringLiteral("en-US");
    static inline const QString kVoiceName = QStringLiteral("en-US-Wavenet-D");
    static inline const QString kAudioEncoding = QStringLiteral("MP3");
    static inline const QString kFileName = QStringLiteral("tts.mp3");

    explicit GoogleTTS(QObject *parent = nullptr);
    ~GoogleTTS() override;

    QCoro::Task<void> speak(QString text);

    // Null when the platform has no audio player.
    platform::AudioPlayer *player() const { return m_player.get(); }
    // "<documents>/tts.mp3"; empty when the platform names no documents folder.
    static QString outputPath();

Q_SIGNALS:
    // text: "The answer could not be spoken: " and why, for the user.
    void notSpoken(const QString &text);

private:
    QCoro::Task<void> run(QString text, quint64 ticket);

    std::unique_ptr<platform::AudioPlayer> m_player;
    quint64 m_asked = 0;
};
