#pragma once
// What the agent itself needs to know of an SDP body (parsed with oSIP's SDP parser): whether it has
// video and which direction its audio has, for hold detection.

#include <QByteArray>

namespace sip {

enum class SdpDirection { SendRecv, SendOnly, RecvOnly, Inactive };

struct SdpSummary {
    bool valid = false;
    bool hasAudio = false;
    bool hasVideo = false;        // a video m-line with a port other than 0
    SdpDirection audioDirection = SdpDirection::SendRecv;
    // The peer stops sending to us: sendonly/inactive, or the old c=0.0.0.0 form.
    bool isHold() const { return audioDirection == SdpDirection::SendOnly || audioDirection == SdpDirection::Inactive; }
};

SdpSummary summarizeSdp(const QByteArray &sdp);

} // namespace sip
