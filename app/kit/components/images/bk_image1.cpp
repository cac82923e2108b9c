/*
 * Shows one picture scaled into a widget. The constructor fixes the given sides, then either asks
 * the image store for a network picture or loads and optionally tints a resource; both routes end
 * in setPixmap, which stores the result, refreshes layout and painting and reports success or
 * failure. Painting computes the target rectangle from the fit each time, so a resize needs no
 * stored scaling.
 */
#include "kit/components/images/bk_image1.h"

#include "kit/extensions/string_extensions.h"
#include "ui/image_store.h"

#include <QPainter>

#include <cmath>

namespace kit {

// Scales by the width ratio sx, the height ratio sy or neither, then centres the result. A 200x100
// picture in a 100x100 target has sx 0.5 and sy 1: contain gives 100x50 starting at y 25, cover
// gives 200x100 starting at x -50.
QRectF fitRect(const QSizeF &source, const QRectF &target, BoxFit fit)
{
    // Keeps the divisions below from dividing by zero.
    if (source.isEmpty() || target.isEmpty())
        return {};
    QSizeF size = source;
    const double sx = target.width() / source.width();
    const double sy = target.height() / source.height();
    switch (fit) {
    case BoxFit::contain:
        size = source * std::min(sx, sy);
        break;
    case BoxFit::cover:
        size = source * std::max(sx, sy);
        break;
    case BoxFit::fill:
        size = target.size();
        break;
    case BoxFit::fitWidth:
        size = source * sx;
        break;
    case BoxFit::fitHeight:
        size = source * sy;
        break;
    case BoxFit::none:
        break;
    case BoxFit::scaleDown:
        // The cap of 1 means a small picture is never enlarged.
        size = source * std::min(1.0, std::min(sx, sy));
        break;
    }
    QRectF r(QPointF(), size);
    r.moveCenter(target.center());
    return r;
}

QPixmap tinted(const QPixmap &pixmap, const QColor &color)
{
    if (pixmap.isNull())
        return pixmap;
    QPixmap out(pixmap.size());
    // Set before painting starts, so the painter works in the same logical units as the sizes
    // below.
    out.setDevicePixelRatio(pixmap.devicePixelRatio());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawPixmap(0, 0, pixmap);
    // SourceIn keeps the alpha already drawn and takes the colour from the fill.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(QPointF(), pixmap.deviceIndependentSize()), color);
    return out;
}

} // namespace kit

BKImage1::BKImage1(const QString &path, Options options, QWidget *parent)
    : QWidget(parent), m_path(path), m_options(std::move(options)), m_network(kit::isNetworkPath(path))
{
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (m_options.width) {
        setFixedWidth(std::max(0, int(std::lround(*m_options.width))));
        policy.setHorizontalPolicy(QSizePolicy::Fixed);
    }
    if (m_options.height) {
        setFixedHeight(std::max(0, int(std::lround(*m_options.height))));
        policy.setVerticalPolicy(QSizePolicy::Fixed);
    }
    setSizePolicy(policy);

    if (m_network) {
        ui::ImageStore::instance().fetch(QUrl(path), this, [this](const QPixmap &picture) { setPixmap(picture); });
        return;
    }
    QPixmap asset(QStringLiteral(":/") + path);
    if (!asset.isNull() && m_options.color)
        asset = kit::tinted(asset, *m_options.color);
    // Signals sent from here fire before a caller can connect; for assets, read hasImage() or
    // hasFailed() after construction.
    setPixmap(asset);
}

void BKImage1::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    m_failed = pixmap.isNull();
    // The size hint depends on the picture's proportions.
    updateGeometry();
    update();
    if (m_failed)
        Q_EMIT failed();
    else
        Q_EMIT loaded();
}

QSize BKImage1::sizeHint() const
{
    // The given sides, the other from the picture's proportions (its own size when neither is given).
    const QSizeF natural = m_pixmap.isNull() ? QSizeF(0, 0) : m_pixmap.deviceIndependentSize();
    double w = m_options.width.value_or(-1);
    double h = m_options.height.value_or(-1);
    if (w < 0 && h < 0) {
        w = natural.width();
        h = natural.height();
    } else if (w < 0) {
        // With only a height of 50 given, a 200x100 picture gets a width of 200 * 50 / 100 = 100.
        w = natural.height() > 0 ? natural.width() * h / natural.height() : 0;
    } else if (h < 0) {
        h = natural.width() > 0 ? natural.height() * w / natural.width() : 0;
    }
    return QSize(int(std::lround(w)), int(std::lround(h)));
}

void BKImage1::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Some fits produce a rectangle larger than the widget.
    p.setClipRect(rect());
    const QRectF target =
        kit::fitRect(m_pixmap.deviceIndependentSize(), QRectF(rect()), m_options.fit.value_or(kit::BoxFit::contain));
    // The target is in logical units, the source rectangle in the pixmap's own pixels.
    p.drawPixmap(target, m_pixmap, QRectF(m_pixmap.rect()));
}
