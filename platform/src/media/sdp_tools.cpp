/*
 * Parses a session description, checks it and edits it in place, and chooses the codecs a call
 * offers or accepts. Text comes in through parse(), which refuses what the later steps could not
 * use; a message that already exists is taken over by adopt(). The object owns its message until
 * take() gives it away. Where a loop may remove several attributes it walks from the end, because
 * a removal shifts the ones behind it. The pick functions work on the plain records that media()
 * extracts, and codecPreferenceCaps() turns a codec list into caps.
 */
#include "sdp_tools.h"

#include <QRegularExpression>

#include <algorithm>

namespace platform::gstmedia {

namespace {

GstSDPMedia *mutableMedia(GstSDPMessage *msg, int index)
{
    // GstSDPMessage hands out media as const; editing them in place is how its own helpers work.
    return const_cast<GstSDPMedia *>(gst_sdp_message_get_media(msg, guint(index)));
}

QString str(const gchar *s) { return s ? QString::fromUtf8(s) : QString(); }

// An m= line that is neither audio nor video, such as "application", is Other; it still gets an
// entry in media(), so indexes keep matching the message.
MediaKind kindOf(const GstSDPMedia *m)
{
    const QString k = str(gst_sdp_media_get_media(m));
    if (k == QLatin1String("audio"))
        return MediaKind::Audio;
    if (k == QLatin1String("video"))
        return MediaKind::Video;
    return MediaKind::Other;
}

// SDP writes a direction as a bare attribute, so the key alone decides. Any other key gives
// nullopt, which lets callers run a whole attribute list through this.
std::optional<MediaDirection> directionAttr(const gchar *key)
{
    const QString k = str(key);
    if (k == QLatin1String("sendrecv"))
        return MediaDirection::SendRecv;
    if (k == QLatin1String("sendonly"))
        return MediaDirection::SendOnly;
    if (k == QLatin1String("recvonly"))
        return MediaDirection::RecvOnly;
    if (k == QLatin1String("inactive"))
        return MediaDirection::Inactive;
    return std::nullopt;
}

struct Candidate {
    int component = 0;
    QString transport;
    quint32 priority = 0;
    QString address;
    int port = 0;
    QString type;
};

// Eight fields are the minimum, and whatever follows the type is ignored. The transport is
// upper-cased so that "udp" and "UDP" compare equal in setDefaultCandidates(). A number that does
// not parse, or a port outside 1 to 65535, makes the whole candidate nullopt.
std::optional<Candidate> parseCandidate(const QString &value)
{
    // "<foundation> <component> <transport> <priority> <address> <port> typ <type> ..."
    const QStringList f = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (f.size() < 8 || f.at(6) != QLatin1String("typ"))
        return std::nullopt;
    Candidate c;
    bool ok1 = false, ok2 = false, ok3 = false;
    c.component = f.at(1).toInt(&ok1);
    c.transport = f.at(2).toUpper();
    c.priority = f.at(3).toUInt(&ok2);
    c.address = f.at(4);
    c.port = f.at(5).toInt(&ok3);
    c.type = f.at(7);
    if (!ok1 || !ok2 || !ok3 || c.port <= 0 || c.port > 65535)
        return std::nullopt;
    return c;
}

int typeRank(const QString &type)
{
    // The default candidate is the one most likely to work for a peer that ignores ICE.
    if (type == QLatin1String("relay"))
        return 3;
    if (type == QLatin1String("srflx"))
        return 2;
    if (type == QLatin1String("prflx"))
        return 1;
    // Host candidates end up here, and so does a type not known above.
    return 0;
}

// A key that passes becomes the name of a caps field in codecPreferenceCaps(). "useinbandfec"
// passes; "0-15" does not, as it starts with a digit.
bool validFmtpKey(const QString &key)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_.-]*$"));
    return re.match(key).hasMatch();
}

} // namespace

Sdp Sdp::parse(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    if (!utf8.trimmed().startsWith("v="))
        throw MediaError("The session description is malformed (no v= line)");
    GstSDPMessage *msg = nullptr;
    gst_sdp_message_new(&msg);
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8 *>(utf8.constData()), guint(utf8.size()), msg) != GST_SDP_OK) {
        gst_sdp_message_free(msg);
        throw MediaError("The session description is malformed");
    }
    // From here on the object owns msg, so the throws below free it through the destructor; the
    // failed parse above had to free it by hand.
    Sdp sdp(msg);
    if (gst_sdp_message_medias_len(msg) == 0)
        throw MediaError("The session description has no media");
    // Each m= line must have a media name, a protocol and at least one format, with no format
    // empty. The codec methods compare formats without testing them for null, so they depend on
    // this.
    for (guint i = 0; i < gst_sdp_message_medias_len(msg); ++i) {
        const GstSDPMedia *m = gst_sdp_message_get_media(msg, i);
        bool ok = gst_sdp_media_get_media(m) && gst_sdp_media_get_proto(m) && gst_sdp_media_formats_len(m) > 0;
        for (guint f = 0; ok && f < gst_sdp_media_formats_len(m); ++f)
            ok = gst_sdp_media_get_format(m, f) && *gst_sdp_media_get_format(m, f);
        if (!ok)
            throw MediaError("The session description has a malformed m= line");
    }
    return sdp;
}

