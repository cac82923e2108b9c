#pragma once
// Pixel probes of kit parts: what a widget paints, on a white ground, as the parent window would show it
// (graphics effects such as the rounded clips included).

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace kitprobe {

// A white holder (20 larger than the part each way) with part at `at` and the given size.
struct Stage {
    std::unique_ptr<QWidget> holder = std::make_unique<QWidget>();
    QWidget *part = nullptr;

    Stage(QWidget *p, QSize size, QPoint at = QPoint(0, 0))
        : part(p)
    {
        holder->setAttribute(Qt::WA_DontShowOnScreen);
        holder->setAutoFillBackground(true);
        QPalette pal = holder->palette();
        pal.setColor(QPalette::Window, Qt::white);
        holder->setPalette(pal);
        part->setParent(holder.get());
        holder->resize(size + QSize(20, 20) + QSize(at.x(), at.y()));
        part->setGeometry(QRect(at, size));
        holder->show();
        QApplication::processEvents();
    }

    // The holder's picture at 1x, so that a point is one pixel.
    QImage image() const
    {
        QPixmap pixmap(holder->size());
        pixmap.setDevicePixelRatio(1);
        pixmap.fill(Qt::white);
        holder->render(&pixmap);
        return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    }
    QColor at(int x, int y) const { return image().pixelColor(x, y); }
};

// Colours within a few units per channel (anti-aliasing and rounding).
inline bool near(const QColor &a, const QColor &b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

inline QString describe(const QColor &c) { return c.name(QColor::HexArgb); }

} // namespace kitprobe
