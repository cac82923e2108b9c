/*
 * Builds the two review pages out of kit widgets over a white background, each with a back bar on
 * top. ReviewsList reads its samples once, lays out a tile for each inside a scroll area and
 * routes segment taps through selectSegment(), which records the choice and repaints. WriteReview
 * lays out its controls in a fixed column and keeps pointers to the rating, text and send widgets
 * for its accessors. Both get their widgets owned through the layouts they are added to.
 */
#include "booking/template1/feedback/reviews.h"

#include "booking/template1/generic_components/app_text_field.h"
#include "booking/template1/generic_components/app_theme_button.h"
#include "kit/components/bars/navigation_bars.h"
#include "kit/components/bars/segment_bar.h"
#include "core/console.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/dummy_data/kit_dummy_data.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "ui/navigator.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

constexpr QRgb kAccent = 0xFF208E7D;
constexpr QRgb kInactive = 0xFFB8BFCE;
constexpr int kSideMargin = 16;
constexpr int kBackRowClearance = 40;

// QColor(QRgb) ignores the alpha byte and starts opaque, so the 10% opacity has to be set
// afterwards.
QColor faded(QRgb rgb)
{
    QColor c(rgb);
    c.setAlphaF(0.1);
    return c;
}

// The fixed height stops the column from stretching the bar, which leaves the remaining space to
// the page's content.
QWidget *backBar()
{
    auto *bar = new BackNavigationBar;
    bar->setFixedHeight(BackNavigationBar::kHeight);
    return bar;
}

// A plain child widget does not fill its own background, so without the auto-fill flag the
// palette's white would not be painted and whatever lies behind the page could show through.
void paintWhite(QWidget *page)
{
    page->setAutoFillBackground(true);
    QPalette pal = page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    page->setPalette(pal);
}

// All or nothing: if one entry fails to parse, those already read are dropped too, and the page
// opens with an empty list instead of failing in its constructor.
QList<ReviewModel> sampleReviews()
{
    QList<ReviewModel> out;
    try {
        for (const Json &map : ReviewModel::dummyData())
            out.append(ReviewModel::fromJson(map));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("ReviewsList: ex=%1").arg(QString::fromUtf8(e.what())));
        out.clear();
    }
    return out;
}

// The thumbs-up icon (120, accent) in a faded accent circle 200 across.
class ThumbsUpCircle : public QWidget {
public:
    ThumbsUpCircle()
    {
        setFixedSize(200, 200);
        auto *icon = new BKIconWidget(BKIcon::thumbsUp, 120, QColor::fromRgba(kAccent), this);
        // Centres the icon by hand: 40 + 120 + 40 fills the fixed 200 in both directions.
        icon->setGeometry(40, 40, 120, 120);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Without this the default pen would draw a thin dark outline around the circle. The
        // square rect() is what makes the ellipse round.
        p.setPen(Qt::NoPen);
        p.setBrush(faded(kAccent));
        p.drawEllipse(rect());
    }
};

} // namespace

// ---- ReviewsList ---------------------------------------------------------------------------------------