// Takes ownership without the checks parse() makes; the caller must not free msg afterwards.
Sdp Sdp::adopt(GstSDPMessage *msg)
{
    return Sdp(msg);
}

// The source is left with a null message, so its destructor frees nothing.
Sdp::Sdp(Sdp &&other) noexcept : m_msg(std::exchange(other.m_msg, nullptr)) {}

Sdp &Sdp::operator=(Sdp &&other) noexcept
{
    // Without this test, assigning an object to itself would free the message and then keep
    // pointing to it.
    if (this != &other) {
        if (m_msg)
            gst_sdp_message_free(m_msg);
        m_msg = std::exchange(other.m_msg, nullptr);
    }
    return *this;
}

Sdp::~Sdp()
{
    if (m_msg)
        gst_sdp_message_free(m_msg);
}

// A deep copy: both objects own a message of their own, and editing one leaves the other as it
// was.
Sdp Sdp::copy() const
{
    GstSDPMessage *c = nullptr;
    gst_sdp_message_copy(m_msg, &c);
    return Sdp(c);
}

QString Sdp::toText() const
{
    if (!m_msg)
        return {};
    gchar *t = gst_sdp_message_as_text(m_msg);
    QString s = QString::fromUtf8(t);
    g_free(t);
    return s;
}

// The caller now owns the message and has to free it or pass it on. This object is left empty, and
// toText() then returns an empty string.
GstSDPMessage *Sdp::take()
{
    return std::exchange(m_msg, nullptr);
}

QList<SdpMediaInfo> Sdp::media() const
{
    QList<SdpMediaInfo> out;
    // A direction at session level applies to the media that have none of their own; where neither
    // exists, the default is sendrecv.
    std::optional<MediaDirection> sessionDir;
    for (guint i = 0; i < gst_sdp_message_attributes_len(m_msg); ++i)
        if (auto d = directionAttr(gst_sdp_message_get_attribute(m_msg, i)->key))
            sessionDir = d;
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        const GstSDPMedia *m = gst_sdp_message_get_media(m_msg, i);
        SdpMediaInfo info;
        info.index = int(i);
        info.kind = kindOf(m);
        info.port = int(gst_sdp_media_get_port(m));
        info.mid = str(gst_sdp_media_get_attribute_val(m, "mid"));
        info.direction = sessionDir.value_or(MediaDirection::SendRecv);
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
            const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, a);
            if (auto d = directionAttr(attr->key))
                info.direction = *d;
            else if (str(attr->key) == QLatin1String("bundle-only"))
                info.bundleOnly = true;
            else if (str(attr->key) == QLatin1String("candidate"))
                ++info.candidateCount;
        }
        for (guint f = 0; f < gst_sdp_media_formats_len(m); ++f) {
            RtpCodec c;
            bool ok = false;
            // Formats that are not numbers from 0 to 127, such as "webrtc-datachannel", yield no
            // codec, so such an m= line is reported with an empty list.
            c.payloadType = str(gst_sdp_media_get_format(m, f)).toInt(&ok);
            if (!ok || c.payloadType < 0 || c.payloadType > 127)
                continue;
            // The space at the end keeps payload type 9 from matching the attributes of type 96.
            const QString ptPrefix = QString::number(c.payloadType) + QLatin1Char(' ');
            for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
                const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, a);
                const QString key = str(attr->key), value = str(attr->value);
                if (!value.startsWith(ptPrefix))
                    continue;
                const QString rest = value.mid(ptPrefix.size()).trimmed();
                if (key == QLatin1String("rtpmap")) {
                    // "opus/48000/2" becomes OPUS with clock rate 48000 and 2 channels.
                    // "PCMU/8000" has no third part and leaves the channels at 0, which stands for
                    // "not stated". The upper-case name is what the pick functions compare with.
                    const QStringList parts = rest.split(QLatin1Char('/'));
                    c.name = parts.value(0).toUpper();
                    c.clockRate = parts.value(1).toInt();
                    c.channels = parts.value(2).toInt();
                } else if (key == QLatin1String("fmtp")) {
                    c.fmtp = rest;
                }
            }
            // A type that has no rtpmap and is neither 0 nor 8 cannot be identified, so it is left
            // out of the list.
            if (c.name.isEmpty()) {
                // Static payload types may come without rtpmap.
                if (c.payloadType == 0)
                    c.name = QStringLiteral("PCMU"), c.clockRate = 8000;
                else if (c.payloadType == 8)
                    c.name = QStringLiteral("PCMA"), c.clockRate = 8000;
                else
                    continue;
            }
            info.codecs.append(c);
        }
        out.append(info);
    }
    return out;
}

bool Sdp::hasBundleGroup() const
{
    for (guint i = 0; i < gst_sdp_message_attributes_len(m_msg); ++i) {
        const GstSDPAttribute *a = gst_sdp_message_get_attribute(m_msg, i);
        if (str(a->key) == QLatin1String("group") && str(a->value).startsWith(QLatin1String("BUNDLE")))
            return true;
    }
    return false;
}

