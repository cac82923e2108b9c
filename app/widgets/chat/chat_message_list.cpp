/*
 * Lays out and paints a conversation whose index 0 is the newest message, drawn lowest. A change
 * in the state's messages goes through relayout(), which measures heights, then rebuildOffsets(),
 * which turns them into positions and the scroll range. paintEvent() uses those positions to find
 * the elements in sight and builds their text and geometry through a cache. Painting also queues
 * requests for pictures not yet asked for, and a picture that arrives changes heights and offsets
 * again. Code that alters the range reads the scroll position first and restores it afterwards.
 */
#include "widgets/chat/chat_message_list.h"

#include "widgets/chat/chat_node.h"

#include "ui/image_store.h"

#include <QPainter>
#include <QPaintEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

ChatMessageList::ChatMessageList(CvChatPageState *state, QWidget *parent) : QAbstractScrollArea(parent), m_state(state)
{
    setObjectName(QStringLiteral("messageList"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // paintEvent() fills the exposed area itself with the Base colour, so an automatic fill would
    // only be painted over.
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    connect(m_state, &CvChatPageState::messagesChanged, this, &ChatMessageList::messagesChanged);
    // Fires for setValue() and for a value clamped by a smaller range as well as for the user's
    // scrolling, so restoring a position near the top can also ask for an older page.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        viewport()->update();
        maybeAskOlder();
    });
    connect(m_state, &CvChatPageState::changed, this, [this] {
        // The list asks again only once the page has been redrawn with its loading flag clear.
        if (!m_state->loading)
            viewport()->update();
    });
}

void ChatMessageList::scrollToBottom() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

int ChatMessageList::topOf(int index) const
{
    if (index < 0 || index >= m_heights.size())
        return 0;
    // Offsets are counted from the bottom, so they are turned round here. With heights {30, 50}
    // and padding 16 the content is 112 high: index 0 has its top at 112 - 16 - 0 - 30 = 66, and
    // index 1 at 112 - 16 - 30 - 50 = 16.
    return m_contentHeight - kListPadding - m_belowTop.at(index) - m_heights.at(index);
}

QRect ChatMessageList::elementRect(int index) const
{
    if (index < 0 || index >= m_heights.size())
        return QRect();
    return QRect(0, topOf(index) - verticalScrollBar()->value(), viewport()->width(), m_heights.at(index));
}

// Measures with m_layoutWidth, so relayout() has to store the new width before it calls this. The
// index must be valid in the state's messages, as it is not checked here.
MessageBubble::Geometry ChatMessageList::layoutOf(int index, const QDateTime &now) const
{
    const CvMessageModel &m = m_state->messages.at(index);
    return MessageBubble::layout(m.isMine(), m.message, chat::timeText(m.created, now), m_layoutWidth, pictureFor(index), font());
}

MessageBubble::Geometry ChatMessageList::geometry(int index) const
{
    if (index < 0 || index >= m_heights.size())
        return {};
    return layoutOf(index, QDateTime::currentDateTimeUtc());
}

// The room a message's picture takes in its element. An empty size means no room, so the height
// grows only once the pixmap is in m_pictures.
QSize ChatMessageList::pictureFor(int index) const
{
    const CvChatPageState::Attachment a = CvChatPageState::attachmentOf(m_state->messages.at(index));
    switch (a.kind) {
    case CvChatPageState::Attachment::Kind::None:
        return QSize();
    case CvChatPageState::Attachment::Kind::Refused:
        return MessageBubble::kPlaceholder;
    case CvChatPageState::Attachment::Kind::Fetch:
        break;
    }
    const auto it = m_pictures.constFind(a.url.toString());
    if (it == m_pictures.constEnd() || it->isNull())
        return QSize(); // nothing while it loads or when it failed
    // Device-independent size is what layout counts in: a pixmap 400 pixels wide with a device
    // pixel ratio of 2 counts as 200.
    return MessageBubble::pictureSize(it->deviceIndependentSize().toSize(), viewport()->width());
}

// Returns a reference into m_painted, which holds only until the next call or the next clear. An
// entry is keyed by index, not by message, so it must be dropped whenever messages move to other
// indexes.
const ChatMessageList::Painted &ChatMessageList::painted(int index, const QDateTime &now)
{
    auto it = m_painted.find(index);
    if (it != m_painted.end())
        return *it;
    // Scrolling through a long conversation would otherwise keep every element ever painted. The
    // whole cache goes at once, and the elements in sight are built again as they are painted.
    if (m_painted.size() > 256)
        m_painted.clear();
    const CvMessageModel &m = m_state->messages.at(index);
    Painted p;
    p.timeText = chat::timeText(m.created, now);
    p.geometry = MessageBubble::layout(m.isMine(), m.message, p.timeText, m_layoutWidth, pictureFor(index), font());
    if (!p.geometry.text.isEmpty()) {
        // Plain text: a peer's markup is shown as it was typed.
        p.text.setTextFormat(Qt::PlainText);
        p.text.setText(m.message);
        p.text.setTextWidth(p.geometry.text.width());
        // Does the text layout now, with the font paintEvent() sets before drawing. A different
        // font there would force the layout to be done again.
        p.text.prepare(QTransform(), MessageBubble::textFont(font()));
    }
    return *m_painted.insert(index, p);
}

