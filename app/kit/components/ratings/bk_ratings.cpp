#include "kit/components/ratings/bk_ratings.h"

#include "ui/network_image.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace kit {

namespace {

constexpr int kFrameMs = 16;

// A star glyph of a fixed size.
class StarGlyph : public QWidget {
public:
    StarGlyph(double size, const QColor &color, QWidget *parent = nullptr)
        : QWidget(parent), m_color(color)
    {
        const int s = int(std::ceil(size));
        setFixedSize(s, s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintStar(p, QRectF(rect()), StarIcon::filled, m_color);
    }

private:
    QColor m_color;
};

// Plain text (never markup) in the kit's face.
ui::Label *text(const QString &value, qreal size, int weight, QRgb color, QWidget *parent = nullptr)
{
    auto *label = new ui::Label(value, parent);
    label->setFont(kitFont(size, weight));
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(QColor(color).name(QColor::HexArgb)));
    return label;
}

QHBoxLayout *row(QWidget *owner, int margin, int spacing = 0)
{
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(spacing);
    return layout;
}

QColor withAlpha(QRgb rgb, double opacity)
{
    QColor c(rgb);
    c.setAlphaF(float(opacity));
    return c;
}

} // namespace

// ---- BKRatingBar ----

BKRatingBar::BKRatingBar(int starCount, double starSize, std::optional<QColor> color, double initialRating,
                         std::function<void(double)> onRatingChanged, const QIcon &filledIcon,
                         const QIcon &halfFilledIcon, const QIcon &emptyIcon, QWidget *parent)
    : QWidget(parent), m_starCount(std::max(0, starCount)), m_starSize(std::max(1.0, starSize)),
      m_color(color.value_or(QColor(colors::kAccent))), m_rating(initialRating),
      m_onRatingChanged(std::move(onRatingChanged)), m_icons{filledIcon, halfFilledIcon, emptyIcon}
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BKRatingBar::sizeHint() const
{
    return QSize(int(std::ceil(m_starCount * m_starSize)), int(std::ceil(m_starSize)));
}

QRectF BKRatingBar::starRect(int n) const
{
    return QRectF((n - 1) * m_starSize, 0, m_starSize, m_starSize);
}

void BKRatingBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    for (int n = 1; n <= m_starCount; ++n) {
        const StarIcon icon = starIconAt(n);
        const QIcon &custom = m_icons[int(icon)];
        if (!custom.isNull())
            custom.paint(&p, starRect(n).toAlignedRect());
        else
            paintStar(p, starRect(n), icon, m_color);
    }
}

void BKRatingBar::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const double x = event->position().x();
    const int n = int(std::floor(x / m_starSize)) + 1;
    if (n < 1 || n > m_starCount)
        return;
    m_rating = rating::ratingForPress(n, x - (n - 1) * m_starSize, m_starSize);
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
    return m_shownAt ? rating::displayStarsShown(m_clock.nowMs() - *m_shownAt) : 0;
}

QSize BKRatingStar::sizeHint() const
{
    return QSize(int(std::ceil(rating::kDisplayStars * m_starSize)), int(std::ceil(m_starSize)));
}

int BKRatingStar::heightForWidth(int width) const
{
    const int perLine = std::max(1, int(width / m_starSize));
    const int lines = (rating::kDisplayStars + perLine - 1) / perLine;
    return int(std::ceil(lines * m_starSize));
}

void BKRatingStar::showEvent(QShowEvent *)
{
    // The stars appear once, the first time the row is shown.
    if (m_shownAt)
        return;
    m_shownAt = m_clock.nowMs();
    m_frames.start(kFrameMs, true, [this] {
        update();
        if (starsShown() >= rating::kDisplayStars)
            m_frames.stop();
    });
}

void BKRatingStar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const int perLine = std::max(1, int(width() / m_starSize));
    const int shown = starsShown();
    for (int i = 0; i < shown; ++i) {
        const auto star = rating::displayStar(i, m_rating);
        const QRectF box((i % perLine) * m_starSize, (i / perLine) * m_starSize, m_starSize, m_starSize);
        paintStar(p, box, star.half ? StarIcon::halfFilled : StarIcon::filled,
                  QColor(star.coloured ? colors::kAccent : colors::kSlate));
    }
}

// ---- BKRatingSelectorType4 ----