// Collects the fingerprints of the session first, then those of the media. Bundled media usually
// repeat the same one; a pair of algorithm and digest already in the list is not added again.
QList<QPair<QString, QByteArray>> Sdp::fingerprints() const
{
    QList<QPair<QString, QByteArray>> out;
    auto add = [&out](const gchar *value) {
        const QStringList parts = str(value).trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() != 2)
            return;
        // The digest is written as hex pairs with colons: "AB:CD" becomes two bytes. Together with
        // the lower-cased algorithm this makes two spellings of one fingerprint equal.
        const QByteArray digest = QByteArray::fromHex(parts[1].toLatin1().replace(':', ""));
        const QPair<QString, QByteArray> fp{parts[0].toLower(), digest};
        if (!digest.isEmpty() && !out.contains(fp))
            out.append(fp);
    };
    for (guint i = 0; i < gst_sdp_message_attributes_len(m_msg); ++i) {
        const GstSDPAttribute *a = gst_sdp_message_get_attribute(m_msg, i);
        if (str(a->key) == QLatin1String("fingerprint"))
            add(a->value);
    }
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        const GstSDPMedia *m = gst_sdp_message_get_media(m_msg, i);
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
            const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, a);
            if (str(attr->key) == QLatin1String("fingerprint"))
                add(attr->value);
        }
    }
    return out;
}

// A value at session level covers all media, so each m= line needs its own only where the session
// has none. Presence is what counts here; the contents are not looked at.
void Sdp::requireIceAndDtls() const
{
    const bool sessionUfrag = gst_sdp_message_get_attribute_val(m_msg, "ice-ufrag") != nullptr;
    const bool sessionPwd = gst_sdp_message_get_attribute_val(m_msg, "ice-pwd") != nullptr;
    const bool sessionFp = gst_sdp_message_get_attribute_val(m_msg, "fingerprint") != nullptr;
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        const GstSDPMedia *m = gst_sdp_message_get_media(m_msg, i);
        // Port 0 marks a rejected m= line, which needs no credentials. With bundle-only the same
        // port means that the line is in use over the bundle's transport, so it is checked.
        if (gst_sdp_media_get_port(m) == 0 && !gst_sdp_media_get_attribute_val(m, "bundle-only"))
            continue;
        const bool ufrag = sessionUfrag || gst_sdp_media_get_attribute_val(m, "ice-ufrag");
        const bool pwd = sessionPwd || gst_sdp_media_get_attribute_val(m, "ice-pwd");
        const bool fp = sessionFp || gst_sdp_media_get_attribute_val(m, "fingerprint");
        if (!ufrag || !pwd)
            throw MediaError("The peer's media description has no ICE credentials");
        if (!fp)
            throw MediaError("The peer's media description has no DTLS fingerprint (plain RTP is not supported)");
    }
}

// Appends a format with its rtpmap and, where there is one, its fmtp. OPUS as 111 with 48000 and 2
// channels gives "111 opus/48000/2"; channels of 0 leave out the last part.
void Sdp::addCodec(int mediaIndex, const RtpCodec &codec)
{
    GstSDPMedia *m = mutableMedia(m_msg, mediaIndex);
    if (!m || codec.payloadType < 0)
        return;
    const QByteArray pt = QByteArray::number(codec.payloadType);
    // A payload type that is already listed stays as it is, even if it stands for a different
    // codec.
    for (guint f = 0; f < gst_sdp_media_formats_len(m); ++f)
        if (pt == gst_sdp_media_get_format(m, f))
            return;
    gst_sdp_media_add_format(m, pt.constData());
    QByteArray rtpmap = pt + ' ' + codec.name.toLower().toUtf8() + '/' + QByteArray::number(codec.clockRate);
    if (codec.channels > 0)
        rtpmap += '/' + QByteArray::number(codec.channels);
    gst_sdp_media_add_attribute(m, "rtpmap", rtpmap.constData());
    QString fmtp = codec.fmtp;
    // Events 0 to 15 are the DTMF keys: the ten digits, star, hash and A to D.
    if (fmtp.isEmpty() && codec.isTelephoneEvent())
        fmtp = QStringLiteral("0-15");
    if (!fmtp.isEmpty())
        gst_sdp_media_add_attribute(m, "fmtp", (pt + ' ' + fmtp.toUtf8()).constData());
}

// Takes out the format and the rtpmap, fmtp and rtcp-fb lines that belong to it. A payload type
// that is not listed still has any such lines removed.
void Sdp::removeCodec(int mediaIndex, int payloadType)
{
    GstSDPMedia *m = mutableMedia(m_msg, mediaIndex);
    if (!m)
        return;
    const QByteArray pt = QByteArray::number(payloadType);
    for (guint f = 0; f < gst_sdp_media_formats_len(m); ++f) {
        if (pt == gst_sdp_media_get_format(m, f)) {
            gst_sdp_media_remove_format(m, f);
            break;
        }
    }
    // With the space, removing type 9 leaves "96 VP8/90000" alone. Feedback lines for all types,
    // which start with "*", do not match either and stay.
    const QByteArray prefix = pt + ' ';
    for (int a = int(gst_sdp_media_attributes_len(m)) - 1; a >= 0; --a) {
        const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, guint(a));
        const QByteArray key(attr->key ? attr->key : "");
        if ((key == "rtpmap" || key == "fmtp" || key == "rtcp-fb") && attr->value && QByteArray(attr->value).startsWith(prefix))
            gst_sdp_media_remove_attribute(m, guint(a));
    }
}

