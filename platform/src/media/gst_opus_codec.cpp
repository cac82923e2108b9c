#include "gst_opus_codec.h"

#include "gst_support.h"

#include <gst/audio/audio.h>
#include <gst/audio/gstaudiodecoder.h>
#include <gst/audio/gstaudioencoder.h>

#include <opus.h>

#include <atomic>
#include <cstring>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(corvane_opus_debug);
#define GST_CAT_DEFAULT corvane_opus_debug

namespace {

// Opus codes at these rates natively; anything else would need a resampler in front.
#define CORVANE_OPUS_RATES "rate=(int){ 48000, 24000, 16000, 12000, 8000 }"

constexpr int kDecodeRate = 48000;
// The longest packet Opus allows (120 ms at 48 kHz), and the step its concealment works in (2.5 ms).
constexpr int kMaxPacketSamples = 5760;
constexpr GstClockTimeDiff kConcealStep = 2500 * GST_USECOND;
// As opusenc: room for the biggest packet libopus can write at any frame size and bitrate.
constexpr opus_int32 kMaxPacketBytes = 4000;

// ---- Encoder ----------------------------------------------------------------------------------------------

enum { PROP_ENC_0, PROP_BITRATE, PROP_FRAME_SIZE, PROP_COMPLEXITY };
constexpr gint kDefaultBitrate = 32000;
constexpr gint kDefaultFrameMs = 20;
constexpr gint kDefaultComplexity = 5;

struct CorvaneOpusEnc {
    GstAudioEncoder parent;
    // Properties, under the object lock; a change reaches the running encoder through settingsChanged.
    gint bitrate;
    gint frameMs;
    gint complexity;
    std::atomic<bool> settingsChanged;
    // The streaming side: set up in set_format, used in handle_frame, released in stop.
    OpusEncoder *state;
    gint rate;
    gint frameSamples;
};
struct CorvaneOpusEncClass {
    GstAudioEncoderClass parent_class;
};

G_DEFINE_TYPE(CorvaneOpusEnc, corvane_opus_enc, GST_TYPE_AUDIO_ENCODER)

CorvaneOpusEnc *asEnc(gpointer p)
{
    return static_cast<CorvaneOpusEnc *>(p);
}

GstStaticPadTemplate encSinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)" GST_AUDIO_NE(S16) ", layout=(string)interleaved, "
                    CORVANE_OPUS_RATES ", channels=(int)1"));
GstStaticPadTemplate encSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-opus, channel-mapping-family=(int)0, channels=(int)1, " CORVANE_OPUS_RATES));

