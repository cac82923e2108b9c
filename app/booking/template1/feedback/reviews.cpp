#include "booking/template1/feedback/reviews.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "globals/console.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/dummy_data/kit_dummy_data.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "ui/navigator.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <exception>

namespace {

constexpr QRgb kAccent = 0xFF208E7D;
constexpr QRgb kInactive = 0xFFB8BFCE;
constexpr int kSideMargin = 16;

QColor faded(QRgb rgb)
{
    QColor c(rgb);
    c.setAlphaF(0.1);
    return c;
}

// Stand-in for the kit's BackNavigationBar: 60 high, a back arrow that closes the page, no title.
QWidget *backBar(QWidget *page)
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("backNavigationBar"));
    bar->setFixedHeight(60);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto *back = new QPushButton;
    back->setObjectName(QStringLiteral("back"));
    back->setIcon(ui::icons::arrowBack(QColor(0xFF343434)));
    back->setFlat(true);
    back->setFixedSize(44, 44);
    QObject::connect(back, &QPushButton::clicked, page, [] { NavigationService::instance().goBack(); });
    row->addWidget(back);
    row->addStretch(1);
    return bar;
}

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
        icon->setGeometry(40, 40, 120, 120);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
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
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#ReviewsList { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(backBar(this));

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("reviewsBody"));
    body->setStyleSheet(QStringLiteral("#reviewsBody { background: white; }"));
    auto *list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);

    auto *overview = new kit::BKRatingOverViewType5(overallRatingDummyData());
    auto *overviewRow = new QHBoxLayout;
    overviewRow->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    overviewRow->addWidget(overview);
    list->addLayout(overviewRow);
    list->addSpacing(50);

    // Stand-in for the kit's BKSegmentBar (segment type 1).
    auto *segments = new QHBoxLayout;
    segments->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    segments->setSpacing(8);
    const QStringList titles = segmentTitles();
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new QPushButton(titles[i]);
        button->setObjectName(QStringLiteral("segment_%1").arg(i));
        button->setCheckable(true);
        button->setCursor(Qt::PointingHandCursor);
        connect(button, &QPushButton::clicked, this, [this, i] { selectSegment(i); });
        m_segments << button;
        segments->addWidget(button);
    }
    segments->addStretch(1);
    list->addLayout(segments);
    list->addSpacing(25);

    m_tiles = new QVBoxLayout;
    m_tiles->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
    m_tiles->setSpacing(16); // 8 below one tile and 8 above the next
    for (const ReviewModel &review : m_reviews) {
        auto *tile = new kit::BKReviewTileType7(review);
        tile->setObjectName(QStringLiteral("reviewTile"));
        m_tiles->addWidget(tile);
    }
    list->addSpacing(8);
    list->addLayout(m_tiles);
    list->addSpacing(8 + 25);
    list->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    redraw();
}

QStringList ReviewsList::segmentTitles()
{
    return {kit::tr(QStringLiteral("All")) + QStringLiteral("(10)"), QStringLiteral("5.0(10)"), QStringLiteral("4.0(10)"),
            QStringLiteral("3.0(10)"), QStringLiteral("2.0(10)")};
}

void ReviewsList::selectSegment(int index)
{
    if (index < 0 || index >= m_segments.size())
        return;
    m_selected = index;
    redraw();
}

void ReviewsList::redraw()
{
    const QString on = QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 15px; "
                                      "padding: 6px 12px; }")
                           .arg(QColor(kAccent).name());
    const QString off = QStringLiteral("QPushButton { background: %1; color: #343434; border: none; border-radius: 15px; "
                                       "padding: 6px 12px; }")
                            .arg(QColor(0xFFF1F1F1).name());
    for (int i = 0; i < m_segments.size(); ++i) {
        m_segments[i]->setChecked(i == m_selected);
        m_segments[i]->setStyleSheet(i == m_selected ? on : off);
    }
}

// ---- WriteReview ---------------------------------------------------------------------------------------

WriteReview::WriteReview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WriteReview"));
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("#WriteReview { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(backBar(this));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(kSideMargin, 25, kSideMargin, 0);
    body->setSpacing(0);
    body->addWidget(new ThumbsUpCircle, 0, Qt::AlignHCenter);
    body->addSpacing(25);
    m_rating = new kit::BKRatingBar(5, 40, std::nullopt, 5, [](double) {});
    m_rating->setObjectName(QStringLiteral("reviewRating"));
    body->addWidget(m_rating, 0, Qt::AlignHCenter);
    body->addSpacing(25);

    auto *box = new QFrame;
    box->setObjectName(QStringLiteral("reviewBox"));
    box->setStyleSheet(QStringLiteral("#reviewBox { background: %1; border-radius: 20px; }").arg(faded(kInactive).name(QColor::HexArgb)));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(8, 8, 8, 8);
    // Stand-in for the template's AppTextField: at most 10 lines, then it scrolls.
    m_text = new QPlainTextEdit;
    m_text->setObjectName(QStringLiteral("reviewText"));
    m_text->setPlaceholderText(kit::tr(QStringLiteral("Write Review")));
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->setStyleSheet(QStringLiteral("background: transparent; font-size: 16px;"));
    const int line = m_text->fontMetrics().lineSpacing();
    m_text->setFixedHeight(line * 10 + 12);
    boxLayout->addWidget(m_text);
    body->addWidget(box);
    body->addSpacing(25);

    auto *send = new AppThemeButton(kit::tr(QStringLiteral("Send Review")), [] {});
    send->setObjectName(QStringLiteral("sendReview"));
    m_send = send->button();
    body->addWidget(send);
    body->addStretch(1);
    column->addLayout(body, 1);
}
