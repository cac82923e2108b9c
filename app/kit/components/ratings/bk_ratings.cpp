/*
 * Draws star ratings, lets the user set or select them, and composes them into a summary, a review
 * tile and small badges. The small builders at the top make the texts, icons and row layouts that
 * the composed widgets share, while the rating helpers decide which star is full, half or
 * coloured. Input follows one pattern: a press changes the widget's own state, asks for a repaint
 * and then calls the caller's function, which may be empty. The summary stacks one value bar per
 * star count under an overall score, and the tile and badges paint their background through
 * RoundedFillWidget.
 */
#include "kit/components/ratings/bk_ratings.h"

#include "kit/components/images/bk_image1.h"
#include "kit/components/lines/divider.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "kit/theme/kit_colors.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace kit {

namespace {

// Milliseconds between two animation frames, about 60 a second.
constexpr int kFrameMs = 16;

// Plain text (never markup) in the kit's face.
BaseText *text(const QString &value, double size, int weight, QRgb color)
{
    return new BaseText(value, size, {.fontWeight = weight, .color = colors::argb(color)});
}

QWidget *star(double size, QRgb color)
{
    return new BKIconWidget(BKIcon::star, size, colors::argb(color));
}

// Installs the layout on owner, with the same margin on all four sides; a caller that needs uneven
// margins sets them afterwards.
QHBoxLayout *row(QWidget *owner, int margin, int spacing = 0)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

// The value bar's progress: fraction of the width in the accent, the rest in the inactive colour at half
// opacity, on white.
class RatingProgress : public QWidget {
public:
    RatingProgress(double fraction, double height) : m_fraction(fraction)
    {
        // Rounded to whole pixels, so a height of 7.5 becomes 8.
        setFixedHeight(int(std::lround(height)));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The filled part in the bar's own coordinates: a fraction of 0.25 in a bar 200 wide gives 50.
    // The fraction is not checked here, so it has to arrive within 0 to 1.
    QRectF filled() const { return QRectF(0, 0, width() * m_fraction, height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath track = roundedPath(QRectF(rect()), 10);
        // The white goes first because the inactive colour is half transparent and would otherwise
        // mix with whatever lies behind the bar.
        p.fillPath(track, Qt::white);
        p.fillPath(track, colors::withOpacity(colors::inactive, 0.5));
        // The clip gives the accent the track's rounded ends; where the filled part stops in the
        // middle its edge stays straight.
        p.setClipPath(track);
        p.fillRect(filled(), colors::argb(colors::accent));
    }

private:
    double m_fraction;
};

} // namespace

// ---- BKRatingBar ----

BKRatingBar::BKRatingBar(int starCount, double starSize, std::optional<QColor> color, double initialRating,
                         std::function<void(double)> onRatingChanged, char16_t filledIcon,
                         char16_t halfFilledIcon, char16_t emptyIcon, QWidget *parent)
    : QWidget(parent), m_starCount(std::max(0, starCount)), m_starSize(std::max(1.0, starSize)),
      m_color(color.value_or(colors::argb(colors::accent))), m_rating(initialRating),
      m_onRatingChanged(std::move(onRatingChanged)), m_icons{filledIcon, halfFilledIcon, emptyIcon}
{
    // The widget keeps the size of its stars. The initializers raise the star size to at least 1,
    // so the division in mousePressEvent() is never by zero, and turn a negative count into 0,
    // which draws nothing.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BKRatingBar::sizeHint() const
{
    // Rounded up so that a fractional size does not cut the last star: 5 stars of 15.5 need 77.5
    // and get 78.
    return QSize(int(std::ceil(m_starCount * m_starSize)), int(std::ceil(m_starSize)));
}

QRectF BKRatingBar::starRect(int n) const
{
    // n counts from 1, so star 3 of size 20 starts at 40.
    return QRectF((n - 1) * m_starSize, 0, m_starSize, m_starSize);
}

void BKRatingBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int n = 1; n <= m_starCount; ++n) {
        // The icon's value is the index into m_icons, so the filled, half, empty order set in the
        // constructor has to match it.
        paintGlyph(p, starRect(n), m_icons[int(starIconAt(n))], m_color);
    }
}

void BKRatingBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const double x = event->position().x();
    // A press at x = 47 with stars of 20 gives floor(2.35) + 1 = star 3, and the call below
    // receives 47 - 40 = 7 as the place within that star.
    const int n = int(std::floor(x / m_starSize)) + 1;
    if (n < 1 || n > m_starCount)
        return;
    m_rating = rating::ratingForPress(n, x - (n - 1) * m_starSize, m_starSize);
    // m_rating is already set when the callback runs, so a caller that reads the widget there
    // finds the new value.
    update();
    if (m_onRatingChanged)
        m_onRatingChanged(m_rating);
}

