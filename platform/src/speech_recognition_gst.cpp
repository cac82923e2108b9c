// GStreamer's headers go first: Qt's keyword macros must not reach them.
#include <gst/gst.h>

#include "speech_recognition_gst.h"

#include <QDebug>
#include <QFileInfo>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <mutex>

namespace platform {

namespace {

// Passed on as a plain int, because the class declaration in the header cannot see this enum.
enum MessageKind { Hypothesis, EndOfStream, Error };

bool gstReady()
{
    // Initialised once, on the first call. A failure is remembered as well, so later calls return
    // false without trying again.
    static const bool ready = [] {
        GError *error = nullptr;
        // Unlike gst_init(), this reports failure instead of ending the program.
        const bool ok = gst_init_check(nullptr, nullptr, &error);
        if (error) {
            qWarning("speech recognition: GStreamer did not start: %s", error->message);
            g_error_free(error);
        }
        return ok;
    }();
    return ready;
}

// Starts and stops run here, one at a time and in the order asked for, so a stop never overtakes the start
// before it (which would leave the microphone open).
QThreadPool &stateChanges()
{
    // A single thread turns the pool into a queue. The expiry of -1 keeps that thread alive
    // between sessions, and the pool is never deleted, so no destructor waits on it at exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

bool hasElement(const char *factory)
{
    // Looks only in the registry and makes no element. The factory comes with a reference that has
    // to be given back.
    GstElementFactory *found = gst_element_factory_find(factory);
    if (found)
        gst_object_unref(found);
    return found != nullptr;
}

} // namespace

// The link from a pipeline's streaming threads to the recogniser: cleared (under its lock) when the
// session ends or the recogniser goes, after which nothing more is handed over.
struct GstSpeechRecognition::Pipeline {
    // Stands for one reference to the pipeline. The struct does not release it: the stop task
    // queued by endSession() does, or the recogniser's destructor.
    GstElement *element = nullptr;
    std::mutex lock;
    // Guarded by lock, since streaming threads read it while the recogniser's thread clears it.
    GstSpeechRecognition *target = nullptr;
    quint64 session = 0;

    // Runs on whichever thread posted the bus message. Holding the lock while queueing keeps the
    // target alive, because its destructor takes the same lock first. A call still queued when the
    // target dies is discarded by Qt, as the target is its context object.
    void post(int kind, QString text, bool final)
    {
        std::lock_guard guard(lock);
        if (!target)
            return;
        QMetaObject::invokeMethod(target, [t = target, s = session, kind, text = std::move(text), final] {
            t->onMessage(s, kind, text, final);
        }, Qt::QueuedConnection);
    }