void Sdp::fillTelephoneEventFmtp()
{
    // media() returns records of its own, so changing attributes inside the loop does not disturb
    // the iteration.
    for (const SdpMediaInfo &info : media()) {
        GstSDPMedia *m = mutableMedia(m_msg, info.index);
        for (const RtpCodec &c : info.codecs) {
            if (!c.isTelephoneEvent() || !c.fmtp.isEmpty())
                continue;
            // webrtcbin turns unknown caps fields into "key=value" and cannot write the bare event list.
            const QByteArray prefix = QByteArray::number(c.payloadType) + ' ';
            // An fmtp line with nothing after the payload type is also reported as empty by
            // media(). It goes first, so that the codec ends up with one fmtp line and not two.
            for (int a = int(gst_sdp_media_attributes_len(m)) - 1; a >= 0; --a) {
                const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, guint(a));
                if (QByteArray(attr->key) == "fmtp" && attr->value && QByteArray(attr->value).startsWith(prefix))
                    gst_sdp_media_remove_attribute(m, guint(a));
            }
            gst_sdp_media_add_attribute(m, "fmtp", (prefix + "0-15").constData());
        }
    }
}

// Makes the description say that its candidates are complete, so it belongs after gathering: a
// peer that reads end-of-candidates need not wait for more.
void Sdp::makeNonTrickle()
{
    for (int i = int(gst_sdp_message_attributes_len(m_msg)) - 1; i >= 0; --i) {
        const GstSDPAttribute *a = gst_sdp_message_get_attribute(m_msg, guint(i));
        // Matches a line whose whole value is "trickle"; a line that lists further options is kept
        // unchanged.
        if (str(a->key) == QLatin1String("ice-options") && str(a->value).trimmed() == QLatin1String("trickle"))
            gst_sdp_message_remove_attribute(m_msg, guint(i));
    }
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        GstSDPMedia *m = mutableMedia(m_msg, int(i));
        for (int a = int(gst_sdp_media_attributes_len(m)) - 1; a >= 0; --a) {
            const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, guint(a));
            if (str(attr->key) == QLatin1String("ice-options") && str(attr->value).trimmed() == QLatin1String("trickle"))
                gst_sdp_media_remove_attribute(m, guint(a));
        }
        // An m= line without candidates, such as a bundled one, gets no end marker, and one that
        // already has the marker does not get a second.
        if (gst_sdp_media_get_attribute_val(m, "candidate") && !gst_sdp_media_get_attribute_val(m, "end-of-candidates"))
            gst_sdp_media_add_attribute(m, "end-of-candidates", "");
    }
}

// Replaces the o= line. In offer and answer, a peer recognises a changed description by a higher
// version under the same session id, so the caller has to keep the id and raise the version. The
// all-zero address keeps the machine's own out of this line.
void Sdp::setOrigin(quint64 sessionId, quint64 version)
{
    gst_sdp_message_set_origin(m_msg, "-", QByteArray::number(sessionId).constData(),
                               QByteArray::number(version).constData(), "IN", "IP4", "0.0.0.0");
}

// Both kinds go together, because an ssrc-group refers to the ssrc lines by number and would
// otherwise name sources that are no longer described.
void Sdp::removeSsrcs()
{
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        GstSDPMedia *m = mutableMedia(m_msg, int(i));
        for (int a = int(gst_sdp_media_attributes_len(m)) - 1; a >= 0; --a) {
            const QString key = str(gst_sdp_media_get_attribute(m, guint(a))->key);
            if (key == QLatin1String("ssrc") || key == QLatin1String("ssrc-group"))
                gst_sdp_media_remove_attribute(m, guint(a));
        }
    }
}

