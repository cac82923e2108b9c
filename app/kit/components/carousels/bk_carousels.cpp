/*
 * Draws and drives the carousel, its page indicators and the loader. In the slider, mouse drags go
 * to the state's scroller, whose moves come back through onMoved to placePages, which positions
 * the item widgets; a page change travels separately through onPageChanged, and the image carousel
 * uses it to recolour its indicator. The indicators and the loader poll their animated state from
 * a 16 ms frame timer and repaint from it. The slider's first paint is what tells its state that
 * it is on screen.
 */
#include "kit/components/carousels/bk_carousels.h"

#include "kit/components/images/bk_image1.h"
#include "kit/theme/kit_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kit {

namespace {

constexpr int kDragSlop = 8;

} // namespace

// ---- BKCarouselSlider ----

BKCarouselSlider::BKCarouselSlider(const QList<QWidget *> &items, double viewportFraction, int initialPage,
                                   bool autoPlay, int autoPlayIntervalMs, int animationDurationMs,
                                   std::function<void(int)> onPageChanged, QWidget *parent, Clock &clock)
    : QWidget(parent), m_viewportFraction(viewportFraction > 0 ? viewportFraction : 1),
      m_state(clock, int(items.size()), initialPage, autoPlay, CarouselTiming{autoPlayIntervalMs, animationDurationMs}),
      m_clock(clock)
{
    // The items become children of the slider and stay hidden until placePages finds them in view.
    for (QWidget *item : items) {
        item->setParent(this);
        item->hide();
        m_items << item;
    }
    m_state.onPageChanged = [this, cb = std::move(onPageChanged)](int page) {
        if (cb)
            cb(page);
    };
    m_state.scroller().onMoved = [this] { placePages(); };
}

BKCarouselSlider::~BKCarouselSlider()
{
    m_state.setAttached(false);
}

void BKCarouselSlider::resizeEvent(QResizeEvent *)
{
    placePages();
}

// Turns the scroller's fractional position into geometry. At width 360, fraction 1 and position
// 1.25, page 1 lands at x = -90 and page 2 at 270. Only the two pages around the position are
// considered, and each item that ends up without a place is hidden.
void BKCarouselSlider::placePages()
{
    const int n = int(m_items.size());
    if (n == 0)
        return;
    const double pageWidth = width() * m_viewportFraction;
    const double inset = (width() - pageWidth) / 2;
    const double pos = m_state.scroller().position();
    const int first = int(std::floor(pos));
    QList<QWidget *> placed;
    // The nearer page first, so that with one item it is the one that shows it.
    const int nearest = int(std::lround(pos));
    // Position 1.75 gives pages 2 and 1, position 1.25 gives 1 and 2. When both pages map to the
    // same item, the second is skipped, as one widget cannot stand in two places.
    for (int k : {nearest, nearest == first ? first + 1 : first}) {
        QWidget *item = m_items.value(m_state.itemForPage(k));
        if (!item || placed.contains(item))
            continue;
        const int x = int(std::lround(inset + (k - pos) * pageWidth));
        // At rest with fraction 1 the following page starts exactly at the right edge, so it is
        // left out and gets hidden.
        if (x >= width() || x + pageWidth <= 0)
            continue;
        item->setGeometry(x, 0, int(std::lround(pageWidth)), height());
        item->show();
        placed << item;
    }
    for (const auto &item : m_items) {
        if (item && !placed.contains(item))
            item->hide();
    }
}

void BKCarouselSlider::paintEvent(QPaintEvent *)
{
    if (!m_painted) {
        m_painted = true;
        // Queued so that the state starts from the event loop and not in the middle of painting;
        // with this as the context, the call is dropped if the slider is destroyed first.
        // m_painted limits it to the first paint.
        QMetaObject::invokeMethod(this, [this] { m_state.firstFrameShown(); }, Qt::QueuedConnection);
    }
}

void BKCarouselSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    m_dragging = false;
    m_pressPos = m_lastPos = event->position();
    m_lastMoveMs = m_clock.nowMs();
    m_velocity = 0;
}

void BKCarouselSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    // Moves within the slop return before m_lastPos is updated, so the first drag step covers the
    // whole way from the press and the page catches up with the pointer.
    if (!m_dragging && std::abs(event->position().x() - m_pressPos.x()) > kDragSlop)
        m_dragging = true;
    if (!m_dragging)
        return;
    const double pageWidth = std::max(1.0, width() * m_viewportFraction);
    // The sign is reversed because pulling to the left leads to higher pages: 36 pixels left on a
    // 360 pixel page is +0.1 page.
    const double pages = -(event->position().x() - m_lastPos.x()) / pageWidth;
    const qint64 now = m_clock.nowMs();
    // Two moves in the same millisecond keep the earlier velocity, which avoids a division by
    // zero. In pages per second, 0.1 page in 20 ms is 5.
    if (now > m_lastMoveMs)
        m_velocity = pages * 1000.0 / double(now - m_lastMoveMs);
    m_lastPos = event->position();
    m_lastMoveMs = now;
    m_state.scroller().dragBy(pages);
}

void BKCarouselSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    m_pressed = false;
    // A press that never passed the slop leaves the scroller untouched.
    if (m_dragging) {
        m_dragging = false;
        m_state.scroller().release(m_velocity);
    }
}

// ---- Indicators ----

BKPageIndicator::BKPageIndicator(int itemCount, int currentIndex, const Look &look, QWidget *parent, Clock &clock)
    : QWidget(parent), m_look(look), m_current(currentIndex), m_frames(clock)
{
    // One animated colour per item also serves as the item count; a negative count gives an empty
    // row, and a current index outside the row leaves every item inactive.
    for (int i = 0; i < std::max(0, itemCount); ++i)
        m_colors.push_back(std::make_unique<AnimatedColor>(clock, i == currentIndex ? look.activeColor : look.inactiveColor));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Lets presses on the row reach the widget underneath, so a swipe can begin on top of the
    // indicator.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

BKPageIndicator::~BKPageIndicator() = default;

void BKPageIndicator::setCurrentIndex(int index)
{
    if (index == m_current)
        return;
    m_current = index;
    for (int i = 0; i < int(m_colors.size()); ++i)
        m_colors[size_t(i)]->setTarget(i == index ? m_look.activeColor : m_look.inactiveColor, m_look.durationMs, m_look.curve);
    // Ticks only while a fade is running. The repaint is requested before the check, so the final
    // colours are drawn before the timer stops.
    m_frames.start(16, true, [this] {
        update();
        bool moving = false;
        for (const auto &c : m_colors)
            moving = moving || c->isMoving();
        if (!moving)
            m_frames.stop();
    });
    update();
}

// An index outside the row gives an invalid colour instead of reading past the vector.
QColor BKPageIndicator::colorAt(int index) const
{
    return index >= 0 && index < int(m_colors.size()) ? m_colors[size_t(index)]->value() : QColor();
}

// Centres the row, with half the spacing on each side of an item. Three 20 wide bars with spacing
// 8 take slots of 28; in a width of 84 they start at x = 4, 32 and 60.
QRectF BKPageIndicator::itemRect(int index) const
{
    const double slot = m_look.indicatorWidth + m_look.spacing;
    const double left = (width() - slot * double(m_colors.size())) / 2;
    return QRectF(left + index * slot + m_look.spacing / 2, (height() - m_look.indicatorHeight) / 2,
                  m_look.indicatorWidth, m_look.indicatorHeight);
}

QSize BKPageIndicator::sizeHint() const
{
    return QSize(int(std::ceil((m_look.indicatorWidth + m_look.spacing) * double(m_colors.size()))),
                 int(std::ceil(m_look.indicatorHeight)));
}

void BKPageIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < int(m_colors.size()); ++i) {
        const QRectF box = itemRect(i);
        QPainterPath path;
        if (m_look.shape == Shape::circle)
            path.addEllipse(box);
        else
            path.addRoundedRect(box, m_look.radius, m_look.radius);
        p.fillPath(path, colorAt(i));
    }
}

// Static because the constructor needs the look for its base class, before the object exists.
// Colours and duration keep the defaults of Look.
BKPageIndicator::Look BKIndicator1::defaultLook()
{
    Look look;
    look.spacing = 8;
    look.indicatorWidth = 20;
    look.indicatorHeight = 4;
    look.radius = 2;
    look.borderWidth = 1;
    look.shape = Shape::rectangle;
    look.curve = QEasingCurve(QEasingCurve::Linear);
    return look;
}

BKIndicator1::BKIndicator1(int itemCount, int currentIndex, QWidget *parent, Clock &clock)
    : BKPageIndicator(itemCount, currentIndex, defaultLook(), parent, clock)
{
}

BKPageIndicator::Look BKIndicator2::defaultLook()
{
    Look look;
    look.spacing = 15;
    look.indicatorWidth = 10;
    look.indicatorHeight = 10;
    look.radius = 5;
    look.borderWidth = 0;
    look.shape = Shape::circle;
    look.curve = easeInOutCurve();
    return look;
}

