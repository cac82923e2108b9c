/*
 * Paints a background circle, a picture clipped to it when one is held, and a status dot on top,
 * all from stored fields that the setters change before asking for a repaint. Pictures arrive
 * later through a callback from the image store. A generation counter, raised by load() and
 * setPixmap(), decides whether such an answer still counts.
 */
#include "ui/avatar.h"

#include "ui/image_store.h"
#include "ui/network_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace ui {

Avatar::Avatar(int radius, QWidget *parent)
    : QWidget(parent), m_radius(std::max(1, radius)), m_background(0xBD, 0xBD, 0xBD)
{
    setObjectName(QStringLiteral("avatar"));
    setFixedSize(sizeHint());
    // A new picture at the same address (an upload): fetched again, the old one shown until it is here.
    connect(&ImageStore::instance(), &ImageStore::forgotten, this, [this](const QString &key) {
        if (!m_url.isEmpty() && ImageStore::keyOf(m_url) == key)
            load(true);
    });
}

QSize Avatar::sizeHint() const { return QSize(2 * m_radius, 2 * m_radius); }

void Avatar::setRadius(int radius)
{
    m_radius = std::max(1, radius);
    setFixedSize(sizeHint());
    update();
}

void Avatar::setBackground(const QColor &color)
{
    m_background = color;
    update();
}

void Avatar::setImageUrl(const QUrl &url)
{
    // After a failed fetch m_pixmap is null, so setting the same address again tries once more.
    if (!url.isEmpty() && url == m_url && !m_pixmap.isNull())
        return;
    m_url = url;
    load(false);
}

void Avatar::load(bool keepShown)
{
    if (!keepShown)
        m_pixmap = QPixmap();
    // Raised before the empty check, so clearing the address also drops a fetch under way. If A
    // loads as 1 and B as 2, A's late answer carries 1 and is ignored.
    const quint64 generation = ++m_generation;
    update();
    if (m_url.isEmpty())
        return;
    QPointer<Avatar> self(this);
    ImageStore::instance().fetch(m_url, this, [self, generation](const QPixmap &pixmap) {
        if (!self || self->m_generation != generation)
            return;
        // A picture that is no longer there leaves the plain circle, not the old picture.
        self->m_pixmap = pixmap;
        self->update();
        if (!pixmap.isNull())
            Q_EMIT self->imageLoaded();
    });
}

void Avatar::setPixmap(const QPixmap &pixmap)
{
    // Without this, a fetch still under way would overwrite the given picture; with m_url empty, a
    // forgotten key no longer reloads it either.
    ++m_generation;
    m_url = QUrl();
    m_pixmap = pixmap;
    update();
}

void Avatar::setStatus(std::optional<QColor> color)
{
    m_status = color;
    update();
}

void Avatar::setStatusRim(int width)
{
    m_rim = std::max(0, width);
    update();
}

// Whole-number division: radius 20 gives 40 / 3 = 13, while radius 12 gives 8, which is raised to
// 10.
int Avatar::statusDiameter() const { return std::max(10, 2 * m_radius / 3); }

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF circle(0, 0, 2.0 * m_radius, 2.0 * m_radius);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    p.drawEllipse(circle);
    if (!m_pixmap.isNull()) {
        QPainterPath clip;
        clip.addEllipse(circle);
        p.save();
        p.setClipPath(clip);
        p.drawPixmap(fittedRect(m_pixmap.deviceIndependentSize().toSize(), circle.toRect(), NetworkImage::Fit::Cover),
                     m_pixmap);
        // The clip has to go before the dot is drawn, since part of the dot lies outside the
        // circle.
        p.restore();
    }
    if (m_status) {
        const int d = statusDiameter();
        // The dot sits on the circle's edge at the lower right, inside the widget.
        const QRectF dot(2.0 * m_radius - d, 2.0 * m_radius - d, d, d);
        if (m_rim > 0) {
            p.setBrush(Qt::white);
            p.drawEllipse(dot);
        }
        p.setBrush(*m_status);
        p.drawEllipse(dot.adjusted(m_rim, m_rim, -m_rim, -m_rim));
    }
}

} // namespace ui