// Puts a usable address into the m= and c= lines for a peer that does not read candidates. The
// first pass gives each m= line the best of its own candidates; the second gives bundled lines
// that have none the address of the bundle's first line. The order matters, since the second pass
// copies what the first one wrote.
void Sdp::setDefaultCandidates()
{
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        GstSDPMedia *m = mutableMedia(m_msg, int(i));
        // Port 9 is the placeholder for "no default address yet". A rejected line (port 0) or one
        // with a real port is left alone.
        if (gst_sdp_media_get_port(m) != 9)
            continue;
        std::optional<Candidate> best;
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
            const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, a);
            if (str(attr->key) != QLatin1String("candidate"))
                continue;
            auto c = parseCandidate(str(attr->value));
            // The m= and c= lines describe where RTP goes over UDP, so candidates for component 2
            // (RTCP) or for TCP cannot serve as the default.
            if (!c || c->component != 1 || c->transport != QLatin1String("UDP"))
                continue;
            // The type decides first, and the priority settles ties. A srflx candidate with
            // priority 1694498815 beats a host candidate with 2130706431, although its number is
            // lower; between two host candidates the higher number wins.
            if (!best || typeRank(c->type) > typeRank(best->type)
                || (typeRank(c->type) == typeRank(best->type) && c->priority > best->priority))
                best = c;
        }
        if (!best)
            continue;
        gst_sdp_media_set_port_info(m, guint(best->port), 1);
        // An IPv6 address is recognised by its colons.
        const QByteArray addrType = best->address.contains(QLatin1Char(':')) ? "IP6" : "IP4";
        // The old c= lines go first, so that the new address replaces the placeholder and does not
        // stand beside it.
        while (gst_sdp_media_connections_len(m) > 0)
            gst_sdp_media_remove_connection(m, 0);
        gst_sdp_media_add_connection(m, "IN", addrType.constData(), best->address.toUtf8().constData(), 0, 0);
    }
    // Bundled m-lines share the transport of the group's first m-line: give them its address as well.
    QStringList group;
    for (guint i = 0; i < gst_sdp_message_attributes_len(m_msg); ++i) {
        const GstSDPAttribute *a = gst_sdp_message_get_attribute(m_msg, i);
        // mid(1) drops the word "BUNDLE" and leaves the mids: "BUNDLE 0 1" gives "0" and "1". With
        // several such groups the last one is used.
        if (str(a->key) == QLatin1String("group") && str(a->value).startsWith(QLatin1String("BUNDLE ")))
            group = str(a->value).split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(1);
    }
    if (group.isEmpty())
        return;
    const GstSDPMedia *tagged = nullptr;
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg) && !tagged; ++i) {
        const GstSDPMedia *m = gst_sdp_message_get_media(m_msg, i);
        if (str(gst_sdp_media_get_attribute_val(m, "mid")) == group.first())
            tagged = m;
    }
    // There is nothing to hand on when the first line was rejected, still has the placeholder port
    // because no candidate was suitable, or has no c= line.
    if (!tagged || gst_sdp_media_get_port(tagged) == 9 || gst_sdp_media_get_port(tagged) == 0
        || gst_sdp_media_connections_len(tagged) == 0)
        return;
    const GstSDPConnection *c = gst_sdp_media_get_connection(tagged, 0);
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        GstSDPMedia *m = mutableMedia(m_msg, int(i));
        // A line with candidates of its own is skipped even if none of them was chosen above, and
        // so is a line outside the group. Skipping the tagged line also keeps c valid, as the loop
        // below empties the connections of the line it edits.
        if (m == tagged || gst_sdp_media_get_port(m) != 9 || gst_sdp_media_get_attribute_val(m, "candidate")
            || !group.contains(str(gst_sdp_media_get_attribute_val(m, "mid"))))
            continue;
        gst_sdp_media_set_port_info(m, gst_sdp_media_get_port(tagged), 1);
        while (gst_sdp_media_connections_len(m) > 0)
            gst_sdp_media_remove_connection(m, 0);
        gst_sdp_media_add_connection(m, c->nettype, c->addrtype, c->address, c->ttl, c->addr_number);
    }
}

// Fills in m= lines that have no candidates from an earlier description of the same call, and
// returns how many lines were completed. Rejected lines and lines with candidates of their own are
// not touched.
int Sdp::copyMissingCandidates(const Sdp &previous)
{
    int completed = 0;
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        GstSDPMedia *m = mutableMedia(m_msg, int(i));
        if (gst_sdp_media_get_port(m) == 0 || gst_sdp_media_get_attribute_val(m, "candidate"))
            continue;
        const QString mid = str(gst_sdp_media_get_attribute_val(m, "mid"));
        const GstSDPMedia *prev = nullptr;
        for (guint j = 0; j < gst_sdp_message_medias_len(previous.m_msg); ++j) {
            const GstSDPMedia *p = gst_sdp_message_get_media(previous.m_msg, j);
            const QString pmid = str(gst_sdp_media_get_attribute_val(p, "mid"));
            // Lines are paired by mid, wherever they stand in the earlier description. Position is
            // used just for a line without a mid; a line whose mid is not found there stays
            // incomplete.
            if ((!mid.isEmpty() && pmid == mid) || (mid.isEmpty() && j == i)) {
                prev = p;
                break;
            }
        }
        if (!prev || !gst_sdp_media_get_attribute_val(prev, "candidate"))
            continue;
        for (guint a = 0; a < gst_sdp_media_attributes_len(prev); ++a) {
            const GstSDPAttribute *attr = gst_sdp_media_get_attribute(prev, a);
            if (str(attr->key) == QLatin1String("candidate"))
                gst_sdp_media_add_attribute(m, attr->key, attr->value);
        }
        // A port other than 0 or 9 means that the earlier line had a real default address, so the
        // port and the c= line move over together. With 9 there, the candidates are copied and
        // this line keeps its own port.
        if (gst_sdp_media_get_port(prev) != 0 && gst_sdp_media_get_port(prev) != 9) {
            gst_sdp_media_set_port_info(m, gst_sdp_media_get_port(prev), 1);
            if (gst_sdp_media_connections_len(prev) > 0) {
                const GstSDPConnection *c = gst_sdp_media_get_connection(prev, 0);
                while (gst_sdp_media_connections_len(m) > 0)
                    gst_sdp_media_remove_connection(m, 0);
                gst_sdp_media_add_connection(m, c->nettype, c->addrtype, c->address, c->ttl, c->addr_number);
            }
        }
        ++completed;
    }
    return completed;
}

