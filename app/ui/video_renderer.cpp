/*
 * Keeps the newest frame of one bound stream and paints it centred on black. setStream() installs
 * a callback that feeds showFrame(), which stores the frame and schedules a repaint; paintEvent()
 * then draws it into videoRect(). release() undoes the binding and runs before each new one and on
 * destruction.
 */
#include "ui/video_renderer.h"

#include <platform/media.h>

#include <QPainter>
#include <QPointer>

namespace ui {

VideoRenderer::VideoRenderer(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoRenderer"));
    // Qt no longer erases the background, so paintEvent() has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

VideoRenderer::~VideoRenderer()
{
    release();
}

void VideoRenderer::setStream(platform::MediaStream *stream)
{
    release();
    if (!stream)
        return;
    m_stream = stream;
    m_binding = std::make_shared<int>(0);
    // Held weakly, so that resetting m_binding is enough to silence this callback; a shared copy
    // would keep the token alive.
    std::weak_ptr<int> binding = m_binding;
    QPointer<VideoRenderer> self(this);
    stream->setFrameCallback([self, binding](const QImage &frame) {
        if (self && !binding.expired())
            self->showFrame(frame);
    });
}

void VideoRenderer::release()
{
    if (m_stream)
        m_stream->setFrameCallback({});
    m_stream = nullptr;
    m_binding.reset();
    if (!m_frame.isNull()) {
        m_frame = QImage();
        Q_EMIT frameSizeChanged(QSize());
    }
    update();
}

void VideoRenderer::setMirrored(bool mirrored)
{
    if (m_mirrored == mirrored)
        return;
    m_mirrored = mirrored;
    update();
}

void VideoRenderer::showFrame(const QImage &frame)
{
    if (frame.isNull())
        return;
    const bool resized = frame.size() != m_frame.size();
    m_frame = frame;
    ++m_frames;
    if (resized)
        Q_EMIT frameSizeChanged(m_frame.size());
    update();
}

QRect VideoRenderer::videoRect() const
{
    if (m_frame.isNull() || width() <= 0 || height() <= 0)
        return {};
    // A 640x480 frame in an 800x450 widget becomes 600x450 at x 100, y 0.
    const QSize fitted = m_frame.size().scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QSize VideoRenderer::sizeHint() const
{
    return m_frame.isNull() ? QSize(320, 240) : m_frame.size();
}

void VideoRenderer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QRect target = videoRect();
    if (target.isEmpty())
        return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_mirrored) {
        p.translate(width(), 0);
        p.scale(-1, 1);
    }
    // Mirroring maps x to width minus x, so the rectangle is flipped beforehand to land on
    // videoRect() again: at width 801, a target covering 100 to 699 is drawn from 101.
    p.drawImage(m_mirrored ? QRect(width() - target.right() - 1, target.top(), target.width(), target.height()) : target,
                m_frame);
}

} // namespace ui
