#pragma once
// A round avatar: a coloured circle that shows a network picture once one is known, with an optional status
// dot (white-rimmed) at its lower right. The picture comes through ui::ImageStore.

#include <QColor>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include <optional>

namespace ui {

class Avatar : public QWidget {
    Q_OBJECT
public:
    explicit Avatar(int radius = 20, QWidget *parent = nullptr);

    void setRadius(int radius);
    int radius() const { return m_radius; }
    void setBackground(const QColor &color);
    QColor background() const { return m_background; }

    // The picture's address; an empty or failing one leaves the plain circle.
    void setImageUrl(const QUrl &url);
    QUrl imageUrl() const { return m_url; }
    bool hasImage() const { return !m_pixmap.isNull(); }
    // A picture known already (an asset, a local preview).
    void setPixmap(const QPixmap &pixmap);

    // The status dot's colour; nothing hides the dot.
    void setStatus(std::optional<QColor> color);
    std::optional<QColor> status() const { return m_status; }
    void setStatusRim(int width);
    // Diameter of the dot (default: a third of the avatar, at least 10).
    int statusDiameter() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    // Fetches the picture of m_url; keepShown leaves the present one up until the new one is here.
    void load(bool keepShown);

    int m_radius;
    QColor m_background;
    QUrl m_url;
    QPixmap m_pixmap;
    std::optional<QColor> m_status;
    int m_rim = 2;
    quint64 m_generation = 0;
};

} // namespace ui