// Rewrites the lines of each BUNDLE group so that their transport attributes equal those of the
// group's first line, and returns the number of lines changed. 0 means the description already was
// in that form.
int Sdp::shareTaggedTransport()
{
    // What a bundled m-line reads from the tagged one; its own candidates (and RTCP port) go, as the
    // transport they describe is not used.
    static const QByteArrayList shared{"ice-ufrag", "ice-pwd", "ice-options", "fingerprint", "setup"};
    static const QByteArrayList ownOnly{"candidate", "end-of-candidates", "rtcp"};
    auto keyOf = [](const GstSDPAttribute *a) { return QByteArray(a->key ? a->key : ""); };
    // Gives keys and values in the order they stand in. The comparison below therefore also treats
    // a line with the same values in a different order as different, and rewrites it.
    auto sharedOf = [&](const GstSDPMedia *m) {
        QList<QPair<QString, QString>> out;
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a) {
            const GstSDPAttribute *attr = gst_sdp_media_get_attribute(m, a);
            if (shared.contains(keyOf(attr)))
                out.append({str(attr->key), str(attr->value)});
        }
        return out;
    };
    auto hasOwnOnly = [&](const GstSDPMedia *m) {
        for (guint a = 0; a < gst_sdp_media_attributes_len(m); ++a)
            if (ownOnly.contains(keyOf(gst_sdp_media_get_attribute(m, a))))
                return true;
        return false;
    };
    auto findMid = [this](const QString &mid) -> GstSDPMedia * {
        for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i)
            if (str(gst_sdp_media_get_attribute_val(gst_sdp_message_get_media(m_msg, i), "mid")) == mid)
                return mutableMedia(m_msg, int(i));
        return nullptr;
    };
    int changed = 0;
    for (guint g = 0; g < gst_sdp_message_attributes_len(m_msg); ++g) {
        const GstSDPAttribute *group = gst_sdp_message_get_attribute(m_msg, g);
        const QStringList parts = str(group->value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Fewer than three parts means the word BUNDLE and at most one mid, so there is no second
        // line to share with.
        if (str(group->key) != QLatin1String("group") || parts.value(0) != QLatin1String("BUNDLE") || parts.size() < 3)
            continue;
        const GstSDPMedia *tagged = findMid(parts.at(1));
        if (!tagged || gst_sdp_media_get_port(tagged) == 0)
            continue;
        // Held as copied strings, so it stays valid while other lines are edited. If the first
        // line leaves all of these to the session level the list is empty; the others then lose
        // theirs too and fall back to the same session values.
        const QList<QPair<QString, QString>> taggedTransport = sharedOf(tagged);
        for (const QString &mid : parts.mid(2)) {
            GstSDPMedia *m = findMid(mid);
            // As in requireIceAndDtls(), port 0 with bundle-only is a line in use and takes part;
            // port 0 alone is a rejected one and does not.
            if (!m || m == tagged
                || (gst_sdp_media_get_port(m) == 0 && !gst_sdp_media_get_attribute_val(m, "bundle-only")))
                continue;
            if (sharedOf(m) == taggedTransport && !hasOwnOnly(m))
                continue;
            // Old values go before the new ones are added; otherwise the line would carry two
            // ufrags or two fingerprints, and a reader might take the wrong one.
            for (int a = int(gst_sdp_media_attributes_len(m)) - 1; a >= 0; --a) {
                const QByteArray key = keyOf(gst_sdp_media_get_attribute(m, guint(a)));
                if (shared.contains(key) || ownOnly.contains(key))
                    gst_sdp_media_remove_attribute(m, guint(a));
            }
            for (const auto &[key, value] : taggedTransport)
                gst_sdp_media_add_attribute(m, key.toUtf8().constData(), value.toUtf8().constData());
            ++changed;
        }
    }
    return changed;
}

