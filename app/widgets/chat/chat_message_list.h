#pragma once
// The conversation's message list: one painted view, newest message at the bottom, older ones above. Only
// the elements in sight are painted, so a conversation of thousands of messages costs one widget and a list
// of element heights. Scrolling to within CvChatPageState::kLoadMoreThreshold pixels of the top (or wheeling
// past it) asks the state for an older page; while the user is not at the bottom, new rows keep the view
// where it was.
//
// Pictures come through ui::ImageStore once an element is in sight; a refused address draws a placeholder.

#include "widgets/chat/chat_page_state.h"
#include "widgets/chat/message_bubble.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QStaticText>
#include <QVector>

class ChatMessageList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kListPadding = 16;

    explicit ChatMessageList(CvChatPageState *state, QWidget *parent = nullptr);

    // The element of message index (0: newest) in viewport coordinates; empty when it is not laid out.
    QRect elementRect(int index) const;
    MessageBubble::Geometry geometry(int index) const;
    int contentHeight() const { return m_contentHeight; }
    void scrollToBottom();
    // Pictures fetched and shown so far (tests).
    int picturesShown() const { return int(m_pictures.size()); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void messagesChanged(int firstChanged);
    void relayout(int firstChanged);
    void rebuildOffsets();
    void updateScrollRange();
    void maybeAskOlder();
    QSize pictureFor(int index) const;
    MessageBubble::Geometry layoutOf(int index, const QDateTime &now) const;
    void requestPicture(const QUrl &url);
    int topOf(int index) const; // content coordinates

    CvChatPageState *m_state;
    // By message index: the element's height, and the height of the messages newer than it (below it). The
    // rest of an element's geometry is worked out again when it is painted, so a long conversation keeps
    // two numbers per message.
    QVector<int> m_heights;
    QVector<int> m_belowTop;
    int m_contentHeight = 0;
    int m_layoutWidth = -1;
    // What painting an element needs, kept for the elements painted lately (scrolling repaints them every
    // frame); dropped whenever the messages, the width or a picture change.
    struct Painted {
        MessageBubble::Geometry geometry;
        QString timeText;
        QStaticText text;
    };
    const Painted &painted(int index, const QDateTime &now);
    QHash<int, Painted> m_painted;
    QHash<QString, QPixmap> m_pictures;
    QSet<QString> m_asked;
};
