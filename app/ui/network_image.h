#pragma once
// A picture from the network (http/https only), drawn with a fit; a placeholder (a colour or a picture) shows
// while it loads and for good when it cannot be loaded. Pictures come through ui::ImageStore (memory and
// disk cache, one fetch per address at a time). A reply arriving after the widget is gone touches nothing.

#include <QColor>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

class NetworkImage : public QWidget {
    Q_OBJECT
public:
    enum class Fit {
        Cover,     // fill, cropping the overflow evenly
        Contain,   // whole picture, centred
        FitHeight, // as high as the widget, centred
        FitWidth,  // as wide as the widget, centred
    };

    explicit NetworkImage(const QUrl &url, QWidget *parent = nullptr);
    explicit NetworkImage(QWidget *parent = nullptr);
    ~NetworkImage() override;

    // Loads another address (an empty one shows the placeholder).
    void setUrl(const QUrl &url);
    QUrl url() const { return m_url; }

    void setFit(Fit fit);
    Fit fit() const { return m_fit; }
    void setPlaceholderColor(const QColor &color);
    void setPlaceholder(const QPixmap &pixmap);
    // Rounds the picture's corners (and the placeholder's); a radius of half the size makes a circle.
    void setCornerRadius(int radius);
    // Lays a gradient from transparent at the top to black at the bottom over the picture, once it has loaded
    // (never over the placeholder).
    void setBottomGradient(bool on);

    bool hasImage() const { return !m_pixmap.isNull(); }
    bool hasFailed() const { return m_failed; }
    QPixmap pixmap() const { return m_pixmap; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void loaded();
    void failed();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void start();

    QUrl m_url;
    QPixmap m_pixmap;
    QPixmap m_placeholder;
    QColor m_placeholderColor;
    Fit m_fit = Fit::Cover;
    int m_radius = 0;
    bool m_gradient = false;
    bool m_failed = false;
    quint64 m_generation = 0;
};

// The rectangle a picture of size source takes in target with the given fit.
QRect fittedRect(const QSize &source, const QRect &target, NetworkImage::Fit fit);
