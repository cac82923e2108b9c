/*
 * Reduces an SDP body to what call control needs: whether it offers video, and in which direction
 * its first active audio line runs. summarizeSdp() parses the text with oSIP, takes the
 * session-level direction as the default, then walks the media lines, where an attribute on the
 * line itself overrides that default. The older way of holding, by an all-zero connection address,
 * is turned into a send-only direction so that isHold() covers both forms.
 */
#include "sip/sdp_util.h"

#include "sip/sip_message.h"

#include <osipparser2/sdp_message.h>

#include <memory>

namespace sip {

static bool directionOf(const osip_list_t *attributes, SdpDirection *out)
{
    // The first direction attribute wins. When none is found *out stays untouched, so the caller's
    // preset value serves as the default.
    for (int i = 0; i < osip_list_size(attributes); ++i) {
        auto *a = static_cast<sdp_attribute_t *>(osip_list_get(attributes, i));
        if (!a || !a->a_att_field)
            continue;
        const QByteArray f = QByteArray(a->a_att_field).toLower();
        if (f == "sendrecv") { *out = SdpDirection::SendRecv; return true; }
        if (f == "sendonly") { *out = SdpDirection::SendOnly; return true; }
        if (f == "recvonly") { *out = SdpDirection::RecvOnly; return true; }
        if (f == "inactive") { *out = SdpDirection::Inactive; return true; }
    }
    return false;
}

static bool hasAttribute(const osip_list_t *attributes, const char *name)
{
    for (int i = 0; i < osip_list_size(attributes); ++i) {
        auto *a = static_cast<sdp_attribute_t *>(osip_list_get(attributes, i));
        if (a && a->a_att_field && qstricmp(a->a_att_field, name) == 0)
            return true;
    }
    return false;
}

static bool zeroAddress(const sdp_connection_t *c) { return c && c->c_addr && qstrcmp(c->c_addr, "0.0.0.0") == 0; }

SdpSummary summarizeSdp(const QByteArray &text)
{
    SdpSummary s;
    if (text.trimmed().isEmpty())
        return s;
    ensureOsipParser();
    sdp_message_t *raw = nullptr;
    if (sdp_message_init(&raw) != 0)
        return s;
    std::unique_ptr<sdp_message_t, void (*)(sdp_message_t *)> sdp(raw, &sdp_message_free);
    const QByteArray z = text + '\0'; // sdp_message_parse reads a C string
    if (sdp_message_parse(raw, z.constData()) != 0)
        return s;
    // Set only after a successful parse. The earlier returns leave the defaults, under which
    // isHold() is false, so callers test valid before they act on a change of hold.
    s.valid = true;
    SdpDirection session = SdpDirection::SendRecv;
    directionOf(&raw->a_attributes, &session);
    bool firstAudio = true;
    for (int i = 0; i < osip_list_size(&raw->m_medias); ++i) {
        auto *m = static_cast<sdp_media_t *>(osip_list_get(&raw->m_medias, i));
        if (!m || !m->m_media)
            continue;
        const QByteArray kind = QByteArray(m->m_media).toLower();
        // Port 0 rejects an m-line, except one that is to travel only inside a BUNDLE group (RFC 8843).
        const bool enabled = !(m->m_port && qstrcmp(m->m_port, "0") == 0) || hasAttribute(&m->a_attributes, "bundle-only");
        if (kind == "video" && enabled)
            s.hasVideo = true;
        // Later audio lines are ignored, and a disabled one does not use up firstAudio: with a
        // rejected line followed by an active one, the second decides the direction.
        if (kind == "audio" && enabled && firstAudio) {
            firstAudio = false;
            s.hasAudio = true;
            SdpDirection d = session;
            directionOf(&m->a_attributes, &d);
            bool zero = zeroAddress(raw->c_connection);
            auto *mc = static_cast<sdp_connection_t *>(osip_list_get(&m->c_connections, 0));
            // A connection line of the media replaces the session's, so a zero address at session
            // level does not count when the audio line has a usable one.
            if (mc)
                zero = zeroAddress(mc);
            // c=0.0.0.0 is the RFC 2543 way of holding; the WebRTC placeholder address comes with ICE
            // candidates, so it only counts as hold without any.
            if (zero && d == SdpDirection::SendRecv && !text.contains("a=candidate"))
                d = SdpDirection::SendOnly;
            s.audioDirection = d;
        }
    }
    return s;
}

} // namespace sip