// With the streaming side's encoder, on the streaming thread (or before it runs).
void applyEncoderSettings(CorvaneOpusEnc *enc)
{
    GST_OBJECT_LOCK(enc);
    const gint bitrate = enc->bitrate;
    const gint complexity = enc->complexity;
    enc->settingsChanged = false;
    GST_OBJECT_UNLOCK(enc);
    opus_encoder_ctl(enc->state, OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(enc->state, OPUS_SET_COMPLEXITY(complexity));
}

gboolean encStop(GstAudioEncoder *benc)
{
    CorvaneOpusEnc *enc = asEnc(benc);
    if (enc->state) {
        opus_encoder_destroy(enc->state);
        enc->state = nullptr;
    }
    return TRUE;
}

gboolean encSetFormat(GstAudioEncoder *benc, GstAudioInfo *info)
{
    CorvaneOpusEnc *enc = asEnc(benc);
    const gint rate = GST_AUDIO_INFO_RATE(info);
    encStop(benc);
    int err = OPUS_OK;
    // The general audio mode, not the voice mode: at 32 kbit/s mono it codes speech in CELT alone, full band,
    // in about a third of the voice mode's encoder time at the same delay.
    enc->state = opus_encoder_create(rate, 1, OPUS_APPLICATION_AUDIO, &err);
    if (!enc->state || err != OPUS_OK) {
        GST_ELEMENT_ERROR(enc, LIBRARY, INIT, ("Could not set up the Opus encoder for %d Hz mono: %s", rate,
                                               opus_strerror(err)), (nullptr));
        enc->state = nullptr;
        return FALSE;
    }
    // What the call had from opusenc's defaults: constrained VBR, full band as far as the rate allows, no
    // in-band FEC, no DTX (the peer's jitter buffer would take a silence gap for loss).
    opus_encoder_ctl(enc->state, OPUS_SET_VBR(1));
    opus_encoder_ctl(enc->state, OPUS_SET_VBR_CONSTRAINT(1));
    opus_encoder_ctl(enc->state, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_FULLBAND));
    opus_encoder_ctl(enc->state, OPUS_SET_INBAND_FEC(0));
    opus_encoder_ctl(enc->state, OPUS_SET_DTX(0));
    opus_encoder_ctl(enc->state, OPUS_SET_PACKET_LOSS_PERC(0));
    applyEncoderSettings(enc);

    GST_OBJECT_LOCK(enc);
    const gint frameMs = enc->frameMs;
    GST_OBJECT_UNLOCK(enc);
    enc->rate = rate;
    enc->frameSamples = rate * frameMs / 1000;
    gst_audio_encoder_set_frame_samples_min(benc, enc->frameSamples);
    gst_audio_encoder_set_frame_samples_max(benc, enc->frameSamples);
    gst_audio_encoder_set_frame_max(benc, 1);
    // A frame waits until it is whole: that is the encoder's share of the call's delay.
    const GstClockTime latency = gst_util_uint64_scale_int(enc->frameSamples, GST_SECOND, rate);
    gst_audio_encoder_set_latency(benc, latency, latency);

    GstCaps *caps = gst_caps_new_simple("audio/x-opus", "rate", G_TYPE_INT, rate, "channels", G_TYPE_INT, 1,
                                        "channel-mapping-family", G_TYPE_INT, 0, "stream-count", G_TYPE_INT, 1,
                                        "coupled-count", G_TYPE_INT, 0, nullptr);
    const gboolean ok = gst_audio_encoder_set_output_format(benc, caps);
    gst_caps_unref(caps);
    GST_DEBUG_OBJECT(enc, "%d Hz, %d ms frames (%d samples)", rate, frameMs, enc->frameSamples);
    return ok;
}

GstFlowReturn encHandleFrame(GstAudioEncoder *benc, GstBuffer *buf)
{
    CorvaneOpusEnc *enc = asEnc(benc);
    // Draining: nothing is held back (RTP carries no pre-skip to account for), so there is nothing to flush.
    if (!buf)
        return GST_FLOW_OK;
    if (!enc->state)
        return GST_FLOW_NOT_NEGOTIATED;
    if (enc->settingsChanged)
        applyEncoderSettings(enc);

    GstMapInfo in;
    if (!gst_buffer_map(buf, &in, GST_MAP_READ))
        return GST_FLOW_ERROR;
    const gsize frameBytes = gsize(enc->frameSamples) * sizeof(opus_int16);
    const gint inSamples = gint(std::min(in.size, frameBytes) / sizeof(opus_int16));
    const opus_int16 *pcm = reinterpret_cast<const opus_int16 *>(in.data);
    std::vector<opus_int16> padded;
    if (in.size < frameBytes) {
        // The last partial frame of a drain: topped up with silence, only its own samples counted.
        padded.assign(size_t(enc->frameSamples), 0);
        std::memcpy(padded.data(), in.data, in.size);
        pcm = padded.data();
    }
    GstBuffer *out = gst_audio_encoder_allocate_output_buffer(benc, kMaxPacketBytes);
    GstMapInfo om;
    gst_buffer_map(out, &om, GST_MAP_WRITE);
    const opus_int32 n = opus_encode(enc->state, pcm, enc->frameSamples, om.data, kMaxPacketBytes);
    gst_buffer_unmap(out, &om);
    gst_buffer_unmap(buf, &in);
    if (n < 0) {
        gst_buffer_unref(out);
        GST_ELEMENT_ERROR(enc, STREAM, ENCODE, ("Opus encoding failed: %s", opus_strerror(n)), (nullptr));
        return GST_FLOW_ERROR;
    }
    gst_buffer_set_size(out, gsize(n));
    return gst_audio_encoder_finish_frame(benc, out, inSamples);
}

