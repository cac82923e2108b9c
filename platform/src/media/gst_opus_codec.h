#pragma once
// The call's own Opus encoder and decoder, on libopus's single-stream API.
//
// GStreamer's opusenc/opusdec code every packet through the multistream API, which in Debian's libopus (built
// with custom modes) sizes a fresh decoder or encoder on each call and runs the CPU feature probe (cpuid) for
// it; on a virtual machine every cpuid traps to the hypervisor, and a call spent a measured 7.6 % of its CPU
// there. A call is always one mono stream (RTP's channel mapping family 0), so these elements need nothing of
// the multistream API: what they keep from opusenc/opusdec is what the call relies on (caps rtpopuspay and
// rtpopusdepay take, the encoder's frame latency, loss concealment on the jitter buffer's gaps).
//
// corvaneopusenc: mono S16 at 8/12/16/24/48 kHz in, one Opus packet per frame out. Properties "bitrate"
// (bit/s), "frame-size" (ms: 5, 10, 20 or 40) and "complexity" (0-10); always the general audio mode, in-band
// FEC and DTX off, constrained VBR, as the call had them.
// corvaneopusdec: Opus (a mono or stereo peer) in, 48 kHz mono S16 out; with the base class's "plc" on, a gap
// or an empty packet is concealed for its duration. A packet libopus cannot decode is concealed as well and
// reported once per run of bad packets with a warning on the bus. Read-only counters "concealed-samples" and
// "undecodable-packets" tell what it covered.

namespace platform::gstmedia {

inline constexpr const char *kOpusEncoderFactory = "corvaneopusenc";
inline constexpr const char *kOpusDecoderFactory = "corvaneopusdec";

// Makes both factories known to GStreamer (initialising it if needed). Idempotent and thread-safe; false when
// GStreamer refused the registration, in which case making either element fails with the usual "not installed".
bool registerOpusElements();

} // namespace platform::gstmedia