// Refuses one medium. Its m= line stays in the message with port 0, because offer and answer match
// m= lines by position and removing one would shift the rest.
void Sdp::rejectMedia(int mediaIndex)
{
    GstSDPMedia *m = mutableMedia(m_msg, mediaIndex);
    if (!m)
        return;
    const QString mid = str(gst_sdp_media_get_attribute_val(m, "mid"));
    gst_sdp_media_set_port_info(m, 0, 1);
    for (int a = int(gst_sdp_media_attributes_len(m)) - 1; a >= 0; --a) {
        const QString key = str(gst_sdp_media_get_attribute(m, guint(a))->key);
        // bundle-only has to go as well: with it, port 0 would still read as a line in use.
        if (key == QLatin1String("candidate") || key == QLatin1String("end-of-candidates") || key == QLatin1String("bundle-only"))
            gst_sdp_media_remove_attribute(m, guint(a));
    }
    // Groups refer to lines by mid, so a line without one cannot be in a group.
    if (mid.isEmpty())
        return;
    for (guint i = 0; i < gst_sdp_message_attributes_len(m_msg); ++i) {
        const GstSDPAttribute *a = gst_sdp_message_get_attribute(m_msg, i);
        if (str(a->key) != QLatin1String("group"))
            continue;
        QStringList parts = str(a->value).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.value(0) != QLatin1String("BUNDLE") || !parts.contains(mid))
            continue;
        parts.removeAll(mid);
        // One part left is the bare word BUNDLE, and the group goes altogether. Otherwise the
        // remaining mids are written back: rejecting "1" in "BUNDLE 0 1" leaves "BUNDLE 0".
        if (parts.size() <= 1) {
            gst_sdp_message_remove_attribute(m_msg, i);
        } else {
            GstSDPAttribute replacement;
            gst_sdp_attribute_set(&replacement, "group", parts.join(QLatin1Char(' ')).toUtf8().constData());
            // The message takes over the strings in replacement, so they are not freed here.
            gst_sdp_message_replace_attribute(m_msg, i, &replacement);
        }
        // The loop ends here, which also means that removing attribute i cannot make it skip the
        // next one.
        break;
    }
}

void Sdp::setDirection(int mediaIndex, MediaDirection direction)
{
    std::optional<MediaDirection> sessionDir;
    for (int i = int(gst_sdp_message_attributes_len(m_msg)) - 1; i >= 0; --i) {
        if (auto d = directionAttr(gst_sdp_message_get_attribute(m_msg, guint(i))->key)) {
            sessionDir = d;
            // Taken out so that each line states its own direction; the loop below writes the
            // value into the lines that relied on it.
            gst_sdp_message_remove_attribute(m_msg, guint(i));
        }
    }
    for (guint i = 0; i < gst_sdp_message_medias_len(m_msg); ++i) {
        GstSDPMedia *m = mutableMedia(m_msg, int(i));
        std::optional<MediaDirection> own;
        for (int a = int(gst_sdp_media_attributes_len(m)) - 1; a >= 0; --a) {
            if (auto d = directionAttr(gst_sdp_media_get_attribute(m, guint(a))->key)) {
                own = d;
                if (int(i) == mediaIndex)
                    gst_sdp_media_remove_attribute(m, guint(a));
            }
        }
        // A line that had no direction, in a session that had none either, gets nothing added and
        // keeps the default, sendrecv.
        if (int(i) == mediaIndex)
            gst_sdp_media_add_attribute(m, directionName(direction).toUtf8().constData(), "");
        else if (!own && sessionDir)
            gst_sdp_media_add_attribute(m, directionName(*sessionDir).toUtf8().constData(), "");
    }
}

// The order counts: offerAudioCodecs() appends the codecs the caller did not name in this order.
const QStringList &supportedAudioCodecs()
{
    static const QStringList codecs{QStringLiteral("OPUS"), QStringLiteral("PCMU"), QStringLiteral("PCMA")};
    return codecs;
}

// Takes the first usable codec in the order of the m= line, so the preference is that of the
// description and not that of supportedAudioCodecs(). nullopt means there is no common codec.
std::optional<RtpCodec> pickAudioCodec(const SdpMediaInfo &media)
{
    for (const RtpCodec &c : media.codecs) {
        // Opus is always written with 48000 and 2 channels in SDP, whatever is really sent; 0
        // channels lets through a description that left the count out.
        if (c.name == QLatin1String("OPUS") && c.clockRate == 48000 && (c.channels == 2 || c.channels == 0))
            return c;
        if ((c.name == QLatin1String("PCMU") || c.name == QLatin1String("PCMA")) && c.clockRate == 8000)
            return c;
    }
    return std::nullopt;
}

// An event format with the clock rate of the audio codec is preferred, since events share the RTP
// timestamps of the audio stream. With 48000 asked for and just 8000 on offer, that one is
// returned; nullopt means the peer offers no event format.
std::optional<RtpCodec> pickTelephoneEvent(const SdpMediaInfo &media, int clockRate)
{
    std::optional<RtpCodec> any;
    for (const RtpCodec &c : media.codecs) {
        if (!c.isTelephoneEvent())
            continue;
        if (c.clockRate == clockRate)
            return c;
        if (!any)
            any = c;
    }
    return any;
}

// VP8 at 90000 is the one format accepted, the same that offerVideoCodecs() offers.
std::optional<RtpCodec> pickVideoCodec(const SdpMediaInfo &media)
{
    for (const RtpCodec &c : media.codecs)
        if (c.name == QLatin1String("VP8") && c.clockRate == 90000)
            return c;
    return std::nullopt;
}