void encSetProperty(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    CorvaneOpusEnc *enc = asEnc(object);
    switch (id) {
    case PROP_BITRATE:
        GST_OBJECT_LOCK(enc);
        enc->bitrate = g_value_get_int(value);
        GST_OBJECT_UNLOCK(enc);
        enc->settingsChanged = true;
        break;
    case PROP_COMPLEXITY:
        GST_OBJECT_LOCK(enc);
        enc->complexity = g_value_get_int(value);
        GST_OBJECT_UNLOCK(enc);
        enc->settingsChanged = true;
        break;
    case PROP_FRAME_SIZE: {
        const gint ms = g_value_get_int(value);
        if (ms != 5 && ms != 10 && ms != 20 && ms != 40) {
            g_warning("%s: frame-size %d ms is not one of 5, 10, 20, 40; keeping %d ms", GST_OBJECT_NAME(enc), ms,
                      enc->frameMs);
            break;
        }
        // Takes effect at the next format: the base class's frame size cannot change under a running stream.
        GST_OBJECT_LOCK(enc);
        enc->frameMs = ms;
        GST_OBJECT_UNLOCK(enc);
        break;
    }
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
}

void encGetProperty(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    CorvaneOpusEnc *enc = asEnc(object);
    GST_OBJECT_LOCK(enc);
    switch (id) {
    case PROP_BITRATE:
        g_value_set_int(value, enc->bitrate);
        break;
    case PROP_COMPLEXITY:
        g_value_set_int(value, enc->complexity);
        break;
    case PROP_FRAME_SIZE:
        g_value_set_int(value, enc->frameMs);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(enc);
}

void encFinalize(GObject *object)
{
    encStop(GST_AUDIO_ENCODER(object));
    G_OBJECT_CLASS(corvane_opus_enc_parent_class)->finalize(object);
}

void corvane_opus_enc_class_init(CorvaneOpusEncClass *klass)
{
    GObjectClass *gobject = G_OBJECT_CLASS(klass);
    gobject->set_property = encSetProperty;
    gobject->get_property = encGetProperty;
    gobject->finalize = encFinalize;
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(gobject, PROP_BITRATE,
                                    g_param_spec_int("bitrate", "Bitrate", "Target bitrate in bit/s", 6000, 510000,
                                                     kDefaultBitrate, flags));
    g_object_class_install_property(gobject, PROP_FRAME_SIZE,
                                    g_param_spec_int("frame-size", "Frame size", "Frame duration in ms: 5, 10, 20 or 40",
                                                     5, 40, kDefaultFrameMs, flags));
    g_object_class_install_property(gobject, PROP_COMPLEXITY,
                                    g_param_spec_int("complexity", "Complexity", "Encoder complexity", 0, 10,
                                                     kDefaultComplexity, flags));

    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &encSinkTemplate);
    gst_element_class_add_static_pad_template(element, &encSrcTemplate);
    gst_element_class_set_static_metadata(element, "Opus mono encoder", "Codec/Encoder/Audio",
                                          "Codes a mono stream in Opus with libopus's single-stream API", "corvane");

    GstAudioEncoderClass *base = GST_AUDIO_ENCODER_CLASS(klass);
    base->stop = encStop;
    base->set_format = encSetFormat;
    base->handle_frame = encHandleFrame;
}

void corvane_opus_enc_init(CorvaneOpusEnc *enc)
{
    enc->bitrate = kDefaultBitrate;
    enc->frameMs = kDefaultFrameMs;
    enc->complexity = kDefaultComplexity;
    new (&enc->settingsChanged) std::atomic<bool>(false);
    enc->state = nullptr;
    enc->rate = 0;
    enc->frameSamples = 0;
    GST_PAD_SET_ACCEPT_TEMPLATE(GST_AUDIO_ENCODER_SINK_PAD(enc));
}

// ---- Decoder ----------------------------------------------------------------------------------------------

enum { PROP_DEC_0, PROP_CONCEALED_SAMPLES, PROP_UNDECODABLE_PACKETS };

struct CorvaneOpusDec {
    GstAudioDecoder parent;
    // The streaming side.
    OpusDecoder *state;
    // Concealment asked for but not yet given: under one step of 2.5 ms, or over after rounding (negative).
    GstClockTimeDiff concealDebt;
    // What a gap of unknown length is taken to span: the last packet's duration.
    gint lastPacketSamples;
    bool inBadRun;
    // The base class's chain function, which decChain hands every non-empty buffer to.
    GstPadChainFunction baseChain;
    // Counters, under the object lock.
    guint64 concealedSamples;
    guint64 undecodablePackets;
};
struct CorvaneOpusDecClass {
    GstAudioDecoderClass parent_class;
};

G_DEFINE_TYPE(CorvaneOpusDec, corvane_opus_dec, GST_TYPE_AUDIO_DECODER)

CorvaneOpusDec *asDec(gpointer p)
{
    return static_cast<CorvaneOpusDec *>(p);
}

// rtpopusdepay says channels=2 for a peer that announces stereo; the decoder downmixes it to mono.
GstStaticPadTemplate decSinkTemplate =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("audio/x-opus, channel-mapping-family=(int)0"));
GstStaticPadTemplate decSrcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)" GST_AUDIO_NE(S16) ", layout=(string)interleaved, rate=(int)48000, "
                    "channels=(int)1"));

