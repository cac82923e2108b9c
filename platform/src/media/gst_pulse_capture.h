#pragma once
// The microphone through the sound server, with no thread of its own per capture.
//
// GStreamer's pulsesrc brings three threads to every capture (a PulseAudio threaded main loop, the audio
// ring buffer's reader and the source's push task) and hands each 20 ms block across all three before the
// call's send path sees it. corvanepulsesrc instead shares one PulseAudio threaded main loop (thread
// "pulse-capture") among all captures of the process, and pushes every whole block downstream from that
// loop's read callback. The loop exists while some capture is out of NULL and stops with the last.
//
// corvanepulsesrc: a live source of mono S16 at "rate" (the sound server converts from the device's
// format). Properties: "device" (a source's name; empty: the server's default), "rate", "period-ms" (the
// block pushed, and the fragment asked of the server), "stream-name" (what the server lists;
// "Record Stream" as pulsesrc's). Buffers carry the time their first sample was captured, from the
// server's latency; the element answers the latency query with one period as its least and four as its
// most, as pulsesrc did with latency-time and buffer-time. Errors: "Failed to connect: ..." when no server
// answers, "Failed to connect stream: ..." for a missing device (both while starting), and "The microphone
// was disconnected: ..." when the server drops the stream mid-call (its device removed).
//
// While something downstream blocks a push, every capture of the process waits: the call's send path
// keeps its valve (which drops while the call is not yet verified or on hold) before anything that may
// block.

namespace platform::gstmedia {

inline constexpr const char *kPulseCaptureFactory = "corvanepulsesrc";

// Makes the factory known to GStreamer (initialising it if needed). Idempotent and thread-safe.
bool registerPulseCapture();

} // namespace platform::gstmedia