BKRatingSelectorType4::BKRatingSelectorType4(const QList<int> &values, std::function<void(int)> onSelect,
                                             std::function<void(int)> onDeselect, QWidget *parent)
    : QWidget(parent), m_values(values)
{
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
    const QColor accent(colors::kAccent);
    for (int i = 0; i < m_values.size(); ++i) {
        const QRect r = rowRect(i);
        if (r.top() >= kHeight)
            break;
        const int v = m_values.at(i);
        const bool selected = m_selection.isSelected(v);
        const QRectF box(0.1, r.top() + 0.1, kRowHeight - 0.2, kRowHeight - 0.2);
        QPainterPath path;
        path.addRoundedRect(box, 10, 10);
        if (selected) {
            p.fillPath(path, accent);
            paintCheck(p, QRectF(box.center() - QPointF(7.5, 7.5), QSizeF(15, 15)), Qt::white);
        }
        p.strokePath(path, QPen(accent, 0.2));
        // 12 on either side and 5 above and below the star and the value.
        const double starLeft = kRowHeight + 12;
        paintStar(p, QRectF(starLeft, r.top() + 5, 20, 20), StarIcon::filled, selected ? accent : QColor(colors::kSlate));
        p.setFont(kitFont(14, 700));
        p.setPen(selected ? accent : QColor(colors::kText));
        p.drawText(QRectF(starLeft + 25, r.top(), r.width() - starLeft - 25, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QString::number(v));
    }
}

void BKRatingSelectorType4::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    for (int i = 0; i < m_values.size(); ++i) {
        if (rowRect(i).contains(event->position().toPoint())) {
            m_selection.tap(m_values.at(i));
            return;
        }
    }
}

// ---- BKRatingValueBar ----

BKRatingValueBar::BKRatingValueBar(const QString &label, double fraction, int ratingCount, double barHeight,
                                   QWidget *parent)
    : QWidget(parent), m_label(label), m_fraction(std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0),
      m_count(ratingCount), m_barHeight(barHeight)
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QRectF BKRatingValueBar::barRect() const
{
    const QFontMetricsF fm(kitFont(14, 700));
    const double left = fm.horizontalAdvance(m_label) + 8 + 16 + 8;
    const double right = width() - (fm.horizontalAdvance(QString::number(m_count)) + 16);
    return QRectF(left, (kHeight - m_barHeight) / 2, std::max(0.0, right - left), m_barHeight);
}

QRectF BKRatingValueBar::filledRect() const
{
    QRectF bar = barRect();
    bar.setWidth(bar.width() * m_fraction);
    return bar;
}

void BKRatingValueBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFont font = kitFont(14, 700);
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(QColor(colors::kText));
    p.drawText(QRectF(0, 0, fm.horizontalAdvance(m_label) + 1, kHeight), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    paintStar(p, QRectF(fm.horizontalAdvance(m_label) + 8, 1, 16, 16), StarIcon::filled, QColor(colors::kSlate));

    const QRectF bar = barRect();
    // The shadow of the frame: black at 25 %, offset (2, 2), blurred over 4 (drawn as fading rings).
    for (int i = 4; i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(bar.translated(2, 2).adjusted(-i / 2.0, -i / 2.0, i / 2.0, i / 2.0), 10, 10);
        p.fillPath(ring, QColor(0, 0, 0, 64 / (i + 1)));
    }
    QPainterPath track;
    track.addRoundedRect(bar, std::min(10.0, bar.height() / 2), std::min(10.0, bar.height() / 2));
    p.fillPath(track, Qt::white);
    p.fillPath(track, withAlpha(colors::kInactive, 0.5));
    if (m_fraction > 0) {
        p.save();
        p.setClipPath(track);
        p.fillRect(filledRect(), QColor(colors::kAccent));
        p.restore();
    }
    p.setPen(QColor(colors::kText));
    p.drawText(QRectF(bar.right() + 8, 0, width() - bar.right() - 8, kHeight), Qt::AlignVCenter | Qt::AlignLeft,
               QString::number(m_count));
}

// ---- BKRatingOverViewType5 ----