    // A synchronous bus handler, called on the posting thread before the message would enter the
    // bus queue. No main loop has to watch the bus, but nothing here may touch the recogniser
    // except through post().
    static GstBusSyncReply onBus(GstBus *, GstMessage *message, gpointer data)
    {
        auto *self = static_cast<Pipeline *>(data);
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT: {
            const GstStructure *s = gst_message_get_structure(message);
            if (s && gst_structure_has_name(s, "pocketsphinx")) {
                const gchar *hypothesis = gst_structure_get_string(s, "hypothesis");
                // Stays false when the structure has no such field, so the text then counts as a
                // partial hypothesis.
                gboolean final = FALSE;
                gst_structure_get_boolean(s, "final", &final);
                self->post(Hypothesis, QString::fromUtf8(hypothesis ? hypothesis : ""), final);
            }
            break;
        }
        // Posted by the start task in listen() when the pipeline refuses to play, so a failed
        // start takes the same route as any other error.
        case GST_MESSAGE_APPLICATION:
            self->post(Error, QStringLiteral("the recogniser did not start"), false);
            break;
        case GST_MESSAGE_EOS:
            self->post(EndOfStream, QString(), false);
            break;
        case GST_MESSAGE_ERROR: {
            GError *error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            self->post(Error, QString::fromUtf8(error ? error->message : "unknown error"), false);
            if (error)
                g_error_free(error);
            break;
        }
        default:
            break;
        }
        // A handler that returns GST_BUS_DROP has to release the message itself; otherwise each
        // message would leak.
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
};

GstSpeechRecognition::GstSpeechRecognition() : GstSpeechRecognition(Options()) {}

GstSpeechRecognition::GstSpeechRecognition(Options options) : m_options(std::move(options))
{
    m_limit.setSingleShot(true);
    // Reaching the limit is an ordinary stop: the listener gets the closing statuses and no error.
    connect(&m_limit, &QTimer::timeout, this, &GstSpeechRecognition::stop);
}

GstSpeechRecognition::~GstSpeechRecognition()
{
    // Without a pipeline no session is running. A stop queued earlier holds its own element
    // pointer and needs nothing from this object.
    if (!m_pipeline)
        return;
    {
        std::lock_guard guard(m_pipeline->lock);
        m_pipeline->target = nullptr;
    }
    // At the end of the program: waiting for a start under way and for the stop is fine here.
    stateChanges().waitForDone();
    // With the queue drained, no start can set the pipeline playing again. It has to reach the
    // NULL state before its last reference goes.
    gst_element_set_state(m_pipeline->element, GST_STATE_NULL);
    gst_object_unref(m_pipeline->element);
}

// Checks in order and names the first thing missing. GStreamer comes first because the plug-in
// lookup needs it initialised; a test source file replaces the microphone check.
QString GstSpeechRecognition::missingPart() const
{
    if (!gstReady())
        return QStringLiteral("GStreamer");
    if (!hasElement("pocketsphinx"))
        return QStringLiteral("the PocketSphinx plug-in");
    const QString dir = m_options.modelDirectory;
    if (!QFileInfo(dir + QStringLiteral("/en-us")).isDir() || !QFileInfo::exists(dir + QStringLiteral("/en-us.lm.bin"))
        || !QFileInfo::exists(dir + QStringLiteral("/cmudict-en-us.dict")))
        return QStringLiteral("the speech model");
    if (!m_options.testSourceFile.isEmpty())
        return QFileInfo(m_options.testSourceFile).isReadable() ? QString() : QStringLiteral("the test source file");
    if (QMediaDevices::audioInputs().isEmpty())
        return QStringLiteral("a microphone");
    return QString();
}

QCoro::Task<bool> GstSpeechRecognition::initialize(ErrorCallback onError, StatusCallback onStatus)
{
    // Stored before the check, so the error for a missing part already has a callback to reach.
    m_onError = std::move(onError);
    m_onStatus = std::move(onStatus);
    const QString missing = missingPart();
    m_available = missing.isEmpty();
    if (!m_available) {
        qInfo().noquote() << "speech recognition: not available, missing" << missing;
        reportError(QString::fromLatin1(kNotAvailable));
    }
    co_return m_available;
}

void GstSpeechRecognition::listen(ResultCallback onResult)
{
    if (!m_available) {
        reportError(QString::fromLatin1(kNotAvailable));
        return;
    }
    // The running session goes on untouched, and the new callback is not stored.
    if (m_session) {
        reportError(QStringLiteral("already listening"));
        return;
    }
    const QString dir = m_options.modelDirectory;
    const bool fromFile = !m_options.testSourceFile.isEmpty();
    GstElement *pipeline = gst_pipeline_new("speech");
    GstElement *source = gst_element_factory_make(fromFile ? "filesrc" : "autoaudiosrc", nullptr);
    // wavparse takes the samples out of the WAV file. For the microphone, the queue starts a new
    // thread behind it, so slow decoding does not hold up the capture.
    GstElement *parse = gst_element_factory_make(fromFile ? "wavparse" : "queue", nullptr);
    GstElement *convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement *resample = gst_element_factory_make("audioresample", nullptr);
    GstElement *filter = gst_element_factory_make("capsfilter", nullptr);
    GstElement *asr = gst_element_factory_make("pocketsphinx", nullptr);
    GstElement *sink = gst_element_factory_make("fakesink", nullptr);
    GstElement *chain[] = {source, parse, convert, resample, filter, asr, sink};
    bool made = pipeline;
    for (GstElement *e : chain)
        made = made && e;
    if (!made) {
        // New elements carry a floating reference until a bin adopts them. Sinking it and then
        // dropping it frees each one that was made.
        for (GstElement *e : chain)
            if (e)
                gst_object_unref(gst_object_ref_sink(e));
        if (pipeline)
            gst_object_unref(pipeline);
        reportError(QStringLiteral("a GStreamer element is missing"));
        return;
    }
    if (fromFile)
        g_object_set(source, "location", m_options.testSourceFile.toLocal8Bit().constData(), nullptr);
    // Forces the two converters before the filter to deliver 16-bit mono at 16 kHz, whatever the
    // source provides.
    GstCaps *caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=16000,channels=1");
    g_object_set(filter, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(asr, "hmm", (dir + QStringLiteral("/en-us")).toLocal8Bit().constData(), "lm",
                 (dir + QStringLiteral("/en-us.lm.bin")).toLocal8Bit().constData(), "dict",
                 (dir + QStringLiteral("/cmudict-en-us.dict")).toLocal8Bit().constData(), nullptr);
    // The bin takes over the floating references, so from here on releasing the pipeline releases
    // the elements too.
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(pipeline), e);
    if (!gst_element_link_many(source, parse, convert, resample, filter, asr, sink, nullptr)) {
        gst_object_unref(pipeline);
        reportError(QStringLiteral("the recogniser's pipeline could not be linked"));
        return;
    }

    // Numbers start at 1, which leaves 0 to mean "not listening". The number is set before the
    // start is queued, so even the first message matches it.
    m_session = ++m_lastSession;
    m_onResult = std::move(onResult);
    m_pipeline = std::make_shared<Pipeline>();
    m_pipeline->element = pipeline;
    m_pipeline->target = this;
    m_pipeline->session = m_session;
    GstBus *bus = gst_element_get_bus(pipeline);
    // The link lives as long as the bus holds it: until the pipeline is freed.
    auto *link = new std::shared_ptr<Pipeline>(m_pipeline);
    gst_bus_set_sync_handler(bus, &Pipeline::onBus, link->get(), [](gpointer) {});
    // This second shared_ptr is deleted with the pipeline. The raw pointer given to the bus
    // handler thus stays valid after endSession() has let m_pipeline go.
    g_object_set_data_full(G_OBJECT(pipeline), "corvane-link", link,
                           [](gpointer p) { delete static_cast<std::shared_ptr<Pipeline> *>(p); });
    gst_object_unref(bus);
    // Loading the model blocks for seconds: the start runs on a GStreamer thread.
    GstElement *started = GST_ELEMENT(gst_object_ref(pipeline));
    stateChanges().start([started] {
        // Only an outright failure counts: a live source such as a microphone normally returns
        // another value than success. The failure goes out as a bus message because this is a
        // worker thread.
        if (gst_element_set_state(started, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
            gst_element_post_message(started, gst_message_new_application(GST_OBJECT(started),
                                                                            gst_structure_new_empty("start-failed")));
        gst_object_unref(started);
    });
    // Counts from the request, so loading the model uses up part of the limit. Zero or a negative
    // value means no limit.
    if (m_options.sessionLimitMs > 0)
        m_limit.start(m_options.sessionLimitMs);
    reportStatus(QString::fromLatin1(kListening));
}

// Does nothing without a session, so a repeated stop sends no second set of closing statuses.
void GstSpeechRecognition::stop()
{
    if (m_session)
        endSession();
}

void GstSpeechRecognition::onMessage(quint64 session, int kind, const QString &text, bool final)
{
    // If session 1 is stopped and session 2 started, a queued message tagged 1 fails this test and
    // cannot end session 2.
    if (session != m_session)
        return; // a late message of a session that has ended
    switch (kind) {
    case Hypothesis:
        if (m_onResult)
            m_onResult(SpeechResult{text, final});
        if (final)
            endSession();
        break;
    case EndOfStream:
        endSession();
        break;
    case Error:
        // Queued before the closing statuses, so the listener hears of the error first.
        reportError(text);
        endSession();
        break;
    }
}

void GstSpeechRecognition::endSession()
{
    m_limit.stop();
    m_session = 0;
    m_onResult = nullptr;
    if (std::shared_ptr<Pipeline> pipeline = std::exchange(m_pipeline, nullptr)) {
        {
            std::lock_guard guard(pipeline->lock);
            pipeline->target = nullptr;
        }
        // Our reference goes with the stop, which runs after the start.
        GstElement *element = pipeline->element;
        // Going to NULL waits for the streaming threads to finish, which would block the caller,
        // so it runs on the worker.
        stateChanges().start([element] {
            gst_element_set_state(element, GST_STATE_NULL);
            gst_object_unref(element);
        });
    }
    reportStatus(QString::fromLatin1(kNotListening));
    reportStatus(QString::fromLatin1(kDone));
}

// Queued, so the callback never runs inside the call that caused the error. It is looked up on
// delivery.
void GstSpeechRecognition::reportError(const QString &text)
{
    QPointer<GstSpeechRecognition> self(this);
    QMetaObject::invokeMethod(this, [self, text] {
        if (self && self->m_onError)
            self->m_onError(text);
    }, Qt::QueuedConnection);
}

void GstSpeechRecognition::reportStatus(const QString &status)
{
    // A status of an ended session that arrives once a newer one runs is no longer true.
    const quint64 session = m_session ? m_session : m_lastSession;
    QPointer<GstSpeechRecognition> self(this);
    QMetaObject::invokeMethod(this, [self, status, session] {
        // If session 1 ends and session 2 starts before this runs, 2 differs from 1 and the old
        // status is dropped. With no newer session m_session is 0 and the closing statuses pass.
        if (!self || (self->m_session && self->m_session != session))
            return;
        if (self->m_onStatus)
            self->m_onStatus(status);
    }, Qt::QueuedConnection);
}

} // namespace platform