void resetDecoderState(CorvaneOpusDec *dec)
{
    dec->concealDebt = 0;
    dec->lastPacketSamples = kDecodeRate / 50;
    dec->inBadRun = false;
}

gboolean decStart(GstAudioDecoder *bdec)
{
    CorvaneOpusDec *dec = asDec(bdec);
    resetDecoderState(dec);
    GST_OBJECT_LOCK(dec);
    dec->concealedSamples = dec->undecodablePackets = 0;
    GST_OBJECT_UNLOCK(dec);
    // The base class forgets this with the rest of its context on every start.
    gst_audio_decoder_set_plc_aware(bdec, TRUE);
    return TRUE;
}

gboolean decStop(GstAudioDecoder *bdec)
{
    CorvaneOpusDec *dec = asDec(bdec);
    if (dec->state) {
        opus_decoder_destroy(dec->state);
        dec->state = nullptr;
    }
    return TRUE;
}

gboolean decSetFormat(GstAudioDecoder *bdec, GstCaps *caps)
{
    CorvaneOpusDec *dec = asDec(bdec);
    GST_DEBUG_OBJECT(dec, "input %" GST_PTR_FORMAT, caps);
    if (!dec->state) {
        int err = OPUS_OK;
        // One mono decoder whatever the peer sends: libopus folds a stereo packet into it itself.
        dec->state = opus_decoder_create(kDecodeRate, 1, &err);
        if (!dec->state || err != OPUS_OK) {
            GST_ELEMENT_ERROR(dec, LIBRARY, INIT, ("Could not set up the Opus decoder: %s", opus_strerror(err)),
                              (nullptr));
            dec->state = nullptr;
            return FALSE;
        }
        // Intensity stereo's phase inversion cancels out in a mono downmix.
        opus_decoder_ctl(dec->state, OPUS_SET_PHASE_INVERSION_DISABLED(1));
    }
    GstAudioInfo info;
    gst_audio_info_init(&info);
    gst_audio_info_set_format(&info, GST_AUDIO_FORMAT_S16, kDecodeRate, 1, nullptr);
    return gst_audio_decoder_set_output_format(bdec, &info);
}

// Fills `duration` (plus what earlier gaps left over) with libopus's concealment, in whole 2.5 ms steps.
// Returns nullptr while the gap is still under one step; the rest is carried to the next one.
GstBuffer *conceal(CorvaneOpusDec *dec, GstClockTime duration)
{
    const GstClockTimeDiff wanted = GstClockTimeDiff(duration) + dec->concealDebt;
    const GstClockTimeDiff steps = (wanted + kConcealStep / 2) / kConcealStep;
    if (steps <= 0) {
        dec->concealDebt = wanted;
        return nullptr;
    }
    dec->concealDebt = wanted - steps * kConcealStep;
    const gint samples = gint(steps * (kDecodeRate / 400));
    GstBuffer *out = gst_audio_decoder_allocate_output_buffer(GST_AUDIO_DECODER(dec), gsize(samples) * 2);
    GstMapInfo om;
    gst_buffer_map(out, &om, GST_MAP_WRITE);
    auto *pcm = reinterpret_cast<opus_int16 *>(om.data);
    gint done = 0;
    while (done < samples) {
        const int n = opus_decode(dec->state, nullptr, 0, pcm + done, std::min(samples - done, kMaxPacketSamples), 0);
        if (n <= 0) {
            // Not expected for a concealment call; silence keeps the output's timing.
            std::memset(pcm + done, 0, gsize(samples - done) * 2);
            break;
        }
        done += n;
    }
    gst_buffer_unmap(out, &om);
    GST_OBJECT_LOCK(dec);
    dec->concealedSamples += guint64(samples);
    GST_OBJECT_UNLOCK(dec);
    GST_LOG_OBJECT(dec, "concealed %d samples", samples);
    return out;
}

