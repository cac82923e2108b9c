#include "widgets/myContact/google_tts.h"

#include "globals/common.h"
#include "core/console.h"
#include "core/json_util.h"
#include "globals/services.h"
#include "core/settings.h"
#include "helper/service_account.h"

#include <platform/audio_player.h>
#include <platform/standard_paths.h>

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>

namespace {

constexpr std::chrono::milliseconds kSynthesisTimeout{20000};

class SpeakError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure on this computer, after the speech was made: the user can do something about it (free some
// room, make the folder writable), so the page tells them. userText completes "The answer could not be
// spoken: ".
class LocalSpeakError : public SpeakError {
public:
    LocalSpeakError(const QString &why, QString userText) : SpeakError(why.toStdString()), userText(std::move(userText)) {}
    QString userText;
};

QByteArray synthesisBody(const QString &text)
{
    Json body = Json::object();
    body["input"] = {{"text", json::s(text)}};
    body["voice"] = {{"languageCode", json::s(GoogleTTS::kLanguageCode)}, {"name", json::s(GoogleTTS::kVoiceName)}};
    body["audioConfig"] = {{"audioEncoding", json::s(GoogleTTS::kAudioEncoding)}};
    return json::dump(body);
}

QByteArray audioOf(const http::RawReply &reply)
{
    if (reply.timedOut)
        throw SpeakError("the speech service did not answer in time");
    if (reply.status != 200)
        throw SpeakError(QStringLiteral("the speech service answered HTTP %1").arg(reply.status).toStdString());
    Json answer;
    try {
        answer = json::parseObject(reply.body);
    } catch (const std::exception &) {
        throw SpeakError("the speech service's reply is not a JSON object");
    }
    const auto content = answer.find("audioContent");
    if (content == answer.end() || !content->is_string())
        throw SpeakError("the speech service's reply holds no audio");
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(content->get<std::string>()),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        throw SpeakError("the speech service's audio is not base64");
    return decoded.decoded;
}

[[noreturn]] void notWritten(const QString &path, QFileDevice::FileError error, const QString &why)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(path).absolutePath());
    // Qt names a full disk (or quota) a resource error.
    QString userText = error == QFileDevice::ResourceError
        ? QStringLiteral("there is no room left on the disk for its sound (%1).").arg(folder)
        : QStringLiteral("its sound could not be saved in %1 (%2).").arg(folder, why);
    throw LocalSpeakError(QStringLiteral("%1 could not be written: %2").arg(path, why), std::move(userText));
}

void writeFile(const QString &path, const QByteArray &audio)
{
    // QSaveFile writes beside the target and renames over it on commit, so the old file stays whole when the
    // new one cannot be written. A file system that fills up takes part of a write without an error; only
    // the next write says why, so the rest is written until every byte is in or one fails. A failed write
    // is never committed (commit would also forget its reason).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        notWritten(path, file.error(), file.errorString());
    for (qint64 done = 0; done < audio.size();) {
        const qint64 written = file.write(audio.constData() + done, audio.size() - done);
        if (written <= 0 || !file.flush()) {
            const QFileDevice::FileError error = file.error();
            const QString why = error == QFileDevice::NoError ? QStringLiteral("nothing more could be written") : file.errorString();
            file.cancelWriting();
            notWritten(path, error, why);
        }
        done += written;
    }
    if (!file.flush()) {
        const QFileDevice::FileError error = file.error();
        const QString why = file.errorString();
        file.cancelWriting();
        notWritten(path, error, why);
    }
    if (!file.commit())
        notWritten(path, file.error(), file.error() == QFileDevice::NoError ? QStringLiteral("it could not replace the old file") : file.errorString());
}

} // namespace

GoogleTTS::GoogleTTS(QObject *parent) : QObject(parent)
{
    if (auto *players = services::get<platform::AudioPlayers>())
        m_player = players->createPlayer();
}

GoogleTTS::~GoogleTTS() = default;

QString GoogleTTS::outputPath()
{
    auto *paths = services::get<platform::StandardPaths>();
    const QString folder = paths ? paths->documentsDirectory() : QString();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(kFileName);
}

QCoro::Task<void> GoogleTTS::speak(QString text)
{
    if (text.trimmed().isEmpty())
        co_return;
    const quint64 ticket = ++m_asked;
    if (m_player)
        m_player->stop();
    QPointer<GoogleTTS> self(this);
    try {
        co_await run(std::move(text), ticket);
    } catch (const LocalSpeakError &e) {
        consoleLog(QStringLiteral("Error in Google Wavenet TTS: %1").arg(QString::fromUtf8(e.what())));
        if (self)
            Q_EMIT self->notSpoken(QStringLiteral("The answer could not be spoken: ") + e.userText);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("Error in Google Wavenet TTS: %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> GoogleTTS::run(QString text, quint64 ticket)
{
    QPointer<GoogleTTS> self(this);
    const DeploymentSettings &settings = DeploymentSettings::current();
    const QUrl synthesisUrl = settings.ttsSynthesisUrl;
    const ServiceAccountKey key = ServiceAccountKey::load(settings.ttsServiceAccountFile);
    const QString token = co_await AccessTokens::token(key, kScope, settings.ttsTokenUrl);
    http::RawReply reply;
    try {
        QList<QPair<QByteArray, QByteArray>> headers;
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8")));
        headers.append(qMakePair(QByteArray("Authorization"), QByteArray("Bearer ") + token.toLatin1()));
        // Synthesis only reads: it may be sent again after a dropped connection.
        reply = co_await http::postWithHeaders(synthesisUrl, synthesisBody(text), std::move(headers), kSynthesisTimeout,
                                               {}, net::Resend::Allowed);
    } catch (const HttpError &e) {
        throw SpeakError(std::string("the speech service could not be reached: ") + e.what());
    }
    if (reply.status == 401)
        AccessTokens::forget(token); // revoked or expired early: the next answer trades the key again
    const QByteArray audio = audioOf(reply);
    if (!self)
        co_return;
    if (ticket != m_asked)
        co_return; // a newer answer is on its way and will be spoken instead
    const QString path = outputPath();
    if (path.isEmpty())
        throw LocalSpeakError(QStringLiteral("there is no documents folder to write the audio to"),
                              QStringLiteral("there is no documents folder to save its sound in."));
    writeFile(path, audio);
    if (!m_player)
        throw SpeakError("there is no audio player on this platform");
    m_player->stop();
    m_player->play(QUrl::fromLocalFile(path));
}