void ChatMessageList::messagesChanged(int firstChanged)
{
    m_painted.clear();
    // Both distances are read before relayout(), since a new range can clamp the value. With a
    // maximum of 1000 and a value of 400 the view is 600 from the bottom; an older page 300 high
    // makes the maximum 1300, and the value becomes 700, showing the same messages.
    const int value = verticalScrollBar()->value();
    const int fromBottom = verticalScrollBar()->maximum() - value;
    relayout(firstChanged);
    // At the bottom the newest stays in sight. Elsewhere what the user reads stays put: an older page goes
    // in above it (keep the distance from the bottom), a fresh newest page below it (keep the distance from
    // the top).
    if (firstChanged > 0 || fromBottom <= 1)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum() - fromBottom);
    else
        verticalScrollBar()->setValue(value);
    viewport()->update();
}

void ChatMessageList::relayout(int firstChanged)
{
    const int width = viewport()->width();
    const int count = int(m_state->messages.size());
    // Text wraps by width, so a new width makes every stored height stale, whatever firstChanged
    // says. The initial m_layoutWidth of -1 makes the first layout take this path.
    if (width != m_layoutWidth) {
        firstChanged = 0;
        m_painted.clear();
    }
    m_layoutWidth = width;
    // Indexes past the heights already held were never measured, so the start is pulled back to
    // them: with 20 heights held, firstChanged 50 and 60 messages, measuring starts at 20.
    firstChanged = std::clamp(firstChanged, 0, std::min(count, int(m_heights.size())));
    m_heights.resize(count);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = firstChanged; i < count; ++i)
        m_heights[i] = layoutOf(i, now).height;
    rebuildOffsets();
}

// Running sum over the heights, newest first: {30, 50, 20} gives offsets {0, 30, 80} and a content
// height of 100 + 32 = 132. It has to run after any change to m_heights, because one height shifts
// all older elements.
void ChatMessageList::rebuildOffsets()
{
    m_belowTop.resize(m_heights.size());
    int below = 0;
    for (int i = 0; i < m_heights.size(); ++i) {
        m_belowTop[i] = below;
        below += m_heights.at(i);
    }
    m_contentHeight = below + 2 * kListPadding;
    updateScrollRange();
}

void ChatMessageList::updateScrollRange()
{
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    // Content 132 high in a view of 100 scrolls from 0 to 32. Content that fits gives the range 0
    // to 0, so the value never changes and only the wheel can ask for older messages.
    verticalScrollBar()->setRange(0, std::max(0, m_contentHeight - page));
}

void ChatMessageList::resizeEvent(QResizeEvent *event)
{
    // Taken before the layout and range change, so the same distance from the newest message can
    // be restored at the end.
    const int fromBottom = verticalScrollBar()->maximum() - verticalScrollBar()->value();
    QAbstractScrollArea::resizeEvent(event);
    // A change in height alone wraps no text differently; only the page step and range need to
    // follow.
    if (viewport()->width() != m_layoutWidth)
        relayout(0);
    else
        updateScrollRange();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum() - fromBottom);
}

void ChatMessageList::wheelEvent(QWheelEvent *event)
{
    // Wheeling up at the very top asks as well: a short conversation cannot be scrolled at all.
    if (event->angleDelta().y() > 0 && verticalScrollBar()->value() == 0)
        maybeAskOlder();
    QAbstractScrollArea::wheelEvent(event);
}

void ChatMessageList::maybeAskOlder()
{
    // An empty list has nothing older to page from; its first page is loaded by the state's
    // initState(). While a load is marked as running, further scroll steps near the top ask for
    // nothing.
    if (m_state->messages.isEmpty() || m_state->loading)
        return;
    if (verticalScrollBar()->value() <= CvChatPageState::kLoadMoreThreshold)
        m_state->askOlder();
}

