#pragma once
// SDP around webrtcbin: reading what the peer offered or answered (codecs, payload types, directions) and
// the edits a SIP peer needs on top of what webrtcbin writes: no trickle, a usable default candidate in
// m=/c=, telephone-event where webrtcbin drops it, rejected m-lines, candidates kept in re-offers.

#include <platform/media.h>

#include <gst/sdp/sdp.h>

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform::gstmedia {

enum class MediaKind { Audio, Video, Other };

struct RtpCodec {
    QString name;          // upper case: OPUS, PCMU, PCMA, VP8, TELEPHONE-EVENT
    int payloadType = -1;
    int clockRate = 0;
    int channels = 0;      // 0 when the rtpmap gives none
    QString fmtp;          // format parameters as written after "a=fmtp:<pt> "

    bool isTelephoneEvent() const { return name == QLatin1String("TELEPHONE-EVENT"); }
};

struct SdpMediaInfo {
    int index = 0;
    MediaKind kind = MediaKind::Other;
    QString mid;
    int port = 0;
    bool bundleOnly = false;
    MediaDirection direction = MediaDirection::SendRecv;
    QList<RtpCodec> codecs;  // in the order of the m= line
    int candidateCount = 0;

    // A port of 0 rejects the m-line, unless it only waits for BUNDLE.
    bool rejected() const { return port == 0 && !bundleOnly; }
};

// An owned, parsed SDP message.
class Sdp {
public:
    // Throws MediaError when the text is no session description (no v= line, no m= line, unparsable).
    static Sdp parse(const QString &text);
    // Takes ownership of msg.
    static Sdp adopt(GstSDPMessage *msg);

    Sdp(Sdp &&other) noexcept;
    Sdp &operator=(Sdp &&other) noexcept;
    Sdp(const Sdp &) = delete;
    Sdp &operator=(const Sdp &) = delete;
    ~Sdp();

    Sdp copy() const;
    QString toText() const;
    const GstSDPMessage *message() const { return m_msg; }
    // Hands the message out (e.g. to a GstWebRTCSessionDescription); this object is empty afterwards.
    GstSDPMessage *take();

    QList<SdpMediaInfo> media() const;
    bool hasBundleGroup() const;
    // The DTLS certificate fingerprints the description announces (session and media level): the hash
    // name in lower case ("sha-256") and the digest bytes.
    QList<QPair<QString, QByteArray>> fingerprints() const;
    // Throws MediaError unless every used m-line has ICE credentials and a DTLS fingerprint (session or
    // media level): webrtcbin speaks nothing but ICE + DTLS-SRTP.
    void requireIceAndDtls() const;

    // Adds the codec to the m-line (format, rtpmap, fmtp) unless its payload type is already there.
    void addCodec(int mediaIndex, const RtpCodec &codec);
    void removeCodec(int mediaIndex, int payloadType);
    // telephone-event without parameters gets "0-15" (the DTMF events).
    void fillTelephoneEventFmtp();
    // We hand out complete descriptions: no "a=ice-options:trickle", every m-line ends its candidates.
    void makeNonTrickle();
    // m= port and c= address from the best candidate of component 1 where webrtcbin left "9" / 0.0.0.0,
    // for peers that read the default candidate.
    void setDefaultCandidates();
    // Re-offers/answers of an existing session: webrtcbin writes no candidates again; copy them (and the
    // default address) from the previous description by mid. Returns how many m-lines were completed.
    int copyMissingCandidates(const Sdp &previous);
    // Our own origin line (RFC 3264 5): "o=- <sessionId> <version> IN IP4 0.0.0.0".
    void setOrigin(quint64 sessionId, quint64 version);
    // Drops every "a=ssrc" and "a=ssrc-group" line: webrtcbin writes SSRCs it does not send with.
    void removeSsrcs();
    // Every m-line of a BUNDLE group gets the transport of the group's tagged (first) m-line: its ICE
    // credentials and DTLS fingerprint and role; its own candidates go. Some stacks offer each m-line
    // with transport parameters of its own and move onto the tagged one once the answer accepts BUNDLE,
    // while webrtcbin refuses a group whose m-lines differ ("different ice-ufrag values in bundle").
    // Rejected m-lines and m-lines outside a group stay as they are. Returns how many m-lines changed.
    int shareTaggedTransport();
    // Rejects the m-line: port 0, no candidates, out of the BUNDLE group.
    void rejectMedia(int mediaIndex);
    // Replaces the m-line's direction attribute (a session-level one is moved into every m-line first).
    void setDirection(int mediaIndex, MediaDirection direction);

private:
    explicit Sdp(GstSDPMessage *msg) : m_msg(msg) {}
    GstSDPMessage *m_msg = nullptr;
};

const QStringList &supportedAudioCodecs();  // OPUS, PCMU, PCMA

// The first codec of the m-line that we can send and receive (the offerer's preference order).
std::optional<RtpCodec> pickAudioCodec(const SdpMediaInfo &media);
// telephone-event at the codec's clock rate, else any telephone-event of the m-line.
std::optional<RtpCodec> pickTelephoneEvent(const SdpMediaInfo &media, int clockRate);
std::optional<RtpCodec> pickVideoCodec(const SdpMediaInfo &media);

// Our own codec set for offers, in the given preference order (names from supportedAudioCodecs()).
QList<RtpCodec> offerAudioCodecs(const QStringList &order);
QList<RtpCodec> offerVideoCodecs();

// Caps for a transceiver's codec-preferences (one structure per codec; unknown fmtp keys are dropped).
GstCaps *codecPreferenceCaps(MediaKind kind, const QList<RtpCodec> &codecs);

QString directionName(MediaDirection direction);
bool directionSends(MediaDirection direction);
bool directionReceives(MediaDirection direction);

} // namespace platform::gstmedia