BKIndicator2::BKIndicator2(int itemCount, int currentIndex, QWidget *parent, Clock &clock)
    : BKPageIndicator(itemCount, currentIndex, defaultLook(), parent, clock)
{
}

// ---- BKImageCarousel ----

QString toString(ImageCarouselStyle style)
{
    switch (style) {
    case ImageCarouselStyle::style1:
        return QStringLiteral("ImageCarouselStyle.style1");
    case ImageCarouselStyle::style2:
        return QStringLiteral("ImageCarouselStyle.style2");
    case ImageCarouselStyle::style3:
        return QStringLiteral("ImageCarouselStyle.style3");
    }
    return {};
}

BKImageCarousel::BKImageCarousel(const QStringList &images, ImageCarouselStyle style, QWidget *parent, Clock &clock)
    : QWidget(parent)
{
    // Without images both child pointers stay null, which the resize code checks for.
    if (images.isEmpty())
        return;
    QList<QWidget *> pages;
    for (const QString &path : images)
        pages << new BKImage1(path, {.fit = BoxFit::cover});
    m_carousel = new BKCarouselSlider(pages, 1, 0, true, 3000, 300,
                                      [this](int page) {
                                          m_currentIndex = page;
                                          // Null for style1, and also until the indicator has been
                                          // created further down, which is why it then starts from
                                          // m_currentIndex.
                                          if (m_indicator)
                                              m_indicator->setCurrentIndex(page);
                                      },
                                      this, clock);
    if (style == ImageCarouselStyle::style2)
        m_indicator = new BKIndicator1(int(images.size()), m_currentIndex, this, clock);
    else if (style == ImageCarouselStyle::style3)
        m_indicator = new BKIndicator2(int(images.size()), m_currentIndex, this, clock);
    if (m_indicator)
        m_indicator->raise();
}

void BKImageCarousel::resizeEvent(QResizeEvent *)
{
    if (m_carousel)
        m_carousel->setGeometry(rect());
    placeIndicator();
}

void BKImageCarousel::placeIndicator()
{
    if (!m_indicator)
        return;
    const QSize hint = m_indicator->sizeHint();
    // Three bars in a 360 x 240 widget have a hint of 84 x 4, so they go to x = 138, y = 240 - 10
    // - 4 = 226.
    m_indicator->setGeometry((width() - hint.width()) / 2, height() - kIndicatorBottom - hint.height(), hint.width(),
                             hint.height());
}

// ---- BKLoader1 ----

BKLoader1::BKLoader1(double dotSize, double spacing, const QColor &activeColor, const QColor &trailColor,
                     const QColor &inactiveColor, int periodMs, QWidget *parent, Clock &clock)
    : QWidget(parent), m_dotSize(dotSize), m_spacing(spacing), m_active(activeColor), m_trail(trailColor),
      m_inactive(inactiveColor), m_state(clock, periodMs), m_frames(clock)
{
    // Repaints only when the step changes.
    m_frames.start(16, true, [this, last = -1]() mutable {
        const int step = m_state.step();
        if (step != last) {
            last = step;
            update();
        }
    });
}

QColor BKLoader1::dotColor(int index) const
{
    switch (m_state.dot(index)) {
    case LoaderState::Dot::Active:
        return m_active;
    case LoaderState::Dot::Trail:
        return m_trail;
    case LoaderState::Dot::Inactive:
        return m_inactive;
    }
    return m_inactive;
}

// With three dots of size 10 and spacing 8 the row is 46 wide, so in a widget of that width the
// dots start at 0, 18 and 36. Spacing lies only between dots, unlike in the indicators.
QRectF BKLoader1::dotRect(int index) const
{
    const double rowWidth = LoaderState::kDots * m_dotSize + (LoaderState::kDots - 1) * m_spacing;
    const double left = (width() - rowWidth) / 2;
    return QRectF(left + index * (m_dotSize + m_spacing), (height() - m_dotSize) / 2, m_dotSize, m_dotSize);
}

QSize BKLoader1::sizeHint() const
{
    return QSize(int(std::ceil(LoaderState::kDots * m_dotSize + (LoaderState::kDots - 1) * m_spacing)),
                 int(std::ceil(m_dotSize)));
}

void BKLoader1::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < LoaderState::kDots; ++i) {
        p.setBrush(dotColor(i));
        p.drawEllipse(dotRect(i));
    }
}

} // namespace kit
