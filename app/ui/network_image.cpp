#include "ui/network_image.h"

#include "ui/image_store.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

QRect fittedRect(const QSize &source, const QRect &target, NetworkImage::Fit fit)
{
    if (source.isEmpty() || target.isEmpty())
        return target;
    QSize size;
    switch (fit) {
    case NetworkImage::Fit::Cover:
        size = source.scaled(target.size(), Qt::KeepAspectRatioByExpanding);
        break;
    case NetworkImage::Fit::Contain:
        size = source.scaled(target.size(), Qt::KeepAspectRatio);
        break;
    case NetworkImage::Fit::FitHeight:
        size = QSize(int(qint64(source.width()) * target.height() / source.height()), target.height());
        break;
    case NetworkImage::Fit::FitWidth:
        size = QSize(target.width(), int(qint64(source.height()) * target.width() / source.width()));
        break;
    }
    return QRect(target.x() + (target.width() - size.width()) / 2, target.y() + (target.height() - size.height()) / 2,
                 size.width(), size.height());
}

NetworkImage::NetworkImage(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A new picture at the same address (an upload): fetched again, the old one shown until it is here.
    connect(&ui::ImageStore::instance(), &ui::ImageStore::forgotten, this, [this](const QString &key) {
        if (!m_url.isEmpty() && ui::ImageStore::keyOf(m_url) == key) {
            m_failed = false;
            start();
        }
    });
}

NetworkImage::NetworkImage(const QUrl &url, QWidget *parent) : NetworkImage(parent)
{
    m_url = url;
    start();
}

NetworkImage::~NetworkImage() = default;

void NetworkImage::setUrl(const QUrl &url)
{
    if (url == m_url && (hasImage() || !m_failed))
        return;
    m_url = url;
    m_pixmap = QPixmap();
    m_failed = false;
    update();
    start();
}

void NetworkImage::setFit(Fit fit)
{
    m_fit = fit;
    update();
}

void NetworkImage::setPlaceholderColor(const QColor &color)
{
    m_placeholderColor = color;
    update();
}

void NetworkImage::setPlaceholder(const QPixmap &pixmap)
{
    m_placeholder = pixmap;
    update();
}

void NetworkImage::setCornerRadius(int radius)
{
    m_radius = std::max(0, radius);
    update();
}

void NetworkImage::setBottomGradient(bool on)
{
    m_gradient = on;
    update();
}

QSize NetworkImage::sizeHint() const
{
    if (!m_pixmap.isNull())
        return m_pixmap.deviceIndependentSize().toSize();
    return QSize(100, 100);
}

void NetworkImage::start()
{
    const quint64 generation = ++m_generation;
    if (m_url.isEmpty())
        return;
    QPointer<NetworkImage> self(this);
    // Signals go out on a later turn, so that whoever just made the widget can still connect to them.
    ui::ImageStore::instance().fetch(m_url, this, [self, generation](const QPixmap &pixmap) {
        if (!self || self->m_generation != generation)
            return;
        if (pixmap.isNull()) {
            self->m_failed = true;
            self->m_pixmap = QPixmap(); // a picture fetched again that is gone now is not shown as it was
            self->update();
            QMetaObject::invokeMethod(self, &NetworkImage::failed, Qt::QueuedConnection);
            return;
        }
        self->m_pixmap = pixmap;
        self->updateGeometry();
        self->update();
        QMetaObject::invokeMethod(self, &NetworkImage::loaded, Qt::QueuedConnection);
    });
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (m_radius > 0) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        p.setClipPath(clip);
    }
    if (!m_pixmap.isNull()) {
        p.drawPixmap(fittedRect(m_pixmap.deviceIndependentSize().toSize(), rect(), m_fit), m_pixmap);
    } else {
        if (m_placeholderColor.isValid())
            p.fillRect(rect(), m_placeholderColor);
        if (!m_placeholder.isNull())
            p.drawPixmap(fittedRect(m_placeholder.deviceIndependentSize().toSize(), rect(), NetworkImage::Fit::Contain),
                         m_placeholder);
    }
    // The gradient darkens a picture towards its foot; over a placeholder, or a picture that never came, it
    // would only paint a dark band where there is nothing to read against.
    if (m_gradient && !m_pixmap.isNull()) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 255));
        p.fillRect(rect(), g);
    }
}