GstClockTime samplesToTime(gint samples)
{
    return gst_util_uint64_scale_int(guint64(samples), GST_SECOND, kDecodeRate);
}

GstFlowReturn decHandleFrame(GstAudioDecoder *bdec, GstBuffer *buf)
{
    CorvaneOpusDec *dec = asDec(bdec);
    // Draining: the decoder holds nothing back.
    if (!buf)
        return GST_FLOW_OK;
    if (!dec->state)
        return GST_FLOW_NOT_NEGOTIATED;

    GstMapInfo in;
    if (!gst_buffer_map(buf, &in, GST_MAP_READ))
        return GST_FLOW_ERROR;
    GstBuffer *out = nullptr;
    if (in.size == 0) {
        // A gap the jitter buffer reported (the base class hands it over as an empty buffer with the gap's
        // duration), or an empty packet: a loss either way.
        const GstClockTime d = GST_BUFFER_DURATION_IS_VALID(buf) && GST_BUFFER_DURATION(buf) > 0
                                   ? GST_BUFFER_DURATION(buf)
                                   : samplesToTime(dec->lastPacketSamples);
        out = conceal(dec, d);
    } else {
        // Room for what the packet's own table of contents says it holds (a 20 ms packet, not the longest
        // Opus allows); a table libopus cannot read gets the most, and libopus's decode says what is wrong.
        const int told = opus_decoder_get_nb_samples(dec->state, in.data, opus_int32(in.size));
        const int room = told > 0 && told <= kMaxPacketSamples ? told : kMaxPacketSamples;
        out = gst_audio_decoder_allocate_output_buffer(bdec, gsize(room) * 2);
        GstMapInfo om;
        gst_buffer_map(out, &om, GST_MAP_WRITE);
        const int n = opus_decode(dec->state, in.data, opus_int32(in.size), reinterpret_cast<opus_int16 *>(om.data),
                                  room, 0);
        gst_buffer_unmap(out, &om);
        if (n >= 0) {
            gst_buffer_set_size(out, gsize(n) * 2);
            if (n > 0)
                dec->lastPacketSamples = n;
            dec->inBadRun = false;
        } else {
            gst_buffer_unref(out);
            // As long as the packets before it: its own table of contents is as suspect as the rest of it.
            const gint samples = dec->lastPacketSamples;
            GST_OBJECT_LOCK(dec);
            ++dec->undecodablePackets;
            GST_OBJECT_UNLOCK(dec);
            if (!dec->inBadRun) {
                GST_ELEMENT_WARNING(dec, STREAM, DECODE,
                                    ("An Opus packet of %u bytes could not be decoded (%s); %d ms concealed",
                                     guint(in.size), opus_strerror(n), samples * 1000 / kDecodeRate),
                                    (nullptr));
            } else {
                GST_DEBUG_OBJECT(dec, "undecodable packet of %u bytes: %s", guint(in.size), opus_strerror(n));
            }
            dec->inBadRun = true;
            out = conceal(dec, samplesToTime(samples));
        }
    }
    gst_buffer_unmap(buf, &in);
    return gst_audio_decoder_finish_frame(bdec, out, 1);
}

// The base class drops an empty buffer unseen; an empty packet is a loss all the same, so it takes the way a
// jitter buffer's gap does (and is concealed when "plc" is on).
GstFlowReturn decChain(GstPad *pad, GstObject *parent, GstBuffer *buf)
{
    CorvaneOpusDec *dec = asDec(parent);
    if (gst_buffer_get_size(buf) > 0)
        return dec->baseChain(pad, parent, buf);
    const GstClockTime pts = GST_BUFFER_PTS(buf);
    const GstClockTime duration = GST_BUFFER_DURATION_IS_VALID(buf) && GST_BUFFER_DURATION(buf) > 0
                                      ? GST_BUFFER_DURATION(buf)
                                      : samplesToTime(dec->lastPacketSamples);
    gst_buffer_unref(buf);
    if (GST_CLOCK_TIME_IS_VALID(pts))
        gst_pad_send_event(pad, gst_event_new_gap(pts, duration));
    else
        GST_DEBUG_OBJECT(dec, "empty packet without a time: nothing to conceal it at");
    return GST_FLOW_OK;
}

