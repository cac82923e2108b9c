#pragma once
// The kit's carousels, page indicators and loader. BKCarouselSlider shows one of its items at a time, lets
// the user swipe and moves on by itself (CarouselState); BKImageCarousel shows a list of images on it with
// a row of bars or dots over their bottom edge; BKLoader1 is three dots taking turns. All run on the
// injected clock. They report only through the callbacks handed in. UI thread only.

#include "kit/components/carousels/carousel_state.h"
#include "kit/components/carousels/loader_state.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace kit {

// A horizontal page view over items (taken over as children), with auto-play. Page k shows item k modulo
// the item count. Auto-play starts after the first paint.
class BKCarouselSlider : public QWidget {
    Q_OBJECT
public:
    BKCarouselSlider(const QList<QWidget *> &items, double viewportFraction = 1, int initialPage = 0,
                     bool autoPlay = true, int autoPlayIntervalMs = 3000, int animationDurationMs = 300,
                     std::function<void(int)> onPageChanged = {}, QWidget *parent = nullptr,
                     Clock &clock = Clock::system());
    ~BKCarouselSlider() override;

    CarouselState &state() { return m_state; }
    int itemCount() const { return int(m_items.size()); }
    QWidget *item(int index) const { return m_items.value(index); }

    QSize sizeHint() const override { return QSize(360, 240); }

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void placePages();

    QList<QPointer<QWidget>> m_items;
    double m_viewportFraction;
    CarouselState m_state;
    Clock &m_clock;
    bool m_painted = false;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
    qint64 m_lastMoveMs = 0;
    double m_velocity = 0;
};

// A row of bars (BKIndicator1) or dots (BKIndicator2), the current one in the active colour; a change of
// the current index fades the colours over the duration.
class BKPageIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Shape { rectangle, circle };

    struct Look {
        QColor inactiveColor{0xFFF1F1F1};
        QColor activeColor{0xFF208E7D};
        double spacing = 8; // shared out as half on either side of each item
        double indicatorWidth = 20;
        double indicatorHeight = 4;
        int durationMs = 300;
        double radius = 2;
        double borderWidth = 1; // a transparent frame
        Shape shape = Shape::rectangle;
        QEasingCurve curve{QEasingCurve::Linear};
    };

    BKPageIndicator(int itemCount, int currentIndex, const Look &look, QWidget *parent = nullptr,
                    Clock &clock = Clock::system());
    ~BKPageIndicator() override;

    void setCurrentIndex(int index);
    int currentIndex() const { return m_current; }
    int itemCount() const { return int(m_colors.size()); }
    QColor colorAt(int index) const;
    QRectF itemRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Look m_look;
    int m_current;
    std::vector<std::unique_ptr<AnimatedColor>> m_colors;
    Timer m_frames;
};

// Bars 20 x 4, 4 of space either side, radius 2, linear fades.
class BKIndicator1 : public BKPageIndicator {
    Q_OBJECT
public:
    BKIndicator1(int itemCount, int currentIndex, QWidget *parent = nullptr, Clock &clock = Clock::system());
    static Look defaultLook();
};

// Circles 10 x 10, 7.5 of space either side, ease-in-out fades.
class BKIndicator2 : public BKPageIndicator {
    Q_OBJECT
public:
    BKIndicator2(int itemCount, int currentIndex, QWidget *parent = nullptr, Clock &clock = Clock::system());
    static Look defaultLook();
};

enum class ImageCarouselStyle { style1, style2, style3 };
QString toString(ImageCarouselStyle style);

// The images (network addresses or asset paths) as carousel pages, cover-fitted, with the indicator of the
// style centred 10 above the bottom edge: none (style1), bars (style2) or dots (style3). No images: nothing.
class BKImageCarousel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIndicatorBottom = 10;

    BKImageCarousel(const QStringList &images, ImageCarouselStyle style, QWidget *parent = nullptr,
                    Clock &clock = Clock::system());

    int currentIndex() const { return m_currentIndex; }
    BKCarouselSlider *carousel() const { return m_carousel; }
    BKPageIndicator *indicator() const { return m_indicator; }

    QSize sizeHint() const override { return QSize(360, 240); }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void placeIndicator();

    int m_currentIndex = 0;
    BKCarouselSlider *m_carousel = nullptr;
    BKPageIndicator *m_indicator = nullptr;
};

// Three dots taking turns: the active one, the one before it trailing, the third inactive; a cycle of
// period ms repeating for the loader's life.
class BKLoader1 : public QWidget {
    Q_OBJECT
public:
    BKLoader1(double dotSize = 10, double spacing = 8, const QColor &activeColor = Qt::black,
              const QColor &trailColor = QColor(0, 0, 0, 138), const QColor &inactiveColor = Qt::gray,
              int periodMs = 800, QWidget *parent = nullptr, Clock &clock = Clock::system());

    const LoaderState &state() const { return m_state; }
    QColor dotColor(int index) const;
    QRectF dotRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_dotSize;
    double m_spacing;
    QColor m_active, m_trail, m_inactive;
    LoaderState m_state;
    Timer m_frames;
};

} // namespace kit
