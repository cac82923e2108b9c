/*
 * Computes where the parts of a chat message go and paints its gradient background. pictureSize
 * fits an attachment to the bubble, layout stacks time, picture and text from the top down, and
 * paint fills the resulting bubble rectangle. pictureSize and layout derive the content width by
 * the same formula, so the two must change together. No state is kept between calls.
 */
#include "widgets/chat/message_bubble.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QList<QColor> BubbleBackground::colours(bool mine)
{
    if (mine)
        return {QColor::fromRgba(0xFF6C7689), QColor::fromRgba(0xFF3A364B)};
    return {QColor::fromRgba(0xFF19B7FF), QColor::fromRgba(0xFF491CCB)};
}

QLinearGradient BubblePainter::gradient(const QRect &scrollable, const QPoint &bubbleOrigin, const QList<QColor> &colours)
{
    const QPointF top(scrollable.left() + scrollable.width() / 2.0, scrollable.top());
    const QPointF bottom(top.x(), scrollable.top() + scrollable.height());
    // Moves the list's gradient line into the bubble's coordinates. For a list of 400 x 600 at (0,
    // 0) and a bubble at (20, 150), the line runs from (180, -150) to (180, 450), so the bubble's
    // top edge starts a quarter of the way through the colours.
    const QPointF shift(-bubbleOrigin.x(), -bubbleOrigin.y());
    QLinearGradient g(top + shift, bottom + shift);
    g.setColorAt(0.0, colours.value(0));
    // A list with one colour gives a plain fill.
    g.setColorAt(1.0, colours.value(1, colours.value(0)));
    return g;
}

void BubblePainter::paint(QPainter &painter, const QRect &scrollable, const QRect &bubble, const QList<QColor> &colours)
{
    painter.save();
    // The path and the gradient are both relative to the bubble's corner, so the painter's origin
    // has to move there first.
    painter.translate(bubble.topLeft());
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, bubble.width(), bubble.height()), MessageBubble::kRadius, MessageBubble::kRadius);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(path, gradient(scrollable, bubble.topLeft(), colours));
    painter.restore();
}

QFont MessageBubble::textFont(const QFont &base)
{
    QFont f = base;
    // A pixel size replaces whatever size base carries; layout measures with this font, so text
    // must be drawn with it to fit.
    f.setPixelSize(kTextPixelSize);
    return f;
}

QFont MessageBubble::timeFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(kTimePixelSize);
    return f;
}

QSize MessageBubble::pictureSize(QSize source, int availableWidth)
{
    if (source.isEmpty())
        return QSize();
    const int boxWidth = int(availableWidth * kWidthShare) - 2 * kOuterPaddingX - 2 * kContentPadding;
    // At an available width of 400 the box is 320 - 40 - 24 = 256, so the limit is 240 and a 480 x
    // 320 source becomes 240 x 160. Capping by the source's own size keeps small pictures from
    // being enlarged, and the floor of 1 covers very narrow lists.
    const int limit = std::max(1, std::min(kMaxPicture, boxWidth));
    return source.scaled(QSize(std::min(limit, source.width()), std::min(kMaxPicture, source.height())),
                         Qt::KeepAspectRatio);
}

MessageBubble::Geometry MessageBubble::layout(bool mine, const QString &text, const QString &timeText,
                                              int availableWidth, QSize picture, const QFont &base)
{
    Geometry g;
    const int box = int(availableWidth * kWidthShare);
    const int maxContent = std::max(1, box - 2 * kOuterPaddingX - 2 * kContentPadding);
    const QFontMetrics textMetrics(textFont(base));
    const QFontMetrics timeMetrics(timeFont(base));

    QSize textSize(0, 0);
    // The huge height leaves only the width to constrain the wrapping.
    if (!text.isEmpty())
        textSize = textMetrics.boundingRect(QRect(0, 0, maxContent, 1 << 20), Qt::TextWordWrap, text).size();
    // A single word longer than the line does not wrap and can measure wider than maxContent.
    textSize.setWidth(std::min(textSize.width(), maxContent));
    const QSize pic = picture.isEmpty() ? QSize(0, 0) : QSize(std::min(picture.width(), maxContent), picture.height());
    const int contentWidth = std::max(textSize.width(), pic.width());
    const int contentHeight = pic.height() + textSize.height();
    const int bubbleWidth = contentWidth + 2 * kContentPadding;
    const int bubbleHeight = contentHeight + 2 * kContentPadding;

    const int timeHeight = timeMetrics.height();
    // A little slack: the advance is rounded, and the text must not be elided when it fits.
    const int timeWidth = std::min(timeMetrics.horizontalAdvance(timeText) + 4, box - 2 * kOuterPaddingX);
    int y = kOuterPaddingY;
    // The user's own messages stand on the left, the peer's on the right.
    const int left = mine ? kOuterPaddingX : availableWidth - kOuterPaddingX - bubbleWidth;
    const int timeLeft = mine ? kOuterPaddingX : availableWidth - kOuterPaddingX - timeWidth;
    g.time = QRect(timeLeft, y, timeWidth, timeHeight);
    y += timeHeight + kTimeGap;
    g.bubble = QRect(left, y, bubbleWidth, bubbleHeight);
    int contentTop = y + kContentPadding;
    if (!pic.isEmpty()) {
        g.picture = QRect(left + kContentPadding, contentTop, pic.width(), pic.height());
        contentTop += pic.height();
    }
    // The area gets the full width used for measuring, not the measured one, so word wrapping
    // breaks at the same places; it may reach beyond a narrow bubble.
    if (!textSize.isEmpty())
        g.text = QRect(left + kContentPadding, contentTop, maxContent, textSize.height());
    g.height = y + bubbleHeight + kOuterPaddingY;
    return g;
}