// Puts the caller's choice first, then the remaining supported codecs, so the order changes the
// preference but never shortens the offer. An order of "pcma" and "g729" gives PCMA, OPUS, PCMU:
// unknown names are dropped, and repeated ones count once.
QList<RtpCodec> offerAudioCodecs(const QStringList &order)
{
    QList<RtpCodec> out;
    QStringList names;
    for (const QString &n : order)
        if (supportedAudioCodecs().contains(n.toUpper()) && !names.contains(n.toUpper()))
            names.append(n.toUpper());
    for (const QString &n : supportedAudioCodecs())
        if (!names.contains(n))
            names.append(n);
    for (const QString &n : names) {
        // PCMU and PCMA have the fixed payload types 0 and 8. The others lie in the dynamic range
        // from 96 to 127, and must differ from each other because each number identifies one
        // format within the m= line.
        if (n == QLatin1String("OPUS"))
            out.append({n, 111, 48000, 2, QStringLiteral("minptime=10;useinbandfec=1")});
        else if (n == QLatin1String("PCMU"))
            out.append({n, 0, 8000, 0, {}});
        else if (n == QLatin1String("PCMA"))
            out.append({n, 8, 8000, 0, {}});
    }
    // One event format per audio clock rate, 48000 for Opus and 8000 for the other two, so
    // pickTelephoneEvent() can find a match for any of the codecs above.
    out.append({QStringLiteral("TELEPHONE-EVENT"), 101, 48000, 0, {}});
    out.append({QStringLiteral("TELEPHONE-EVENT"), 126, 8000, 0, {}});
    return out;
}

QList<RtpCodec> offerVideoCodecs()
{
    return {{QStringLiteral("VP8"), 96, 90000, 0, {}}};
}

// Builds one structure per codec, in the order of the list, which is the order of preference. The
// caller owns the caps returned; an empty list gives empty caps.
GstCaps *codecPreferenceCaps(MediaKind kind, const QList<RtpCodec> &codecs)
{
    GstCaps *caps = gst_caps_new_empty();
    for (const RtpCodec &c : codecs) {
        GstStructure *s = gst_structure_new("application/x-rtp",
                                            "media", G_TYPE_STRING, kind == MediaKind::Video ? "video" : "audio",
                                            "encoding-name", G_TYPE_STRING, c.name.toUtf8().constData(),
                                            "clock-rate", G_TYPE_INT, c.clockRate,
                                            "payload", G_TYPE_INT, c.payloadType, nullptr);
        // The channel count of the rtpmap is a string field in RTP caps; this is the "/2" of
        // "opus/48000/2".
        if (c.name == QLatin1String("OPUS"))
            gst_structure_set(s, "encoding-params", G_TYPE_STRING, "2", nullptr);
        // The fmtp of an event format is a bare list such as "0-15", with no key to name a field
        // after; fillTelephoneEventFmtp() writes it into the finished text.
        if (!c.isTelephoneEvent()) {
            for (const QString &param : c.fmtp.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
                const int eq = param.indexOf(QLatin1Char('='));
                // Skips a parameter without "=" or without a name before it.
                // "minptime=10;useinbandfec=1" gives two string fields, "10" and "1".
                if (eq <= 0)
                    continue;
                const QString key = param.left(eq).trimmed(), value = param.mid(eq + 1).trimmed();
                // A parameter called payload or media would overwrite the field of that name set
                // above.
                if (validFmtpKey(key) && key != QLatin1String("payload") && key != QLatin1String("media"))
                    gst_structure_set(s, key.toUtf8().constData(), G_TYPE_STRING, value.toUtf8().constData(), nullptr);
            }
        }
        // Lets the receiver of the video report lost packets (NACK) and ask for a new key frame
        // (PLI, FIR).
        if (kind == MediaKind::Video)
            gst_structure_set(s, "rtcp-fb-nack", G_TYPE_BOOLEAN, TRUE, "rtcp-fb-nack-pli", G_TYPE_BOOLEAN, TRUE,
                              "rtcp-fb-ccm-fir", G_TYPE_BOOLEAN, TRUE, nullptr);
        // The caps take ownership of s, so it is not freed here.
        gst_caps_append_structure(caps, s);
    }
    return caps;
}

// The inverse of directionAttr(): the names are exactly the attribute keys that setDirection()
// writes.
QString directionName(MediaDirection direction)
{
    switch (direction) {
    case MediaDirection::SendRecv: return QStringLiteral("sendrecv");
    case MediaDirection::SendOnly: return QStringLiteral("sendonly");
    case MediaDirection::RecvOnly: return QStringLiteral("recvonly");
    case MediaDirection::Inactive: return QStringLiteral("inactive");
    }
    return {};
}

// Directions are from the point of view of whoever wrote the description: in a peer's description,
// true means that the peer sends.
bool directionSends(MediaDirection direction)
{
    return direction == MediaDirection::SendRecv || direction == MediaDirection::SendOnly;
}

// Not the opposite of directionSends(): both are true for sendrecv and both are false for
// inactive.
bool directionReceives(MediaDirection direction)
{
    return direction == MediaDirection::SendRecv || direction == MediaDirection::RecvOnly;
}

} // namespace platform::gstmedia
