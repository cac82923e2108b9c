#include "media_warm_start.h"

#include <gst/gst.h>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>

namespace platform {

namespace {

// The ring tone's player (and the call's sound server elements it shares), then the call's pipeline (send and
// receive, DTMF, echo canceller) and the transport webrtcbin builds inside itself. The call's Opus coder is the
// media engine's own (it comes in with the engine's library), not GStreamer's opus plugin.
constexpr const char *kSoundFactories[] = {
    "pulsesink", "audioconvert", "audioresample", "volume", "queue", "decodebin", "uridecodebin", "playbin",
    "typefind", "wavparse",
};
constexpr const char *kCallFactories[] = {
    "webrtcbin", "nicesrc", "nicesink", "dtlssrtpenc", "dtlssrtpdec", "srtpenc", "srtpdec", "rtpbin",
    "rtpsession", "rtpjitterbuffer", "rtpopuspay", "rtpopusdepay", "rtpdtmfsrc",
    "rtpdtmfmux", "rtpdtmfdepay", "webrtcdsp", "webrtcechoprobe", "pulsesrc", "tee", "valve", "capsfilter",
    "funnel", "appsrc", "appsink", "fakesink", "audiotestsrc",
};

template<size_t N>
QStringList load(const char *const (&factories)[N])
{
    // gst_init guards itself: a UI-thread caller that comes while this runs waits for it, and none repeats it.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        return {QStringLiteral("gstreamer")};
    QStringList missing;
    for (const char *name : factories) {
        GstElementFactory *factory = gst_element_factory_find(name);
        if (!factory) {
            missing << QString::fromLatin1(name);
            continue;
        }
        // Maps the plugin's library and runs its set-up once; one element made and dropped again sets up its
        // type (class, signals, pads) as the first call's would. No element leaves the NULL state, so no
        // device, sound server or network is touched.
        if (GstPluginFeature *loaded = gst_plugin_feature_load(GST_PLUGIN_FEATURE(factory))) {
            if (GstElement *element = gst_element_factory_create(GST_ELEMENT_FACTORY(loaded), nullptr))
                gst_object_unref(gst_object_ref_sink(element));
            gst_object_unref(loaded);
        }
        gst_object_unref(factory);
    }
    return missing;
}

} // namespace

QStringList warmUpSoundLibraries() { return load(kSoundFactories); }

QStringList warmUpMediaLibraries() { return load(kSoundFactories) + load(kCallFactories); }

void warmUpMediaUi()
{
    QMediaDevices::defaultAudioOutput();
    delete new QMediaPlayer;
}

} // namespace platform