void decFlush(GstAudioDecoder *bdec, gboolean hard)
{
    CorvaneOpusDec *dec = asDec(bdec);
    dec->concealDebt = 0;
    if (hard && dec->state)
        opus_decoder_ctl(dec->state, OPUS_RESET_STATE);
}

void decGetProperty(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    CorvaneOpusDec *dec = asDec(object);
    GST_OBJECT_LOCK(dec);
    switch (id) {
    case PROP_CONCEALED_SAMPLES:
        g_value_set_uint64(value, dec->concealedSamples);
        break;
    case PROP_UNDECODABLE_PACKETS:
        g_value_set_uint64(value, dec->undecodablePackets);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
    }
    GST_OBJECT_UNLOCK(dec);
}

void decFinalize(GObject *object)
{
    decStop(GST_AUDIO_DECODER(object));
    G_OBJECT_CLASS(corvane_opus_dec_parent_class)->finalize(object);
}

void corvane_opus_dec_class_init(CorvaneOpusDecClass *klass)
{
    GObjectClass *gobject = G_OBJECT_CLASS(klass);
    gobject->get_property = decGetProperty;
    gobject->finalize = decFinalize;
    const auto flags = GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(gobject, PROP_CONCEALED_SAMPLES,
                                    g_param_spec_uint64("concealed-samples", "Concealed samples",
                                                        "48 kHz samples made up for lost or undecodable packets", 0,
                                                        G_MAXUINT64, 0, flags));
    g_object_class_install_property(gobject, PROP_UNDECODABLE_PACKETS,
                                    g_param_spec_uint64("undecodable-packets", "Undecodable packets",
                                                        "Packets libopus rejected", 0, G_MAXUINT64, 0, flags));

    GstElementClass *element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &decSinkTemplate);
    gst_element_class_add_static_pad_template(element, &decSrcTemplate);
    gst_element_class_set_static_metadata(element, "Opus mono decoder", "Codec/Decoder/Audio",
                                          "Decodes Opus to 48 kHz mono with libopus's single-stream API", "corvane");

    GstAudioDecoderClass *base = GST_AUDIO_DECODER_CLASS(klass);
    base->start = decStart;
    base->stop = decStop;
    base->set_format = decSetFormat;
    base->handle_frame = decHandleFrame;
    base->flush = decFlush;
}

void corvane_opus_dec_init(CorvaneOpusDec *dec)
{
    dec->state = nullptr;
    dec->concealedSamples = dec->undecodablePackets = 0;
    resetDecoderState(dec);
    GstAudioDecoder *bdec = GST_AUDIO_DECODER(dec);
    gst_audio_decoder_set_needs_format(bdec, TRUE);
    gst_audio_decoder_set_use_default_pad_acceptcaps(bdec, TRUE);
    GstPad *sink = GST_AUDIO_DECODER_SINK_PAD(dec);
    GST_PAD_SET_ACCEPT_TEMPLATE(sink);
    dec->baseChain = GST_PAD_CHAINFUNC(sink);
    gst_pad_set_chain_function(sink, decChain);
}

gboolean registerElements(GstPlugin *plugin)
{
    GST_DEBUG_CATEGORY_INIT(corvane_opus_debug, "corvaneopus", 0, "the call's Opus encoder and decoder");
    // No rank: decodebin and friends keep choosing GStreamer's own, which play files and ring tones too.
    return gst_element_register(plugin, platform::gstmedia::kOpusEncoderFactory, GST_RANK_NONE,
                                corvane_opus_enc_get_type())
        && gst_element_register(plugin, platform::gstmedia::kOpusDecoderFactory, GST_RANK_NONE,
                                corvane_opus_dec_get_type());
}

} // namespace

namespace platform::gstmedia {

bool registerOpusElements()
{
    static const bool registered = [] {
        ensureGstInitialized();
        return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "corvaneopus",
                                          "Opus coding of a call's mono stream", registerElements, "1.0",
                                          "Proprietary", "corvane", "corvane", "corvane")
            == TRUE;
    }();
    return registered;
}

} // namespace platform::gstmedia
