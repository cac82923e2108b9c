// Gallery pages of the kit's display parts: the calendar with a range, the range slider, the star parts and
// badges, the review overview and tile, the image carousels with their indicators, and the loader.
#include "gallery_registry.h"

#include "kit/components/calendar/bk_calender.h"
#include "kit/components/carousels/bk_carousels.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/components/slider/bk_range_slider.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/dummy_data/kit_dummy_data.h"
#include "kit/theme/kit_colors.h"

#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

using namespace kit;

namespace {

// The star rows appear one by one once shown; the gallery's clock jumps past that right after showing, so
// a saved page shows them all.
ManualClock &appearingClock()
{
    // Built on the first call and then shared by every star row and review tile of this file that
    // takes a clock, so advancing it moves time for all of them. Being static, it outlives the
    // pages whose widgets refer to it.
    static ManualClock clock;
    return clock;
}

void finishAppearing(QWidget *page)
{
    // The page is the timer's context object, so if it is deleted within the 50 ms the lambda
    // never runs. The timer fires only from the event loop, after the page's builder has returned,
    // so a page must stay alive with events running for its stars to appear.
    QTimer::singleShot(50, page, [] { appearingClock().advance(1000); });
}

QWidget *caption(const QString &text)
{
    return new BodySmallText(text, {.color = colors::argb(colors::icon)});
}

QVBoxLayout *pageLayout(QWidget *page)
{
    // Passing the page to the constructor installs the layout on it and hands over ownership. A
    // widget takes just one top-level layout, so this may be called once per page.
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    return layout;
}

QDateTime utcMidnight(int y, int m, int d)
{
    // Qt::UTC keeps the calendar's bounds at the same instant whatever time zone the machine uses.
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

} // namespace

KIT_GALLERY_PAGE("calendar")
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    layout->addWidget(caption(QStringLiteral("BKCalender, range selection: 18 to 30 November 2026 (six weeks)")));
    // Month view of 12 November 2026, well inside the bounds of 2010 and 2030. 1 November 2026 is
    // a Sunday, so with weeks starting on Monday the 30 days need six rows: the 1st alone, four
    // full weeks from the 2nd to the 29th, and the 30th alone.
    auto *calendar = new BKCalender(QDateTime(QDate(2026, 11, 12), QTime(10, 15)), utcMidnight(2010, 10, 16),
                                    utcMidnight(2030, 3, 14), [](const QDate &) {}, [](const QList<QDate> &) {},
                                    [](const DateRange &) {}, BKCalenderConfig{});
    // The range is made through the same calls for each end, so their order matters: the 18th goes
    // first as the start, the 30th second as the end.
    calendar->tapDay(QDate(2026, 11, 18));
    calendar->tapDay(QDate(2026, 11, 30));
    layout->addWidget(calendar);
    layout->addStretch();
    return page;
}

KIT_GALLERY_PAGE("range-slider", QSize(480, 480))
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    layout->addWidget(caption(QStringLiteral("BKRangeSlider 0 to 5000, marks every 500, range 1000 to 2500")));
    // Steps of 500 from 0 to 5000 give 11 marks, and both ends of the range fall on one: 1000 is 2
    // x 500 and 2500 is 5 x 500.
    auto *slider = new BKRangeSlider(0, 5000, std::make_shared<BKSliderRange>(1000, 2500), [](const BKSliderRange &) {},
                                     500, 0, SliderType::vertical, Qt::black, Qt::gray);
    slider->setFixedSize(160, 400);
    layout->addWidget(slider);
    layout->addStretch();
    return page;
}

