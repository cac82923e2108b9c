#pragma once
// The kit's rating parts: the star input row BKRatingBar, the display row BKRatingStar (its stars appear
// one by one), the rating filter BKRatingSelectorType4, the count bar BKRatingValueBar and the overview
// BKRatingOverViewType5, the review tile BKReviewTileType7 and four rating badges. They report only
// through the callbacks handed in; texts from reviews are shown as written. The rules are in
// rating_rules.h. UI thread only.

#include "kit/components/carousels/kit_clock.h"
#include "kit/components/painted_items.h"
#include "kit/components/ratings/kit_drawing.h"
#include "kit/components/ratings/rating_rules.h"
#include "kit/model/review_model.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

namespace kit {

// A row of starCount stars of starSize; a press (on the pointer going down) on the left half of star n gives
// n - 0.5, on its right half n. initialRating is read once.
class BKRatingBar : public QWidget {
    Q_OBJECT
public:
    // The icons are glyphs of the Material icon font: the filled star, the half star and the outline.
    BKRatingBar(int starCount, double starSize, std::optional<QColor> color, double initialRating,
                std::function<void(double)> onRatingChanged, char16_t filledIcon = glyphs::star,
                char16_t halfFilledIcon = glyphs::starHalf, char16_t emptyIcon = glyphs::starBorder,
                QWidget *parent = nullptr);

    double currentRating() const { return m_rating; }
    StarIcon starIconAt(int n) const { return rating::starIcon(n, m_rating); }
    QColor color() const { return m_color; }
    QRectF starRect(int n) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_starCount;
    double m_starSize;
    QColor m_color;
    double m_rating;
    std::function<void(double)> m_onRatingChanged;
    char16_t m_icons[3];
};

// Five stars of starSize that appear one every 100 ms once first shown (on the injected clock), coloured up
// to ratingValue, with a half star where the rating has a half. Wraps onto new lines when narrow.
class BKRatingStar : public QWidget {
    Q_OBJECT
public:
    explicit BKRatingStar(double ratingValue, double starSize = 15, QWidget *parent = nullptr,
                          Clock &clock = Clock::system());

    void setRatingValue(double value);
    double ratingValue() const { return m_rating; }
    int starsShown() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    double m_rating;
    double m_starSize;
    Clock &m_clock;
    Timer m_frames;
    std::optional<qint64> m_shownAt;
};

// The rating filter: one row per value (a tick box, a star and the value), 10 apart, 250 high; a tap on a
// row selects or deselects its value.
class BKRatingSelectorType4 : public PaintedItems {
    Q_OBJECT
public:
    static constexpr int kHeight = 250;
    static constexpr int kRowHeight = 30;
    static constexpr int kRowSpacing = 10;

    BKRatingSelectorType4(const QList<int> &values, std::function<void(int)> onSelect,
                          std::function<void(int)> onDeselect, QWidget *parent = nullptr);

    const RatingSelection &selection() const { return m_selection; }
    QRect rowRect(int index) const;

    QSize sizeHint() const override { return QSize(200, kHeight); }

protected:
    void paintEvent(QPaintEvent *) override;
    int itemAt(const QPointF &pos) const override;
    void itemTapped(int index) override { m_selection.tap(m_values.at(index)); }

private:
    QList<int> m_values;
    RatingSelection m_selection;
};

// One count bar of the overview: label, a star, a progress bar showing fraction, the count.
class BKRatingValueBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 18;

    BKRatingValueBar(const QString &label, double fraction, int ratingCount, double barHeight = 8,
                     QWidget *parent = nullptr);

    double fraction() const { return m_fraction; }
    int ratingCount() const { return m_count; }
    // The progress bar: its full extent and its filled part, in the bar's own coordinates.
    QWidget *bar() const { return m_bar; }
    QRectF filledRect() const;

private:
    double m_fraction;
    int m_count;
    QWidget *m_bar = nullptr;
};

// The rating overview: the average large, a star row and "Based on N Reviews", a divider and one count bar
// per star value from 5 down to 1. With no ratings at all the bars are empty.
class BKRatingOverViewType5 : public QWidget {
    Q_OBJECT
public:
    explicit BKRatingOverViewType5(const OverallRatingModel &model, QWidget *parent = nullptr);

    QList<BKRatingValueBar *> valueBars() const { return m_bars; }
    BKRatingBar *starRow() const { return m_stars; }

private:
    QList<BKRatingValueBar *> m_bars;
    BKRatingBar *m_stars = nullptr;
};

// A widget that paints a rounded fill behind its children (the tile and the badges).
class RoundedFillWidget : public QWidget {
    Q_OBJECT
public:
    explicit RoundedFillWidget(QWidget *parent = nullptr) : QWidget(parent) {}
    void setFill(const QColor &color, qreal radius);
    QColor fill() const { return m_fill; }
    qreal radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_fill = Qt::transparent;
    qreal m_radius = 0;
};

// A review: the sender's picture, name and time, the display stars and the message, on a rounded box
// (0xFFF1F1F1 unless a colour is given).
class BKReviewTileType7 : public RoundedFillWidget {
    Q_OBJECT
public:
    explicit BKReviewTileType7(const ReviewModel &review, std::optional<QColor> backgroundColor = std::nullopt,
                               QWidget *parent = nullptr, Clock &clock = Clock::system());

    QColor backgroundColor() const { return fill(); }
    BKRatingStar *stars() const { return m_stars; }

private:
    BKRatingStar *m_stars = nullptr;
};

// The rating badges; each is as narrow as its content and shows its texts as given.
class BKRatingAndReviewStyle1 : public RoundedFillWidget {
    Q_OBJECT
public:
    explicit BKRatingAndReviewStyle1(const QString &ratingText, QWidget *parent = nullptr);
};

class BKRatingAndReviewStyle2 : public RoundedFillWidget {
    Q_OBJECT
public:
    BKRatingAndReviewStyle2(const QString &ratingText, const QString &reviewsText, QWidget *parent = nullptr);
};

class BKRatingAndReviewStyle2Large : public RoundedFillWidget {
    Q_OBJECT
public:
    BKRatingAndReviewStyle2Large(const QString &ratingText, const QString &reviewsText, QWidget *parent = nullptr);
};

class BKRatingAndReviewStyle3 : public RoundedFillWidget {
    Q_OBJECT
public:
    BKRatingAndReviewStyle3(const QString &ratingText, const QString &reviewsText, QWidget *parent = nullptr);
};

} // namespace kit
