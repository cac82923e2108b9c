#pragma once
// How one chat message is drawn: MessageBubble lays the bubble out (side, width, padding, text and picture
// areas), BubbleBackground names its two gradient colours, BubblePainter fills it with a gradient laid out
// over the whole visible list, so the colour at a point of the screen stays while bubbles move through it.
// Plain functions of sizes and colours: the list view paints with them and tests check them without one.

#include "records/cv_inbox_model.h"

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

class BubbleBackground {
public:
    // Top and bottom of the list's gradient: grey for the user's own messages, blue to violet for the peer's.
    static QList<QColor> colours(bool mine);
};

class BubblePainter {
public:
    // The gradient from the top centre to the bottom centre of scrollable, in the coordinates of a bubble
    // whose origin lies at bubbleOrigin (scrollable's coordinates).
    static QLinearGradient gradient(const QRect &scrollable, const QPoint &bubbleOrigin, const QList<QColor> &colours);
    // Fills bubble (scrollable's coordinates) with the rounded gradient.
    static void paint(QPainter &painter, const QRect &scrollable, const QRect &bubble, const QList<QColor> &colours);
};

class MessageBubble {
public:
    static constexpr int kOuterPaddingX = 20;
    static constexpr int kOuterPaddingY = 6;
    static constexpr int kRadius = 16;
    static constexpr int kContentPadding = 12;
    static constexpr int kTextPixelSize = 18;
    static constexpr int kTimePixelSize = 12;
    static constexpr int kTimeGap = 2;
    static constexpr qreal kWidthShare = 0.8;
    // A picture is shown at most this wide and high.
    static constexpr int kMaxPicture = 240;
    // What stands in for a picture that is not fetched.
    static constexpr QSize kPlaceholder{160, 90};

    static QFont textFont(const QFont &base);
    static QFont timeFont(const QFont &base);

    // One element of the list, in its own coordinates (0, 0 at its top left).
    struct Geometry {
        int height = 0;
        QRect time;     // the time-ago text
        QRect bubble;   // the gradient
        QRect picture;  // the attachment (empty when none is shown)
        QRect text;     // the message text (empty when the text is empty)
    };
    // mine: left side (the user's own), else right. picture: the size of the attachment area (empty for none).
    static Geometry layout(bool mine, const QString &text, const QString &timeText, int availableWidth,
                           QSize picture, const QFont &base);
    // A picture's size scaled to fit the bubble.
    static QSize pictureSize(QSize source, int availableWidth);
};