// ---- BKRatingStar ----

BKRatingStar::BKRatingStar(double ratingValue, double starSize, QWidget *parent, Clock &clock)
    : QWidget(parent), m_rating(ratingValue), m_starSize(std::max(1.0, starSize)), m_clock(clock), m_frames(clock)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void BKRatingStar::setRatingValue(double value)
{
    m_rating = value;
    update();
}

int BKRatingStar::starsShown() const
{
    // Before the first show there is no start time and the count is 0, so nothing is painted.
    // After it the count follows from the elapsed time, not from the number of frames, so a late
    // frame catches up.
    return m_shownAt ? rating::displayStarsShown(m_clock.nowMs() - *m_shownAt) : 0;
}

QSize BKRatingStar::sizeHint() const
{
    return QSize(int(std::ceil(rating::kDisplayStars * m_starSize)), int(std::ceil(m_starSize)));
}

int BKRatingStar::heightForWidth(int width) const
{
    // At least one star per line, even in a widget narrower than a star, which also keeps the next
    // division from being by zero.
    const int perLine = std::max(1, int(width / m_starSize));
    // Rounds up, so a last line that is partly filled still gets its full height.
    const int lines = (rating::kDisplayStars + perLine - 1) / perLine;
    return int(std::ceil(lines * m_starSize));
}

void BKRatingStar::showEvent(QShowEvent *)
{
    // The stars appear once, the first time the row is shown.
    if (m_shownAt)
        return;
    // Set before the frames start, as each of them measures from it. It is never reset here, so
    // hiding and showing the widget again does not replay the appearance.
    m_shownAt = m_clock.nowMs();
    m_frames.start(kFrameMs, true, [this] {
        update();
        // Checked after the repaint is requested, so the last star is still painted. Without the
        // stop the widget would go on repainting for as long as it lives.
        if (starsShown() >= rating::kDisplayStars)
            m_frames.stop();
    });
}

void BKRatingStar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The same count per line as in heightForWidth(); the two must agree or the last line falls
    // outside the height given there.
    const int perLine = std::max(1, int(width() / m_starSize));
    const int shown = starsShown();
    for (int i = 0; i < shown; ++i) {
        const auto star = rating::displayStar(i, m_rating);
        const QRectF box((i % perLine) * m_starSize, (i / perLine) * m_starSize, m_starSize, m_starSize);
        paintGlyph(p, box, star.half ? glyphs::starHalf : glyphs::star,
                   colors::argb(star.coloured ? colors::accent : colors::icon));
    }
}

// ---- BKRatingSelectorType4 ----