KIT_GALLERY_PAGE("ratings")
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    // One rating exactly on the half, one above it and one below it, to show how the bar treats
    // each fraction.
    for (double rating : {3.5, 3.8, 3.2}) {
        layout->addWidget(caption(QStringLiteral("BKRatingBar at %1").arg(rating)));
        layout->addWidget(new BKRatingBar(5, 40, std::nullopt, rating, [](double) {}));
    }
    for (double rating : {3.5, 3.2, 5.0, 0.0}) {
        // arg() prints a double in its shortest form, so 5.0 is captioned "5" and 0.0 is captioned
        // "0".
        layout->addWidget(caption(QStringLiteral("BKRatingStar at %1").arg(rating)));
        layout->addWidget(new BKRatingStar(rating, 15, nullptr, appearingClock()));
    }
    layout->addWidget(caption(QStringLiteral("Badges: Style1, Style2, Style3, Style2Large")));
    auto *badges = new QHBoxLayout;
    badges->setSpacing(12);
    badges->addWidget(new BKRatingAndReviewStyle1(QStringLiteral("4.5")));
    badges->addWidget(new BKRatingAndReviewStyle2(QStringLiteral("4.5"), QStringLiteral("1000")));
    badges->addWidget(new BKRatingAndReviewStyle3(QStringLiteral("4.5"), QStringLiteral("1000")));
    badges->addStretch();
    // The row has no parent until this call, which also makes the page the parent of the badges
    // already in it.
    layout->addLayout(badges);
    layout->addWidget(new BKRatingAndReviewStyle2Large(QStringLiteral("4.5"), QStringLiteral("1000")));
    layout->addWidget(caption(QStringLiteral("BKRatingSelectorType4")));
    layout->addWidget(new BKRatingSelectorType4({1, 2, 3, 4, 5}, [](int) {}, [](int) {}));
    layout->addStretch();
    finishAppearing(page);
    return page;
}

KIT_GALLERY_PAGE("reviews")
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    layout->addWidget(caption(QStringLiteral("BKRatingOverViewType5 of the sample summary")));
    layout->addWidget(new BKRatingOverViewType5(overallRatingDummyData()));
    layout->addWidget(caption(QStringLiteral("BKReviewTileType7 of the sample reviews (grey, then white)")));
    // Entries 1 and 4 are read below, so the sample list must hold at least five reviews.
    const Json reviews = ReviewModel::dummyData();
    layout->addWidget(new BKReviewTileType7(ReviewModel::fromJson(reviews.at(1)), std::nullopt, nullptr, appearingClock()));
    layout->addWidget(new BKReviewTileType7(ReviewModel::fromJson(reviews.at(4)), colors::argb(colors::white), nullptr,
                                            appearingClock()));
    layout->addWidget(caption(QStringLiteral("No ratings at all: empty bars")));
    // A default-constructed summary covers the case without any counts, where the bars have
    // nothing to show a share of.
    layout->addWidget(new BKRatingOverViewType5(OverallRatingModel{}));
    layout->addStretch();
    finishAppearing(page);
    return page;
}

KIT_GALLERY_PAGE("carousels")
{
    auto *page = new QWidget;
    auto *layout = pageLayout(page);
    const QStringList images{QStringLiteral("assets/images/no-image.png"), QStringLiteral("assets/boomerang.png"),
                             QStringLiteral("assets/common/stripe.png")};
    const std::pair<ImageCarouselStyle, const char *> styles[] = {
        {ImageCarouselStyle::style2, "BKImageCarousel style2: bars"},
        {ImageCarouselStyle::style3, "BKImageCarousel style3: dots"},
        {ImageCarouselStyle::style1, "BKImageCarousel style1: no indicator"},
    };
    for (const auto &[style, title] : styles) {
        // fromLatin1 reads one character per byte, so the titles in the table have to stay plain
        // ASCII.
        layout->addWidget(caption(QString::fromLatin1(title)));
        auto *carousel = new BKImageCarousel(images, style);
        // The same images at the same height in each style leave the indicator as the visible
        // difference.
        carousel->setFixedHeight(160);
        layout->addWidget(carousel);
    }
    layout->addWidget(caption(QStringLiteral("BKLoader1")));
    layout->addWidget(new BKLoader1);
    layout->addStretch();
    return page;
}