void ChatMessageList::requestPicture(const QUrl &url)
{
    const QString key = url.toString();
    if (m_asked.contains(key) || m_pictures.contains(key))
        return;
    // Marked before the fetch, because the answer may come within the call. Several paints can
    // queue the same address before the first request runs, and the later ones stop at the check
    // above. The mark is not removed, so a failed picture is not asked for again by this list.
    m_asked.insert(key);
    ui::ImageStore::instance().fetch(url, this, [this, key](const QPixmap &pixmap) {
        if (pixmap.isNull()) {
            // A null pixmap records the failure. pictureFor() gives it no room, so no height
            // changes and no new layout is needed.
            m_pictures.insert(key, pixmap);
            return;
        }
        // Kept at the size it is drawn: a large picture is not held whole for every frame.
        const QSize limit(MessageBubble::kMaxPicture, MessageBubble::kMaxPicture);
        QPixmap shown = pixmap;
        if (pixmap.deviceIndependentSize().width() > limit.width() || pixmap.deviceIndependentSize().height() > limit.height()) {
            // Scaled to device pixels to stay sharp: at a ratio of 2 the longer side gets twice
            // the limit in pixels. Setting the ratio on the result brings its logical size back
            // within the limit.
            shown = pixmap.scaled(limit * devicePixelRatioF(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            shown.setDevicePixelRatio(devicePixelRatioF());
        }
        // Stored before the heights are measured, since layoutOf() reads the picture's size from
        // m_pictures.
        m_pictures.insert(key, shown);
        // Only the elements showing this picture change height.
        int first = -1;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (int i = 0; i < m_state->messages.size() && i < m_heights.size(); ++i) {
            const CvChatPageState::Attachment a = CvChatPageState::attachmentOf(m_state->messages.at(i));
            if (a.kind == CvChatPageState::Attachment::Kind::Fetch && a.url.toString() == key) {
                m_heights[i] = layoutOf(i, now).height;
                if (first < 0)
                    first = i;
            }
        }
        if (first < 0)
            return;
        // The cached geometry was made while the picture had no room, so it must go before the
        // next paint.
        m_painted.clear();
        const int fromBottom = verticalScrollBar()->maximum() - verticalScrollBar()->value();
        rebuildOffsets();
        verticalScrollBar()->setValue(verticalScrollBar()->maximum() - fromBottom);
        viewport()->update();
    });
}

void ChatMessageList::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    if (m_heights.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QRect view = viewport()->rect();
    const int scroll = verticalScrollBar()->value();
    const QFont textFont = MessageBubble::textFont(font());
    const QFont timeFont = MessageBubble::timeFont(font());
    const QColor timeColour = palette().color(QPalette::PlaceholderText);

    // The newest at the bottom: walk from the first element whose top is above the view's bottom.
    const int viewBottomFromEnd = m_contentHeight - kListPadding - (scroll + view.height());
    // m_belowTop grows with the index; the first index whose element reaches above viewBottomFromEnd.
    auto it = std::upper_bound(m_belowTop.cbegin(), m_belowTop.cend(), viewBottomFromEnd);
    // upper_bound() finds the first element lying wholly below that distance from the end, and one
    // step back is the element crossing the view's bottom. With offsets {0, 30, 80}, content 132,
    // scroll 0 and a view of 60, the distance is 132 - 16 - 60 = 56, so the walk starts at index
    // 1, which spans 36 to 86. A negative distance, as in a short conversation, starts at 0.
    int index = std::max(0, int(it - m_belowTop.cbegin()) - 1);
    for (; index < m_heights.size(); ++index) {
        const int top = topOf(index) - scroll;
        // Higher indexes lie further up, so once one element ends above the view all the rest do
        // too.
        if (top + m_heights.at(index) < 0)
            break;
        if (top > view.height())
            continue;
        const CvMessageModel &m = m_state->messages.at(index);
        // The reference stays good for this pass of the loop: nothing below touches m_painted, and
        // picture requests are queued until after the paint.
        const Painted &cached = painted(index, now);
        const MessageBubble::Geometry &g = cached.geometry;
        const QString &timeText = cached.timeText;
        painter.save();
        painter.translate(0, top);
        painter.setFont(timeFont);
        painter.setPen(timeColour);
        painter.drawText(g.time, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(timeText, Qt::ElideRight, g.time.width()));
        painter.restore();

        // From here on the rectangles are moved by hand instead of translating the painter, so the
        // bubble and the view are handed over in the same viewport coordinates.
        const QRect bubble = g.bubble.translated(0, top);
        BubblePainter::paint(painter, view, bubble, BubbleBackground::colours(m.isMine()));

        const CvChatPageState::Attachment a = CvChatPageState::attachmentOf(m);
        if (a.kind == CvChatPageState::Attachment::Kind::Fetch) {
            const auto pic = m_pictures.constFind(a.url.toString());
            if (pic == m_pictures.constEnd()) {
                // Not here yet: the element keeps its empty header until the picture comes. Asked for after
                // the paint, since a picture the store holds already comes back at once and changes heights.
                if (!m_asked.contains(a.url.toString()))
                    QMetaObject::invokeMethod(this, [this, url = a.url] { requestPicture(url); }, Qt::QueuedConnection);
            } else if (!pic->isNull() && !g.picture.isEmpty()) {
                painter.drawPixmap(g.picture.translated(0, top), *pic);
            }
        } else if (a.kind == CvChatPageState::Attachment::Kind::Refused && !g.picture.isEmpty()) {
            const QRect box = g.picture.translated(0, top);
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, 60));
            painter.drawRoundedRect(box, 8, 8);
            painter.setPen(Qt::white);
            painter.setFont(timeFont);
            painter.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("Picture not shown"));
            painter.restore();
        }
        if (!g.text.isEmpty()) {
            // Must be the font painted() prepared the static text with, or the prepared layout
            // cannot be reused.
            painter.setFont(textFont);
            painter.setPen(Qt::white);
            painter.drawStaticText(g.text.translated(0, top).topLeft(), cached.text);
        }
    }
}