BKRatingSelectorType4::BKRatingSelectorType4(const QList<int> &values, std::function<void(int)> onSelect,
                                             std::function<void(int)> onDeselect, QWidget *parent)
    : PaintedItems(parent), m_values(values)
{
    // Both callbacks are wrapped so that the repaint is requested whether or not the caller passed
    // a function.
    m_selection.onSelect = [this, cb = std::move(onSelect)](int v) {
        update();
        if (cb)
            cb(v);
    };
    m_selection.onDeselect = [this, cb = std::move(onDeselect)](int v) {
        update();
        if (cb)
            cb(v);
    };
    // The height does not depend on the number of values; painting stops at the rows that would
    // start below it.
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRect BKRatingSelectorType4::rowRect(int index) const
{
    return QRect(0, index * (kRowHeight + kRowSpacing), width(), kRowHeight);
}

void BKRatingSelectorType4::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = colors::argb(colors::accent);
    for (int i = 0; i < m_values.size(); ++i) {
        const QRect r = rowRect(i);
        // Each row lies lower than the one before, so the first that starts past the bottom ends
        // the loop.
        if (r.top() >= kHeight)
            break;
        const int v = m_values.at(i);
        const bool selected = m_selection.isSelected(v);
        // The outline is 0.2 wide and centred on the path, so an inset of 0.1 keeps its outer half
        // inside the row's square.
        const QRectF box(0.1, r.top() + 0.1, kRowHeight - 0.2, kRowHeight - 0.2);
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        if (selected) {
            p.fillPath(path, accent);
            // Half of the 15-pixel glyph on each side of the centre puts the check mark in the
            // middle of the box.
            paintGlyph(p, QRectF(box.center() - QPointF(7.5, 7.5), QSizeF(15, 15)), glyphs::check, Qt::white);
        }
        p.strokePath(path, QPen(accent, 0.2));
        // 12 on either side and 5 above and below the star and the value.
        const double starLeft = kRowHeight + 12;
        paintGlyph(p, QRectF(starLeft, r.top() + 5, 20, 20), glyphs::star, selected ? accent : colors::argb(colors::icon));
        p.setFont(textFont(14, 700));
        p.setPen(selected ? accent : colors::argb(colors::text));
        // The text starts 25 after the star's left edge: 20 for the star and a gap of 5.
        p.drawText(QRectF(starLeft + 25, r.top(), r.width() - starLeft - 25, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::number(v));
    }
}

int BKRatingSelectorType4::itemAt(const QPointF &pos) const
{
    // The whole width of a row answers, not just its box; a tap in the spacing between two rows
    // matches none and gives -1.
    for (int i = 0; i < m_values.size(); ++i) {
        if (rowRect(i).contains(pos.toPoint()))
            return i;
    }
    return -1;
}

// ---- BKRatingValueBar ----

BKRatingValueBar::BKRatingValueBar(const QString &label, double fraction, int ratingCount, double barHeight,
                                   QWidget *parent)
    : QWidget(parent), m_fraction(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0),
      m_count(ratingCount)
{
    setFixedHeight(kHeight);
    auto *layout = row(this, 0, 0);
    layout->addWidget(text(label, 14, 700, colors::text));
    layout->addWidget(hp(star(16, colors::icon), 8));
    // Takes the checked m_fraction, not the parameter. Clamping alone would let a NaN from 0 / 0
    // through, so values that are not finite become 0 first, while 1.2 becomes 1.
    m_bar = new RatingProgress(m_fraction, barHeight);
    // The bar has the only stretch in the row, so it takes the width left by the label, the star
    // and the count.
    layout->addWidget(shadow(m_bar), 1, Qt::AlignVCenter);
    layout->addWidget(hp(text(QString::number(ratingCount), 14, 700, colors::text), 8));
}

QRectF BKRatingValueBar::filledRect() const
{
    // The cast holds because the constructor puts a RatingProgress into m_bar. The result is in
    // that bar's coordinates, not in this widget's.
    return static_cast<RatingProgress *>(m_bar)->filled();
}

// ---- BKRatingOverViewType5 ----

BKRatingOverViewType5::BKRatingOverViewType5(const OverallRatingModel &model, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(text(rating::realText(model.rating), 48, 900, colors::accent));
    auto *summary = new QVBoxLayout;
    summary->setSpacing(8);
    m_stars = new BKRatingBar(5, 20, colors::argb(colors::icon), model.rating, [](double) {});
    summary->addWidget(m_stars);
    summary->addWidget(text(kit::tr(QStringLiteral("Based on")) + QLatin1Char(' ') + QString::number(model.numberOfAllRatings)
                                + QLatin1Char(' ') + kit::tr(QStringLiteral("Reviews")),
                            18, 200, colors::icon));
    summary->addSpacing(8);
    top->addLayout(summary);
    top->addStretch(1);
    column->addLayout(top);

    column->addSpacing(16);
    column->addWidget(divider(0.2));
    column->addSpacing(16);

    // Ordered from 5 stars down to 1, to match the label 5 - i in the loop: i = 0 pairs "5" with
    // the count of 5-star ratings.
    const int counts[] = {model.numberOf5StarRatings, model.numberOf4StarRatings, model.numberOf3StarRatings,
                          model.numberOf2StarRatings, model.numberOf1StarRatings};
    for (int i = 0; i < 5; ++i) {
        auto *bar = new BKRatingValueBar(rating::realText(5 - i), rating::fraction(counts[i], model.numberOfAllRatings),
                                         counts[i], 8);
        m_bars << bar;
        // Spacing goes before each bar but the first, so the five bars have four gaps.
        if (i > 0)
            column->addSpacing(5);
        column->addWidget(bar);
    }
}

// ---- Rounded fills: the tile and the badges ----

void RoundedFillWidget::setFill(const QColor &color, qreal radius)
{
    m_fill = color;
    m_radius = radius;
    update();
}

void RoundedFillWidget::paintEvent(QPaintEvent *)
{
    // A fully transparent fill would leave no mark, so no painter is opened for it.
    if (m_fill.alpha() == 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_radius, m_radius);
    p.fillPath(path, m_fill);
}

BKReviewTileType7::BKReviewTileType7(const ReviewModel &review, std::optional<QColor> backgroundColor,
                                     QWidget *parent, Clock &clock)
    : RoundedFillWidget(parent)
{
    setFill(backgroundColor.value_or(colors::argb(colors::lightFill)), 10);
    auto *layout = row(this, 16, 0);
    layout->setAlignment(Qt::AlignTop);

    auto *image = round(new BKImage1(review.senderImage, {.height = 50, .width = 50, .fit = BoxFit::cover}), 10);
    // The fixed size and the top alignment keep the picture square beside the name, however tall
    // the message makes the tile.
    image->setFixedSize(50, 50);
    layout->addWidget(image, 0, Qt::AlignTop);
    layout->addSpacing(10);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    auto *name = text(review.senderName, 17, 600, colors::text);
    // The name takes the free width, which pushes the time to the right edge.
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    head->addWidget(name, 1);
    head->addWidget(text(review.time, 12, 200, colors::icon));
    column->addLayout(head);
    m_stars = new BKRatingStar(review.rating, 15, nullptr, clock);
    // With stars of 15, a width of 80 holds int(5.33) = 5 on a line; further stars would wrap to
    // the next.
    m_stars->setFixedWidth(80);
    column->addWidget(m_stars);
    column->addSpacing(15);
    auto *message = text(review.reviewMsg, 14, 600, colors::text);
    // A long message wraps within the column and adds height instead of widening the tile.
    message->setWordWrap(true);
    column->addWidget(message);
    layout->addLayout(column, 1);
}

BKRatingAndReviewStyle1::BKRatingAndReviewStyle1(const QString &ratingText, QWidget *parent)
    : RoundedFillWidget(parent)
{
    setFill(colors::argb(colors::accent), 4);
    auto *layout = row(this, 5, 4);
    layout->addWidget(star(15, colors::white));
    layout->addWidget(text(ratingText, 14, 500, colors::white));
    // The fixed policy holds the badge at the size of its contents when a layout has room to
    // spare.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BKRatingAndReviewStyle2::BKRatingAndReviewStyle2(const QString &ratingText, const QString &reviewsText,
                                                 QWidget *parent)
    : RoundedFillWidget(parent)
{
    setFill(colors::withOpacity(colors::accent, 0.1), 4);
    auto *layout = row(this, 4, 4);
    layout->addWidget(star(12, colors::accent));
    layout->addWidget(text(ratingText, 12, 700, colors::text));
    // The caller passes the bare count as text: "120" is shown as "(120)".
    layout->addWidget(text(QLatin1Char('(') + reviewsText + QLatin1Char(')'), 12, 700, colors::text));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BKRatingAndReviewStyle2Large::BKRatingAndReviewStyle2Large(const QString &ratingText, const QString &reviewsText,
                                                           QWidget *parent)
    : RoundedFillWidget(parent)
{
    // No fill is set and no margin is needed: the star and the texts stand directly on the
    // parent's background.
    auto *layout = row(this, 0, 4);
    layout->addWidget(star(20, colors::accent));
    layout->addWidget(text(ratingText, 18, 700, colors::text));
    layout->addWidget(text(QLatin1Char('(') + reviewsText + QLatin1Char(' ') + kit::tr(QStringLiteral("Reviews")) + QLatin1Char(')'),
                           18, 600, colors::text));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BKRatingAndReviewStyle3::BKRatingAndReviewStyle3(const QString &ratingText, const QString &reviewsText,
                                                 QWidget *parent)
    : RoundedFillWidget(parent)
{
    auto *layout = row(this, 0, 0);
    // The tint belongs to this inner box, so it lies behind the star and the rating but not behind
    // the review count.
    auto *box = new RoundedFillWidget;
    box->setFill(colors::withOpacity(colors::accent, 0.1), 10);
    box->setFixedSize(60, 30);
    auto *inner = row(box, 0, 5);
    // Replaces the zero margins from row(). Of the fixed width of 60 this leaves 44 for the star,
    // the gap of 5 and the rating text, and the box does not grow with a longer text.
    inner->setContentsMargins(8, 0, 8, 0);
    inner->addWidget(star(15, colors::accent));
    inner->addWidget(text(ratingText, 12, 600, colors::text));
    layout->addWidget(box);
    layout->addSpacing(4);
    layout->addWidget(text(QStringLiteral("|"), 12, 700, colors::text));
    layout->addSpacing(4);
    layout->addWidget(text(reviewsText + QLatin1Char(' ') + kit::tr(QStringLiteral("Reviews")), 12, 600, colors::text));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace kit
