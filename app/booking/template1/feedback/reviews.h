#pragma once
// The two review pages, each pushed as a page of its own on the root navigator and closed by the back arrow
// of its bar. ReviewsList: the rating overview, a row of rating segments and the sample reviews (the
// segments do not filter). WriteReview: a star rating, a text field and a "Send Review" button that does
// nothing. Both show the kit's sample data only; no request reads or sends reviews.

#include "kit/model/review_model.h"

#include <QList>
#include <QStringList>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace kit {
class BKRatingBar;
}

class ReviewsList : public QWidget {
    Q_OBJECT
public:
    explicit ReviewsList(QWidget *parent = nullptr);

    // The segment labels, fixed whatever the reviews are.
    static QStringList segmentTitles();
    // The reviews the page holds: the sample list, read once when the page is made.
    const QList<ReviewModel> &reviews() const { return m_reviews; }
    int selectedSegment() const { return m_selected; }
    // A segment chosen: the page redraws; the list stays whole.
    void selectSegment(int index);

private:
    void redraw();

    QList<ReviewModel> m_reviews;
    int m_selected = 0;
    QList<QPushButton *> m_segments;
    QVBoxLayout *m_tiles = nullptr;
};

class WriteReview : public QWidget {
    Q_OBJECT
public:
    explicit WriteReview(QWidget *parent = nullptr);

    kit::BKRatingBar *ratingBar() const { return m_rating; }
    QPlainTextEdit *reviewText() const { return m_text; }
    QPushButton *sendButton() const { return m_send; }

private:
    kit::BKRatingBar *m_rating;
    QPlainTextEdit *m_text;
    QPushButton *m_send;
};
