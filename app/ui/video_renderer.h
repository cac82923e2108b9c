#pragma once
// Draws a media stream's video inside the program's own window: the newest frame, scaled to fit with its
// aspect ratio kept, on black. The call screen makes one per video (remote and local preview), binds it to
// a stream and releases it; frames arrive on the main thread (the media interface promises it), so the
// widget only stores the frame and repaints. Works offscreen (grab() shows the frame).

#include <QImage>
#include <QWidget>

#include <memory>

namespace platform {
class MediaStream;
}

namespace ui {

class VideoRenderer : public QWidget {
    Q_OBJECT
public:
    explicit VideoRenderer(QWidget *parent = nullptr);
    // Releases the stream it shows.
    ~VideoRenderer() override;

    // Shows the stream's video, letting go of the previous stream first; null only releases.
    // The stream must outlive the binding: release() (or bind another stream) before it is destroyed.
    void setStream(platform::MediaStream *stream);
    platform::MediaStream *stream() const { return m_stream; }
    // Unbinds from the stream and clears the picture.
    void release();

    // Mirror the picture left to right (the local preview looks like a mirror).
    void setMirrored(bool mirrored);
    bool mirrored() const { return m_mirrored; }

    bool hasFrame() const { return !m_frame.isNull(); }
    QImage frame() const { return m_frame; }
    QSize frameSize() const { return m_frame.size(); }
    quint64 framesReceived() const { return m_frames; }
    // Where the frame is drawn inside the widget.
    QRect videoRect() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void frameSizeChanged(const QSize &size);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showFrame(const QImage &frame);

    platform::MediaStream *m_stream = nullptr;
    // Each binding gets a new token; a callback of an older binding finds its token expired.
    std::shared_ptr<int> m_binding;
    QImage m_frame;
    bool m_mirrored = false;
    quint64 m_frames = 0;
};

} // namespace ui
