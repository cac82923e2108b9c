/*
 * Loads the media libraries on a worker thread and completes the load on the thread this object
 * lives in. The worker queues finishSounds() as soon as the audio part is in, and its end brings
 * finish(). finishNow() blocks through the same steps; the flags turn the queued calls that arrive
 * afterwards into no-ops.
 */
#include "media_loader.h"

#include "media_services.h"

#include <QThread>


MediaLoader::MediaLoader(MediaServices *media) : m_media(media) {}

MediaLoader::~MediaLoader()
{
    // gst_init cannot be interrupted; the process waits for it rather than tear down under it.
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void MediaLoader::start()
{
    if (m_thread || m_loaded)
        return;
    m_clock.start();
    m_thread = QThread::create([this] { loadLibraries(); });
    m_thread->setObjectName(QStringLiteral("media loader"));
    connect(m_thread, &QThread::finished, this, &MediaLoader::finish);
    m_thread->start();
}

void MediaLoader::finishNow()
{
    if (m_loaded)
        return;
    if (!m_thread) {
        m_clock.start();
        loadLibraries();
    } else {
        m_thread->wait();
    }
    finish();
}

void MediaLoader::loadLibraries()
{
    QStringList missing = m_media->warmUpSounds();
    QMetaObject::invokeMethod(this, &MediaLoader::finishSounds, Qt::QueuedConnection);
    missing += m_media->warmUp();
    missing.removeDuplicates();
    m_librariesMs = m_clock.elapsed();
    if (!missing.isEmpty())
        qInfo("media: not installed: %s", qPrintable(missing.join(QLatin1String(", "))));
}

void MediaLoader::finishSounds()
{
    if (m_soundsReady)
        return;
    m_media->warmUpUi();
    m_soundsReady = true;
    Q_EMIT soundsLoaded();
}

void MediaLoader::finish()
{
    if (m_loaded)
        return;
    // After finishNow() the queued finishSounds() may still be pending; calling it here keeps
    // soundsLoaded() ahead of loaded().
    finishSounds();
    // Set before the signal, so that its receivers find isLoaded() true.
    m_loaded = true;
    qInfo("media: loaded in %lld ms (the libraries %lld ms, then the UI thread's part)", qint64(m_clock.elapsed()),
          qint64(m_librariesMs));
    Q_EMIT loaded();
}