BKRatingOverViewType5::BKRatingOverViewType5(const OverallRatingModel &model, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(text(rating::realText(model.rating), 48, 900, colors::kAccent));
    auto *summary = new QVBoxLayout;
    summary->setSpacing(8);
    m_stars = new BKRatingBar(5, 20, QColor(colors::kSlate), model.rating, [](double) {});
    summary->addWidget(m_stars);
    summary->addWidget(text(QStringLiteral("Based on") + QLatin1Char(' ') + QString::number(model.numberOfAllRatings)
                                + QLatin1Char(' ') + QStringLiteral("Reviews"),
                            18, 200, colors::kSlate));
    summary->addSpacing(8);
    top->addLayout(summary);
    top->addStretch(1);
    column->addLayout(top);

    column->addSpacing(16);
    auto *divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(QColor(colors::kSlate).name()));
    divider->setAttribute(Qt::WA_StyledBackground);
    column->addWidget(divider);
    column->addSpacing(16);

    const int counts[] = {model.numberOf5StarRatings, model.numberOf4StarRatings, model.numberOf3StarRatings,
                          model.numberOf2StarRatings, model.numberOf1StarRatings};
    for (int i = 0; i < 5; ++i) {
        auto *bar = new BKRatingValueBar(rating::realText(5 - i), rating::fraction(counts[i], model.numberOfAllRatings),
                                         counts[i], 8);
        m_bars << bar;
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
    setFill(backgroundColor.value_or(QColor(colors::kLightFill)), 10);
    auto *layout = row(this, 16, 0);
    layout->setAlignment(Qt::AlignTop);

    auto *image = new NetworkImage;
    image->setFit(NetworkImage::Fit::Cover);
    image->setCornerRadius(10);
    image->setPlaceholderColor(QColor(colors::kInactive));
    image->setFixedSize(50, 50);
    image->setUrl(QUrl(review.senderImage));
    layout->addWidget(image, 0, Qt::AlignTop);
    layout->addSpacing(10);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    auto *name = text(review.senderName, 17, 600, colors::kText);
    name->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    head->addWidget(name, 1);
    head->addWidget(text(review.time, 12, 200, colors::kSlate));
    column->addLayout(head);
    m_stars = new BKRatingStar(review.rating, 15, nullptr, clock);
    m_stars->setFixedWidth(80);
    column->addWidget(m_stars);
    column->addSpacing(15);
    auto *message = text(review.reviewMsg, 14, 600, colors::kText);
    message->setWordWrap(true);
    column->addWidget(message);
    layout->addLayout(column, 1);
}

BKRatingAndReviewStyle1::BKRatingAndReviewStyle1(const QString &ratingText, QWidget *parent)
    : RoundedFillWidget(parent)
{
    setFill(QColor(colors::kAccent), 4);
    auto *layout = row(this, 5, 4);
    layout->addWidget(new StarGlyph(15, Qt::white));
    layout->addWidget(text(ratingText, 14, 500, 0xFFFFFFFF));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BKRatingAndReviewStyle2::BKRatingAndReviewStyle2(const QString &ratingText, const QString &reviewsText,
                                                 QWidget *parent)
    : RoundedFillWidget(parent)
{
    setFill(withAlpha(colors::kAccent, 0.1), 4);
    auto *layout = row(this, 4, 4);
    layout->addWidget(new StarGlyph(12, QColor(colors::kAccent)));
    layout->addWidget(text(ratingText, 12, 700, colors::kText));
    layout->addWidget(text(QLatin1Char('(') + reviewsText + QLatin1Char(')'), 12, 700, colors::kText));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BKRatingAndReviewStyle2Large::BKRatingAndReviewStyle2Large(const QString &ratingText, const QString &reviewsText,
                                                           QWidget *parent)
    : RoundedFillWidget(parent)
{
    auto *layout = row(this, 0, 4);
    layout->addWidget(new StarGlyph(20, QColor(colors::kAccent)));
    layout->addWidget(text(ratingText, 18, 700, colors::kText));
    layout->addWidget(text(QLatin1Char('(') + reviewsText + QLatin1Char(' ') + QStringLiteral("Reviews") + QLatin1Char(')'),
                           18, 600, colors::kText));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

BKRatingAndReviewStyle3::BKRatingAndReviewStyle3(const QString &ratingText, const QString &reviewsText,
                                                 QWidget *parent)
    : RoundedFillWidget(parent)
{
    auto *layout = row(this, 0, 0);
    auto *box = new RoundedFillWidget;
    box->setFill(withAlpha(colors::kAccent, 0.1), 10);
    box->setFixedSize(60, 30);
    auto *inner = row(box, 0, 5);
    inner->setContentsMargins(8, 0, 8, 0);
    inner->addWidget(new StarGlyph(15, QColor(colors::kAccent)));
    inner->addWidget(text(ratingText, 12, 600, colors::kText));
    layout->addWidget(box);
    layout->addSpacing(4);
    layout->addWidget(text(QStringLiteral("|"), 12, 700, colors::kText));
    layout->addSpacing(4);
    layout->addWidget(text(reviewsText + QLatin1Char(' ') + QStringLiteral("Reviews"), 12, 600, colors::kText));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace kit
