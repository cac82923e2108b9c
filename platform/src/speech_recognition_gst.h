#pragma once
#include <platform/speech_recognition.h>

#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace platform {

// Recognition with PocketSphinx inside a GStreamer pipeline: the default microphone (or, for tests, a WAV
// file) converted to 16 kHz mono, decoded against the installed US-English model. The partial hypotheses are
// the results; the first final one (the end of an utterance, or of the file) ends the session.
//
// The model takes seconds to load, so pipelines start and stop on GStreamer's own threads; their messages
// come back to the UI thread through queued calls, tagged with their session so a late one of an ended
// session is dropped.
class GstSpeechRecognition : public QObject, public SpeechRecognition {
    Q_OBJECT
public:
    static constexpr const char *kDefaultModelDirectory = "/usr/share/pocketsphinx/model/en-us";
    static constexpr int kDefaultSessionLimitMs = 30000;

    struct Options {
        // Holds the acoustic model folder "en-us", "en-us.lm.bin" and "cmudict-en-us.dict".
        QString modelDirectory = QString::fromLatin1(kDefaultModelDirectory);
        // Test hook: a WAV file read in place of the microphone (then no microphone is needed).
        QString testSourceFile;
        // A session that has not ended by itself is stopped after this long.
        int sessionLimitMs = kDefaultSessionLimitMs;
    };

    GstSpeechRecognition();
    explicit GstSpeechRecognition(Options options);
    ~GstSpeechRecognition() override;

    QCoro::Task<bool> initialize(ErrorCallback onError, StatusCallback onStatus) override;
    void listen(ResultCallback onResult) override;
    void stop() override;
    bool isListening() const override { return m_session != 0; }

    // What is missing for recognition on this machine; empty when nothing is.
    QString missingPart() const;

private:
    struct Pipeline;
    void onMessage(quint64 session, int kind, const QString &text, bool final);
    void endSession();
    void reportError(const QString &text);
    void reportStatus(const QString &status);

    Options m_options;
    bool m_available = false;
    ErrorCallback m_onError;
    StatusCallback m_onStatus;
    ResultCallback m_onResult;
    std::shared_ptr<Pipeline> m_pipeline;
    quint64 m_session = 0;
    quint64 m_lastSession = 0;
    QTimer m_limit;
};

} // namespace platform
