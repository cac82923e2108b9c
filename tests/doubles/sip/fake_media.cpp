/*
 * Plays the media side of a call with canned SDP text and streams that carry no media. The engine
 * makes sessions that write what they are asked into one shared log, and a test reads that log or
 * sets its failure switches to steer the next offer or answer. A session makes its remote stream
 * when it first answers an offer or receives an answer, and announces it through onRemoteStream.
 */
#include "fake_media.h"

#include <QRandomGenerator>
#include <QUuid>

namespace sipdouble {

FakeStream::FakeStream(bool local, bool audio, bool video)
    : m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    , m_local(local)
    , m_audio(audio)
    , m_video(video)
{
}

QString fakeSdp(bool video, const QString &direction)
{
    // A random id in the o= line keeps two bodies from looking like the same session description;
    // the upper bound is exclusive.
    const QString id = QString::number(QRandomGenerator::global()->bounded(1000000, 9999999));
    QString s = QStringLiteral("v=0\r\no=- %1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n").arg(id);
    // The BUNDLE group has to name the same ids as the a=mid lines below: 0 for audio, 1 for
    // video.
    s += video ? QStringLiteral("a=group:BUNDLE 0 1\r\n") : QStringLiteral("a=group:BUNDLE 0\r\n");
    s += QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 111 101\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
                        "a=ice-ufrag:abcd\r\na=ice-pwd:0123456789abcdef012345\r\n"
                        "a=fingerprint:sha-256 11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00\r\n"
                        "a=setup:actpass\r\na=mid:0\r\na=%1\r\na=rtcp-mux\r\na=rtpmap:111 opus/48000/2\r\n"
                        "a=rtpmap:101 telephone-event/48000\r\n"
                        "a=candidate:1 1 udp 2122260223 127.0.0.1 40000 typ host\r\n").arg(direction);
    if (video)
        s += QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=mid:1\r\na=%1\r\na=rtcp-mux\r\n"
                            "a=rtpmap:96 VP8/90000\r\n").arg(direction);
    return s;
}

static QString directionText(platform::MediaDirection d)
{
    switch (d) {
    case platform::MediaDirection::SendRecv: return QStringLiteral("sendrecv");
    case platform::MediaDirection::SendOnly: return QStringLiteral("sendonly");
    case platform::MediaDirection::RecvOnly: return QStringLiteral("recvonly");
    case platform::MediaDirection::Inactive: return QStringLiteral("inactive");
    }
    return QStringLiteral("sendrecv");
}

namespace {

class FakeSession : public platform::MediaSession {
public:
    FakeSession(std::shared_ptr<FakeSessionLog> log, std::shared_ptr<platform::MediaStream> local)
        : m_log(std::move(log))
        , m_local(std::move(local))
    {
    }
    QCoro::Task<QString> createOffer(platform::MediaDirection direction) override
    {
        // Logged before the failure check, so a scripted failure still shows up as an attempt.
        m_log->calls << QStringLiteral("offer:") + directionText(direction);
        if (m_log->failNextOffer) {
            // Cleared before the throw, so one set flag fails one offer and the next succeeds.
            m_log->failNextOffer = false;
            throw platform::MediaError("no offer today");
        }
        // Without a local stream the offer is audio only.
        co_return fakeSdp(m_local && m_local->hasVideo(), directionText(direction));
    }
    QCoro::Task<QString> createAnswer(const QString &offer, bool voiceOnly) override
    {
        m_log->calls << QStringLiteral("answer");
        if (m_log->failNextAnswer) {
            m_log->failNextAnswer = false;
            throw platform::MediaError("cannot answer that");
        }
        // The answer mirrors the offer's direction: a=sendonly is answered with recvonly,
        // a=inactive with inactive, and other offers with sendrecv.
        QString dir = QStringLiteral("sendrecv");
        if (offer.contains(QLatin1String("a=sendonly")))
            dir = QStringLiteral("recvonly");
        else if (offer.contains(QLatin1String("a=inactive")))
            dir = QStringLiteral("inactive");
        // Runs before the answer is returned, so the observer learns of the remote stream first.
        // Video needs both an m=video section in the offer and voiceOnly off.
        ensureRemote(!voiceOnly && offer.contains(QLatin1String("m=video")));
        co_return fakeSdp(!voiceOnly && offer.contains(QLatin1String("m=video")), dir);
    }
    QCoro::Task<void> setRemoteAnswer(const QString &answer) override
    {
        m_log->calls << QStringLiteral("remoteAnswer");
        ensureRemote(answer.contains(QLatin1String("m=video")));
        co_return;
    }
    void setSending(bool sending) override { m_log->calls << QStringLiteral("sending:%1").arg(sending ? 1 : 0); }
    void sendDtmf(QChar tone, int, int) override { m_log->calls << QStringLiteral("dtmf:") + tone; }
    platform::MediaStream *localStream() const override { return m_local.get(); }
    platform::MediaStream *remoteStream() const override { return m_remote.get(); }
    void setSpeakerOn(bool on) override { m_speaker = on; }
    bool speakerOn() const override { return m_speaker; }
    void close() override
    {
        // Closing again is harmless to the log: repeated calls leave a single "close" entry.
        if (!m_closed)
            m_log->calls << QStringLiteral("close");
        m_closed = true;
    }

private:
    // Creates and announces the remote stream once. Later negotiations keep that stream and its
    // video flag, so an audio-only start followed by an m=video answer raises no second
    // announcement.
    void ensureRemote(bool video)
    {
        if (!m_remote) {
            m_remote = std::make_unique<FakeStream>(false, true, video);
            if (onRemoteStream)
                onRemoteStream(m_remote.get());
        }
    }
    // Shared with the engine, so the log can still be read after the session is gone.
    std::shared_ptr<FakeSessionLog> m_log;
    std::shared_ptr<platform::MediaStream> m_local;
    std::unique_ptr<FakeStream> m_remote;
    bool m_speaker = false;
    bool m_closed = false;
};

} // namespace

QCoro::Task<std::shared_ptr<platform::MediaStream>> FakeMediaEngine::getUserMedia(platform::MediaConstraints c)
{
    co_return std::make_shared<FakeStream>(true, c.audio, c.video);
}

std::unique_ptr<platform::MediaSession> FakeMediaEngine::createSession(const platform::MediaSessionConfig &config,
                                                                       std::shared_ptr<platform::MediaStream> local)
{
    ++log->sessionsMade;
    log->iceServers = config.iceServers;
    auto session = std::make_unique<FakeSession>(log, std::move(local));
    platform::MediaSession *raw = session.get();
    // The callback holds a plain pointer to the session, so it may be called only while that
    // session lives. Making another session redirects it to the newer one.
    log->peerSendsDtmf = [raw](QChar tone) {
        if (raw->onDtmfReceived)
            raw->onDtmfReceived(tone);
    };
    return session;
}

} // namespace sipdouble
