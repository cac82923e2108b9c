#include "media_warm_start.h"

#include <gst/gst.h>

#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>

namespace platform {

namespace {

// The call's pipeline (send and receive, DTMF, echo canceller, sound server), the transport webrtcbin builds
// inside itself, and the ring tone's player.
constexpr const char *kFactories[] = {
    "webrtcbin", "nicesrc", "nicesink", "dtlssrtpenc", "dtlssrtpdec", "srtpenc", "srtpdec", "rtpbin",
    "rtpsession", "rtpjitterbuffer", "rtpopuspay", "rtpopusdepay", "opusenc", "opusdec", "rtpdtmfsrc",
    "rtpdtmfmux", "rtpdtmfdepay", "webrtcdsp", "webrtcechoprobe", "pulsesrc", "pulsesink", "audioconvert",
    "audioresample", "queue", "tee", "valve", "capsfilter", "volume", "funnel", "appsrc", "appsink",
    "fakesink", "audiotestsrc", "decodebin", "uridecodebin", "playbin", "typefind", "wavparse",
};

} // namespace

QStringList warmUpMediaLibraries()
{
    // gst_init guards itself: a UI-thread caller that comes while this runs waits for it, and none repeats it.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr))
        return {QStringLiteral("gstreamer")};
    QStringList missing;
    for (const char *name : kFactories) {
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

void warmUpMediaUi()
{
    QMediaDevices::defaultAudioOutput();
    delete new QMediaPlayer;
}

} // namespace platform
