#pragma once
// A picture from a network address (http/https, through the toolkit's image store) or from the program's
// assets ("assets/..." is read from the resources). An absent height or width lets the picture take all the
// room its parent offers in that direction; the picture is drawn inside with the fit (contain by default).
// A tint colour replaces an asset picture's colours where it is opaque; network pictures are never tinted.
// Nothing is shown while a network picture loads or when it cannot be had. UI thread.

#include "kit/helper/kit_enums.h"

#include <QColor>
#include <QPixmap>
#include <QWidget>

#include <optional>

struct BKImage1Options {
    std::optional<double> height = std::nullopt;
    std::optional<double> width = std::nullopt;
    std::optional<kit::BoxFit> fit = std::nullopt; // absent: contain
    std::optional<QColor> color = std::nullopt;    // tint of asset pictures
};

class BKImage1 : public QWidget {
    Q_OBJECT
public:
    using Options = BKImage1Options;

    explicit BKImage1(const QString &path, Options options = {}, QWidget *parent = nullptr);

    QString path() const { return m_path; }
    const Options &options() const { return m_options; }
    bool isNetwork() const { return m_network; }
    // The picture as drawn before fitting (tinted for assets); null until loaded or when it cannot be had.
    QPixmap pixmap() const { return m_pixmap; }
    bool hasImage() const { return !m_pixmap.isNull(); }
    bool hasFailed() const { return m_failed; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void loaded();
    void failed();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void setPixmap(const QPixmap &pixmap);

    QString m_path;
    Options m_options;
    bool m_network;
    QPixmap m_pixmap;
    bool m_failed = false;
};

namespace kit {
// The rectangle a picture of size source takes in target with fit (it may be larger than target for cover,
// fitWidth and fitHeight; the caller clips).
QRectF fitRect(const QSizeF &source, const QRectF &target, BoxFit fit);
// The picture with every pixel's colour replaced by color, keeping its alpha (times color's).
QPixmap tinted(const QPixmap &pixmap, const QColor &color);
} // namespace kit
