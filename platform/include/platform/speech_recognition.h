#pragma once
// Speech recognition: words spoken into the microphone, as text, while the program listens.
//
//     platform::SpeechRecognition *speech = services::get<platform::SpeechRecognition>();
//     const bool ok = co_await speech->initialize(onError, onStatus);   // false: nothing to listen with
//     if (ok)
//         speech->listen([](const platform::SpeechResult &r) { field.setText(r.words); });
//     ...
//     speech->stop();
//
// One listening session at a time. Statuses go to the status callback as they happen: kListening when
// listening starts, kNotListening when it stops, then kDone once the session is over (after the final
// words, at the end of the input, after stop() or after an error). Errors go to the error callback as a
// short text; an error ends the session. Callbacks run on the UI thread, never from inside the call that
// caused them. Every call is made on the UI thread; the service is owned by the host and outlives the app.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace platform {

struct SpeechResult {
    // Every word recognised in this session so far (a later result replaces an earlier one).
    QString words;
    // The recogniser's last word on this session: kDone follows.
    bool final = false;
};

class SpeechRecognition {
public:
    static constexpr const char *kKey = "speech_recognition";
    using Interface = SpeechRecognition;

    static constexpr const char *kListening = "listening";
    static constexpr const char *kNotListening = "notListening";
    static constexpr const char *kDone = "done";
    // The error text when there is no recogniser, no speech model or no microphone.
    static constexpr const char *kNotAvailable = "not available";

    using ErrorCallback = std::function<void(const QString &error)>;
    using StatusCallback = std::function<void(const QString &status)>;
    using ResultCallback = std::function<void(const SpeechResult &result)>;

    virtual ~SpeechRecognition() = default;

    // Checks that a recogniser, its model and a microphone exist and keeps the callbacks (they replace
    // earlier ones). False, and kNotAvailable to onError, when something is missing. Never throws.
    virtual QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) = 0;
    // Starts a session. Without a successful initialize(), or while a session runs, it reports an error
    // and changes nothing.
    virtual void listen(ResultCallback onResult) = 0;
    // Ends the session (no more results); nothing happens without one.
    virtual void stop() = 0;
    virtual bool isListening() const = 0;
};

} // namespace platform