ReviewsList::ReviewsList(QWidget *parent) : QWidget(parent), m_reviews(sampleReviews())
{
    setObjectName(QStringLiteral("ReviewsList"));
    paintWhite(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(backBar());

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body take the viewport's width, so the tiles follow the page's width and only the
    // height scrolls.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("reviewsBody"));
    // The selector names the body itself, so the white background is not inherited by the tiles
    // and bars inside it.
    body->setStyleSheet(QStringLiteral("#reviewsBody { background: white; }"));
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    // The back bar's arrow row floats just below the bar, over the top of the page: the list starts below it
    // so that the arrow does not sit on the overview's figure.
    list->addSpacing(kBackRowClearance);
    auto *overview = new kit::BKRatingOverViewType5(overallRatingDummyData());
    auto *overviewRow = new QHBoxLayout;
    overviewRow->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    overviewRow->addWidget(overview);
    list->addLayout(overviewRow);
    list->addSpacing(50);

    QList<GenericItem> items;
    for (const QString &title : segmentTitles())
        items << GenericItem{title};
    // The bar reports the tapped item, not its position, so the index is looked up by title. This
    // needs distinct titles; one that is not found gives -1, which selectSegment() ignores.
    m_segmentBar = new BKSegmentBar(
        [this](const GenericItem &item) { selectSegment(int(segmentTitles().indexOf(item.title))); }, items,
        SegmentType::segmentType1);
    list->addWidget(m_segmentBar);
    list->addSpacing(25);

    m_tiles = new QVBoxLayout;
    m_tiles->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    m_tiles->setSpacing(16); // 8 below one tile and 8 above the next
    for (const ReviewModel &review : m_reviews) {
        auto *tile = new kit::BKReviewTileType7(review);
        tile->setObjectName(QStringLiteral("reviewTile"));
        m_tiles->addWidget(tile);
    }
    // The layout's spacing falls only between tiles, so the outer margins are added here: 8 above
    // the first tile, and 8 + 25 below the last.
    list->addSpacing(8);
    list->addLayout(m_tiles);
    list->addSpacing(8 + 25);
    // Takes up spare height when the reviews are shorter than the viewport, which keeps the
    // content at the top.
    list->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    redraw();
}

// The segment bar's items and the range check in selectSegment() both come from this list, so a
// label added here is selectable without further changes. The counts are part of the text and are
// not computed from the reviews.
QStringList ReviewsList::segmentTitles()
{
    return {kit::tr(QStringLiteral("All")) + QStringLiteral("(10)"), QStringLiteral("5.0(10)"), QStringLiteral("4.0(10)"),
            QStringLiteral("3.0(10)"), QStringLiteral("2.0(10)")};
}

void ReviewsList::selectSegment(int index)
{
    // With five labels 0 to 4 are accepted; anything else leaves the earlier choice in place and
    // repaints nothing.
    if (index < 0 || index >= int(segmentTitles().size()))
        return;
    m_selected = index;
    redraw();
}

void ReviewsList::redraw()
{
    // The segments do not filter: every review stays on view whichever is chosen.
    update();
}

// ---- WriteReview ---------------------------------------------------------------------------------------

WriteReview::WriteReview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WriteReview"));
    paintWhite(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(backBar());

    auto *body = new QVBoxLayout;
    body->setContentsMargins(kSideMargin, 25, kSideMargin, 0);
    body->setSpacing(0);
    body->addWidget(new ThumbsUpCircle, 0, Qt::AlignHCenter);
    body->addSpacing(25);
    // The callback is empty, so the page keeps no copy of the stars chosen; the bar itself is
    // reachable through ratingBar().
    m_rating = new kit::BKRatingBar(5, 40, std::nullopt, 5, [](double) {});
    m_rating->setObjectName(QStringLiteral("reviewRating"));
    body->addWidget(m_rating, 0, Qt::AlignHCenter);
    body->addSpacing(25);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("reviewBox"));
    // HexArgb keeps the alpha in the colour's text. The default name() writes only red, green and
    // blue, which would turn the faint fill into a solid one.
    box->setStyleSheet(QStringLiteral("#reviewBox { background: %1; border-radius: 20px; }").arg(faded(kInactive).name(QColor::HexArgb)));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    m_text = new AppTextField(&m_review, kit::tr(QStringLiteral("Write Review")), QString(), 10);
    m_text->setObjectName(QStringLiteral("reviewText"));
    boxLayout->addWidget(m_text);
    body->addWidget(box);
    body->addSpacing(25);

    auto *send = new AppThemeButton(kit::tr(QStringLiteral("Send Review")), [] {});
    send->setObjectName(QStringLiteral("sendReview"));
    // Points at the push button inside the themed wrapper; the wrapper is what the layout holds,
    // so this pointer is valid as long as the page's widgets are.
    m_send = send->button();
    body->addWidget(send);
    // Collects the leftover height at the bottom, so the controls above keep their spacing on a
    // tall page.
    body->addStretch(1);
    column->addLayout(body, 1);
}
