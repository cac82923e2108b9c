#pragma once
// The real media engine set up for a call between two ends on this machine: test sources (each end a tone
// of its own and the test picture), nothing played to a device, no echo canceller, ICE on loopback only, and
// small pictures that keep video light on a loaded machine. For the tests that link the media engine.

#include "gst_media_engine.h"

namespace testenv {

inline platform::GstMediaOptions loopbackMedia(double toneHz)
{
    platform::GstMediaOptions o;
    o.testSources = true;
    o.testToneHz = toneHz;
    o.playToDevice = false;
    o.echoCancel = false;
    o.loopbackIceOnly = true;
    o.videoWidth = 320;
    o.videoHeight = 240;
    o.videoFps = 15;
    return o;
}

} // namespace testenv
